# cmake -DOUTPUT=FILE.cpp -DSOURCE_DIR=DIR -DASSETS="path|type|file;..." -P EmbedFiles.cmake
# Writes the page's files as byte arrays, with the table that
# studio/page_assets.h declares.
set(body "// Made at build time from studio/page/: do not edit.\n#include \"studio/page_assets.h\"\n\nnamespace chprg {\nnamespace {\n")
set(table "")
set(index 0)
foreach(asset IN LISTS ASSETS)
  string(REPLACE "|" ";" parts "${asset}")
  list(GET parts 0 path)
  list(GET parts 1 type)
  list(GET parts 2 file)
  file(READ "${SOURCE_DIR}/${file}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(APPEND body "const char asset_${index}[] = {${bytes} 0};\n")
  string(APPEND table "    {\"${path}\", \"${type}\", {asset_${index}, ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "const PageAsset assets[] = {\n${table}};\n\n}  // namespace\n\n")
string(APPEND body "const PageAsset* find_page_asset(std::string_view path) {\n"
                   "  for (const PageAsset& asset : assets) {\n"
                   "    if (asset.path == path) return &asset;\n"
                   "  }\n"
                   "  return nullptr;\n"
                   "}\n\n}  // namespace chprg\n")
file(WRITE "${OUTPUT}.new" "${body}")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")

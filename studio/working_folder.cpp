#include "studio/working_folder.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <system_error>

#include "channels/dos_file_name.h"

namespace chprg {

std::optional<std::filesystem::path> file_in_folder(const std::filesystem::path& folder,
                                                    std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  for (const char c : name) {
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) {
      return std::nullopt;
    }
  }
  return folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string short_name_note(std::string_view host_name) {
  std::string upper(host_name);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::optional<std::string> completed = complete_part(upper);
  if (!completed) {
    return "The programs cannot open a file named \"" + std::string(host_name) +
           "\": a DOS name has at most 8 characters, a point and 3 more, without spaces or "
           "the characters * ? \" + , : ; < = > [ ] |.";
  }
  if (*completed != upper) {
    return "The programs find \"" + std::string(host_name) + "\" only by its short form " +
           *completed +
           ", and only while no other file in the folder has the same one: "
           "give the programs " +
           *completed +
           ", or save under a name of at most 8 characters "
           "and a 3-character extension.";
  }
  return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::string replace_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::path part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return "cannot create " + part.string();
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::error_code ignored;
      std::filesystem::remove(part, ignored);
      return "cannot write " + part.string() + " (is the disk full?)";
    }
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(part, ignored);
    return "cannot replace " + path.string() + ": " + error.message();
  }
  return {};
}

}  // namespace chprg

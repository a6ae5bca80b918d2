# Writes the build's target graph for the include-direction test: every
# target of the project with its sources (paths inside the source tree) and
# the targets it links, one line each:
#   target NAME
#   source PATH
#   links NAME
# Alias names are resolved; libraries that are not targets (util, dl) and
# generator expressions other than $<LINK_ONLY:...> are left out.
include_guard(GLOBAL)

# chprg_collect_targets(DIRECTORY OUT [EXCLUDE]): the targets of DIRECTORY
# and the folders below it, leaving out folders whose path matches the
# regular expression EXCLUDE.
function(chprg_collect_targets directory out)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  if(ARGC GREATER 2)
    list(FILTER subdirectories EXCLUDE REGEX "${ARGV2}")
  endif()
  foreach(subdirectory IN LISTS subdirectories)
    chprg_collect_targets(${subdirectory} more ${ARGN})
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(chprg_write_target_graph file)
  chprg_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(text "")
  foreach(target IN LISTS targets)
    get_target_property(directory ${target} SOURCE_DIR)
    file(RELATIVE_PATH inside ${PROJECT_SOURCE_DIR} ${directory})
    if(inside MATCHES "^\\.\\.")
      continue()  # GoogleTest built from its sources
    endif()
    string(APPEND text "target ${target}\n")
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "^\\$<" OR NOT source)
          continue()
        endif()
        get_filename_component(path ${source} ABSOLUTE BASE_DIR ${directory})
        file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
        if(NOT path MATCHES "^\\.\\.")
          string(APPEND text "source ${path}\n")
        endif()
      endforeach()
      get_target_property(links ${target} LINK_LIBRARIES)
    else()
      set(links "")
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    foreach(link IN LISTS links interface_links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      if(NOT link OR link MATCHES "^\\$<" OR NOT TARGET ${link})
        continue()
      endif()
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      string(APPEND text "links ${link}\n")
    endforeach()
  endforeach()
  # Targets this build leaves out but declares (the fuzz targets without
  # clang), in the same form.
  get_property(declared GLOBAL PROPERTY CHPRG_DECLARED_TARGETS)
  string(APPEND text "${declared}")
  file(WRITE ${file} "${text}")
endfunction()

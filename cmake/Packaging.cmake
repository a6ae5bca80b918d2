# Installation and the Debian package (cpack -G DEB in the build folder).
include(GNUInstallDirs)
include(CheckCXXCompilerFlag)

# Debian's hardening flags (dpkg-buildflags) on every target of the build:
# fortified string and memory functions, stack protector and stack clash
# protection, read-only relocations bound at start-up. Every target of the
# product and the benchmarks has them; the tests and fuzz targets, which are
# never installed, keep the plain flags.
include(${CMAKE_CURRENT_LIST_DIR}/TargetGraph.cmake)

if(NOT WIN32 AND NOT APPLE)
  set(chprg_hardening_compile -fstack-protector-strong -Wformat -Werror=format-security)
  foreach(flag -fstack-clash-protection -fcf-protection)
    string(MAKE_C_IDENTIFIER "chprg_has${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      list(APPEND chprg_hardening_compile ${flag})
    endif()
  endforeach()
  # Fortification needs optimisation; a flag given by the builder stays.
  if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    list(APPEND chprg_hardening_compile $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  endif()
  chprg_collect_targets(${PROJECT_SOURCE_DIR} chprg_all_targets "/(tests|fuzz)$")
  foreach(target IN LISTS chprg_all_targets)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE ${chprg_hardening_compile})
    endif()
    if(type STREQUAL "EXECUTABLE")
      target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
    endif()
  endforeach()
endif()

set(chprg_programs chprg1 chprg2 chprg3 chprg-radio chprg-check chprg-ports)
if(TARGET chprg-studio)
  list(APPEND chprg_programs chprg-studio)
endif()
install(TARGETS ${chprg_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Stripped as Debian strips: no .comment or .note sections either.
if(CMAKE_STRIP)
  foreach(program IN LISTS chprg_programs)
    install(CODE "
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
                                --remove-section=.note --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")
      endif()")
  endforeach()
endif()

# Manual pages, compressed; chprg2.1 and chprg3.1 are links to chprg1.1.
set(chprg_man_source ${PROJECT_SOURCE_DIR}/docs/man)
set(chprg_man_build ${PROJECT_BINARY_DIR}/man)
set(chprg_pages chprg1.1 chprg-radio.1 chprg-check.1 chprg-ports.1 chprg-studio.1)
set(chprg_page_links chprg2.1 chprg3.1)
find_program(CHPRG_GZIP gzip)
if(CHPRG_GZIP)
  set(chprg_man_files)
  foreach(page IN LISTS chprg_pages)
    add_custom_command(
      OUTPUT ${chprg_man_build}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${chprg_man_build}
      COMMAND ${CHPRG_GZIP} -9n -c ${chprg_man_source}/${page} > ${chprg_man_build}/${page}.gz
      DEPENDS ${chprg_man_source}/${page}
      COMMENT "Compressing ${page}")
    list(APPEND chprg_man_files ${chprg_man_build}/${page}.gz)
  endforeach()
  foreach(page IN LISTS chprg_page_links)
    add_custom_command(
      OUTPUT ${chprg_man_build}/${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${chprg_man_build}
      COMMAND ${CMAKE_COMMAND} -E create_symlink chprg1.1.gz ${chprg_man_build}/${page}.gz
      COMMENT "Linking ${page}")
    list(APPEND chprg_man_files ${chprg_man_build}/${page}.gz)
  endforeach()
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${CHPRG_GZIP} -9n -c ${PROJECT_SOURCE_DIR}/docs/debian/changelog >
            ${PROJECT_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${PROJECT_SOURCE_DIR}/docs/debian/changelog
    COMMENT "Compressing the changelog")
  add_custom_target(chprg_docs ALL DEPENDS ${chprg_man_files} ${PROJECT_BINARY_DIR}/doc/changelog.gz)
  install(FILES ${chprg_man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  foreach(page IN LISTS chprg_pages chprg_page_links)
    install(FILES ${chprg_man_source}/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/docs/debian/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

install(FILES ${PROJECT_SOURCE_DIR}/examples/QDT4261.FRQ ${PROJECT_SOURCE_DIR}/README.md
              ${PROJECT_SOURCE_DIR}/docs/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Bash completion: one script, found under each command's name.
set(chprg_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/docs/bash-completion/chprg DESTINATION ${chprg_completion_dir})
foreach(program IN LISTS chprg_programs)
  install(CODE "
    file(CREATE_LINK chprg
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${chprg_completion_dir}/${program}\" SYMBOLIC)")
endforeach()

set(CPACK_PACKAGE_NAME chprg)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "chprg developers")
set(CPACK_PACKAGE_CONTACT "chprg developers <maintainers@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "load a two-way radio's channel memory over RS-232")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "chprg1, chprg2 and chprg3 read a plain text channel file, build the radio's
510-byte memory image and send it over a local serial port or an RFC 2217
networked serial port. chprg-check tells what a channel file will put into
the radio, makes channel files from CSV channel lists and decodes memory
images; chprg-radio emulates the radio behind a networked serial port.")
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "dos2unix, ser2net, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)

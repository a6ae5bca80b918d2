# The Windows suite: the tests of the list in ../CMakeLists.txt that name the
# host windows, cross-built and run under Wine (the toolchain's
# CMAKE_CROSSCOMPILING_EMULATOR is scripts/wine-run), with a Wine prefix of
# its own in this build folder, plus the Windows programs driven by native
# tests of the same checks, below.
#
# Run it with scripts/test-windows: Wine starts only inside the masked mount
# namespace, and a test that finds none is reported as skipped.
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.

# GoogleTest from source, built with the cross compiler.
set(CHPRG_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to cross-build")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${CHPRG_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

set(CHPRG_WINE_PREFIX ${PROJECT_BINARY_DIR}/wine-prefix)
# The native build whose emulator and end-to-end tests drive the programs.
set(CHPRG_NATIVE_BUILD ${PROJECT_SOURCE_DIR}/build CACHE PATH "The native build folder")

if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gmock ALIAS gmock)
endif()

# Every Wine test: in the prefix, skipped (77) where Wine may not start.
function(chprg_wine_test_properties name)
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "WINEPREFIX=${CHPRG_WINE_PREFIX};CHPRG_WINDOWS_BIN=${PROJECT_BINARY_DIR}/bin"
    SKIP_RETURN_CODE 77
    FIXTURES_REQUIRED wine_prefix)
endfunction()

# The prefix: made once before the tests, its wineserver ended after them.
add_test(NAME wine_prefix_make
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine-prefix make ${CHPRG_WINE_PREFIX})
add_test(NAME wine_prefix_end
         COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/wine-prefix end ${CHPRG_WINE_PREFIX})
set_tests_properties(wine_prefix_make PROPERTIES FIXTURES_SETUP wine_prefix SKIP_RETURN_CODE 77)
set_tests_properties(wine_prefix_end PROPERTIES FIXTURES_CLEANUP wine_prefix SKIP_RETURN_CODE 77)

# The Windows programs end to end: the native build's own end-to-end test,
# its checks unchanged (bytes, messages, line settings, DTR, gaps at the
# emulator), with chprg1.exe, chprg2.exe and chprg3.exe started under Wine
# against the native chprg-radio over rfc2217://127.0.0.1:PORT. Left out: the
# server that is not there (one of its rows asks a name server) and the time
# from the program's start to its first byte (under Wine that is mostly
# Wine starting a process).
set(chprg_native_e2e ${CHPRG_NATIVE_BUILD}/tests/transfer_e2e_test)
if(EXISTS ${chprg_native_e2e})
  add_test(NAME transfer_e2e_under_wine
           COMMAND ${chprg_native_e2e}
                   --gtest_filter=EndToEnd.*:-EndToEnd.AServerThatIsNotThereGivesDeviceUnavailable:EndToEnd.TheFirstWakeUpByteDoesNotWaitForAnswersTheRunDoesNotNeed)
  chprg_wine_test_properties(transfer_e2e_under_wine)
  set_property(TEST transfer_e2e_under_wine APPEND PROPERTY ENVIRONMENT
               "CHPRG_TEST_PROGRAM_LAUNCHER=${PROJECT_SOURCE_DIR}/scripts/wine-run")
  # Alone: the programs' sends pass through the prefix's one wineserver, and
  # other tests' programs there would delay a byte now and then.
  set_tests_properties(transfer_e2e_under_wine PROPERTIES RUN_SERIAL TRUE TIMEOUT 240)
else()
  message(STATUS "No native build at ${CHPRG_NATIVE_BUILD}: the end-to-end tests under Wine are left out")
endif()

# The Windows serial device on a COM port that Wine maps to a pseudo-terminal.
# It restarts the prefix's session to map the port, so it runs alone.
add_executable(serial_probe platform/windows/serial_probe.cpp)
target_link_libraries(serial_probe PRIVATE chprg_platform_windows chprg_errors)
set_target_properties(serial_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME windows_serial_device_on_pty
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/com_port_on_pty.py
                   $<TARGET_FILE:serial_probe>)
  chprg_wine_test_properties(windows_serial_device_on_pty)
  set_tests_properties(windows_serial_device_on_pty PROPERTIES RUN_SERIAL TRUE)
endif()

# chprg-ports.exe: the listing and its JSON with a COM port Wine maps to a
# pseudo-terminal, and the watch of that port and of an absent COM9. It
# restarts the prefix's session to map the port, so it runs alone.
if(Python3_Interpreter_FOUND)
  add_test(NAME chprg_ports_under_wine
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/windows/ports_under_wine.py
                   $<TARGET_FILE:chprg-ports>)
  chprg_wine_test_properties(chprg_ports_under_wine)
  set_tests_properties(chprg_ports_under_wine PROPERTIES RUN_SERIAL TRUE)
endif()

# The programs' usage bytes and the report for an absent COM9, against the
# native programs'.
if(EXISTS ${CHPRG_NATIVE_BUILD}/bin/chprg1)
  add_test(NAME programs_under_wine
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/programs_under_wine.sh ${CHPRG_NATIVE_BUILD}/bin)
  chprg_wine_test_properties(programs_under_wine)
endif()

# chprg-check.exe with the host's drives and their current folders, against
# chprg1.exe and the native checker.
if(EXISTS ${CHPRG_NATIVE_BUILD}/bin/chprg-check)
  add_test(NAME check_drives_under_wine
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/check_drives_under_wine.sh
                   ${CHPRG_NATIVE_BUILD}/bin)
  chprg_wine_test_properties(check_drives_under_wine)
endif()

# The version resource and the icon of every executable, through the
# system's version API.
add_executable(version_resource_test windows/version_resource_test.cpp)
string(REPLACE "/" "\\\\" chprg_bin_native "Z:${PROJECT_BINARY_DIR}/bin")
target_compile_definitions(version_resource_test PRIVATE
  UNICODE _UNICODE CHPRG_WINDOWS_BIN="${chprg_bin_native}" CHPRG_VERSION="${PROJECT_VERSION}"
  $<$<TARGET_EXISTS:chprg-studio>:CHPRG_HAS_STUDIO>)
target_link_libraries(version_resource_test PRIVATE chprg_test_main gtest version shell32)
set_target_properties(version_resource_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
add_test(NAME version_resource_test COMMAND version_resource_test)
chprg_wine_test_properties(version_resource_test)

# The installer, in a scratch prefix of its own: silent install, the files,
# the links, the uninstall entry and PATH, the silent uninstall.
find_program(CHPRG_MAKENSIS makensis)
if(CHPRG_MAKENSIS)
  add_test(NAME installer_under_wine
           COMMAND ${PROJECT_SOURCE_DIR}/tests/windows/installer_under_wine.sh
                   ${PROJECT_BINARY_DIR}/chprg-${PROJECT_VERSION}-windows-x64-setup.exe
                   ${PROJECT_BINARY_DIR})
  set_tests_properties(installer_under_wine PROPERTIES
    ENVIRONMENT "CHPRG_WINDOWS_BIN=${PROJECT_BINARY_DIR}/bin;CHPRG_VERSION=${PROJECT_VERSION}"
    SKIP_RETURN_CODE 77 TIMEOUT 240)
endif()

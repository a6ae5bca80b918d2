# Cross-building the Windows programs with mingw-w64 (Debian's
# g++-mingw-w64-x86-64-posix: the POSIX thread model, which std::thread needs).
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Wine runs only inside scripts/masked-run --wine: a private mount namespace
# (unshare -m) in which every /dev/ttyS* is covered by /dev/null; masked-run
# --check verifies that before any Wine process starts.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CHPRG_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CHPRG_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CHPRG_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CHPRG_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${CHPRG_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Statically linked: the .exe files need no DLL beyond the system's
# (no libstdc++, libgcc or winpthread DLL next to them).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# The tests' executables run under Wine, through the guard that starts Wine
# only where the machine's serial devices are covered.
get_filename_component(CHPRG_WINE_RUN ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CHPRG_WINE_RUN})

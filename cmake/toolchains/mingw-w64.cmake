# Cross-compiling for 64-bit Windows with Debian's mingw-w64
# (apt-get install g++-mingw-w64-x86-64-posix wine). The POSIX-thread
# flavour of the compilers is the one with std::thread and std::mutex, which
# GoogleTest needs. Test programs run under wine (cmake/wine-run.sh), in a
# wine prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_mingw_target x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${_mingw_target}-windres)

# Libraries, headers and packages only from the target's own folders (and
# any that the cache adds to CMAKE_FIND_ROOT_PATH, such as a libcurl built
# for Windows), never the build machine's; programs only from the build
# machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${_mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (FindCURL asks it) must not report the build machine's
# libraries either; PKG_CONFIG_PATH may still add the target's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${_mingw_target}/lib/pkgconfig)

# Self-contained programs: without -static they need libwinpthread-1.dll and
# the GCC runtime DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/../wine-run.sh ${CMAKE_BINARY_DIR}/wineprefix)

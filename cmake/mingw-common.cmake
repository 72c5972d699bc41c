# The part of the mingw-w64 toolchain files (mingw-i686.cmake, mingw-x86_64.cmake) that both
# share: Debian's cross compilers in their POSIX-threads variant (the code uses std::thread and
# std::mutex, which the win32-threads variant lacks), and programs that need no DLL of the
# compiler beside them. The including file sets LAUNCHER_MINGW_TARGET (i686 or x86_64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${LAUNCHER_MINGW_TARGET})

set(LAUNCHER_MINGW_TRIPLE ${LAUNCHER_MINGW_TARGET}-w64-mingw32)
set(CMAKE_C_COMPILER ${LAUNCHER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LAUNCHER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LAUNCHER_MINGW_TRIPLE}-windres)

# Headers, libraries and CMake packages come from the mingw-w64 tree (and from the folders a
# project adds to CMAKE_FIND_ROOT_PATH), programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${LAUNCHER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked into every program: -static also makes the linker
# take static libraries (lib*.a) over import libraries of DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

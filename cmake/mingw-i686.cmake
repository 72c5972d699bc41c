# Cross build for 32-bit Windows (the shipped target) with Debian's mingw-w64
# (g++-mingw-w64-i686-posix): cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake ...
set(LAUNCHER_MINGW_TARGET i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

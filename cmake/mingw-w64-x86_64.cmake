# Cross toolchain for 64-bit Windows with Debian's mingw-w64 (POSIX threads variant, which
# std::thread needs). LUMETRA_WINDOWS_PREFIX names the cross-built Qt and libpng.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# The cache variable survives try_compile projects, which do not see plain variables.
set(LUMETRA_WINDOWS_PREFIX "$ENV{LUMETRA_WINDOWS_PREFIX}" CACHE PATH "Cross-built Qt and libpng")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMETRA_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${_triple})
if(LUMETRA_WINDOWS_PREFIX)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${LUMETRA_WINDOWS_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the packages
# g++-mingw-w64-x86-64 and its C compiler). Used both for the Allegro library
# and for twofires itself:
#   cmake -DCMAKE_TOOLCHAIN_FILE=platforms/windows/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
# The "-posix" compilers: std::thread needs the POSIX thread model.
find_program(CMAKE_C_COMPILER NAMES ${triple}-gcc-posix ${triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${triple}-g++-posix ${triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${triple}-windres REQUIRED)

# Headers and libraries come from the mingw-w64 tree and from the prefixes
# that the build names (the Allegro library built for Windows); programs
# such as pkg-config come from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine.
find_program(CMAKE_CROSSCOMPILING_EMULATOR wine)

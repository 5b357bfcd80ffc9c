# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686). Programs that CMake
# runs as tests go through scripts/wine-run.sh, which starts them under wine in the project's prefix.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(YP_MINGW_TRIPLET i686-w64-mingw32)
# The win32 thread model: its runtime needs no winpthread DLL and has no pthread emulation to link.
find_program(CMAKE_C_COMPILER NAMES ${YP_MINGW_TRIPLET}-gcc-win32 ${YP_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${YP_MINGW_TRIPLET}-g++-win32 ${YP_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${YP_MINGW_TRIPLET}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${YP_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh")

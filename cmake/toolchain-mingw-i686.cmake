# Cross-compiling for 32-bit Windows with MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(triple i686-w64-mingw32)
find_program(CMAKE_C_COMPILER ${triple}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER ${triple}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER ${triple}-windres REQUIRED)
find_program(LUMBRA_DLLTOOL ${triple}-dlltool REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

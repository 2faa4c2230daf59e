# Cross build for 32-bit Windows with Debian's mingw-w64 i686 compilers.
#
# The posix thread model's libstdc++ has the std::mutex GoogleTest needs;
# everything is linked statically, so that its winpthread, libgcc
# and libstdc++ end up inside each binary rather than as DLLs no Windows
# installation ships.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VEXLOR_MINGW_PREFIX i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VEXLOR_MINGW_PREFIX}-gcc-posix ${VEXLOR_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VEXLOR_MINGW_PREFIX}-g++-posix ${VEXLOR_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VEXLOR_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VEXLOR_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs are Windows executables; CTest runs them through Wine.
find_program(VEXLOR_WINE NAMES wine)
if(VEXLOR_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEXLOR_WINE})
endif()

# Static C and C++ run-times: every binary imports system DLLs only.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

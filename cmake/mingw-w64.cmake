# Cross-building korvo.exe for 64-bit Windows with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# Built programs (the index of the shipped rules, the tests) run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(korvo_triple x86_64-w64-mingw32)
# The POSIX thread model: std::thread and the rest of the C++ library work.
set(CMAKE_C_COMPILER ${korvo_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${korvo_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${korvo_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${korvo_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(korvo_wine wine)
  if(korvo_wine)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${korvo_wine})
  endif()
endif()

# SPDX-License-Identifier: MIT
# The part that every toolchain file of Debian's cross compilers shares: the
# compilers are those of paths_triple, their names ending in
# paths_compiler_suffix where it is set (mingw-w64's -posix). The target's
# libraries, headers and packages come from /usr/<paths_triple>, where those
# compilers keep them, and never from the build machine; programs such as
# the emulator come from the build machine. C is named too, for
# GoogleTest's project(). Where paths_qemu names a qemu-user program, it
# runs the target's programs; -L lets it find the target's dynamic loader
# for programs not linked statically.
set(CMAKE_C_COMPILER ${paths_triple}-gcc${paths_compiler_suffix})
set(CMAKE_CXX_COMPILER ${paths_triple}-g++${paths_compiler_suffix})
if(DEFINED paths_qemu)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${paths_qemu} -L /usr/${paths_triple})
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${paths_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SPDX-License-Identifier: MIT
# 32-bit x86 Linux, built with g++-i686-linux-gnu. An x86-64 kernel runs its
# programs itself, so no emulator is set: the tests then see the real 32-bit
# address space and stack limits. On a build machine that cannot run them,
# add -DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(paths_triple i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

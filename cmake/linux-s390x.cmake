# SPDX-License-Identifier: MIT
# IBM Z Linux, big-endian, built with g++-s390x-linux-gnu and run under
# qemu-user. -L lets qemu find the target's dynamic loader for programs not
# linked statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(paths_triple s390x-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L /usr/${paths_triple})
set(CMAKE_C_COMPILER ${paths_triple}-gcc)
set(CMAKE_CXX_COMPILER ${paths_triple}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

# SPDX-License-Identifier: MIT
# 32-bit Arm Linux with the hard-float ABI (ARMv7), built with
# g++-arm-linux-gnueabihf and run under qemu-user. -L lets qemu find the
# target's dynamic loader for programs not linked statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(paths_triple arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/${paths_triple})
set(CMAKE_C_COMPILER ${paths_triple}-gcc)
set(CMAKE_CXX_COMPILER ${paths_triple}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

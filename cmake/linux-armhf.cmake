# SPDX-License-Identifier: MIT
# 32-bit Arm Linux with the hard-float ABI (ARMv7), built with
# g++-arm-linux-gnueabihf and run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(paths_triple arm-linux-gnueabihf)
set(paths_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

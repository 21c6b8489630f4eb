# SPDX-License-Identifier: MIT
# 64-bit Arm Linux, built with g++-aarch64-linux-gnu and run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(paths_triple aarch64-linux-gnu)
set(paths_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

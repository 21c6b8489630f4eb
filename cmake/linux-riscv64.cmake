# SPDX-License-Identifier: MIT
# 64-bit RISC-V Linux, built with g++-riscv64-linux-gnu and run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(paths_triple riscv64-linux-gnu)
set(paths_qemu qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

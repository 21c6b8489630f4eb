# SPDX-License-Identifier: MIT
# 64-bit RISC-V Linux, built with g++-riscv64-linux-gnu and run under
# qemu-user. -L lets qemu find the target's dynamic loader for programs not
# linked statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(paths_triple riscv64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-riscv64 -L /usr/${paths_triple})
set(CMAKE_C_COMPILER ${paths_triple}-gcc)
set(CMAKE_CXX_COMPILER ${paths_triple}-g++)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

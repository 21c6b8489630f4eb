# SPDX-License-Identifier: MIT
# 64-bit x86 Linux on musl, the C library of Alpine, built with zig's clang
# and its libc++, and linked statically. The kernel here runs the programs
# and the suite as they are.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(paths_zig_target x86_64-linux-musl)
set(paths_libraries "musl, libc++")
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

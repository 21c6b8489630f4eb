# SPDX-License-Identifier: MIT
# macOS on arm64, built with zig's clang, its libc++ and its stubs of the
# macOS SDK, into Mach-O programs that nothing here can run: the build
# links both programs and every test program that does not need Linux, and
# runs none of them.
set(CMAKE_SYSTEM_NAME Darwin)
set(CMAKE_SYSTEM_PROCESSOR arm64)
set(paths_zig_target aarch64-macos)
set(paths_libraries "libc++")
set(PATHS_CANNOT_RUN ON)
include(${CMAKE_CURRENT_LIST_DIR}/zig.cmake)

# SPDX-License-Identifier: MIT
# IBM Z Linux, big-endian, built with g++-s390x-linux-gnu and run under
# qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(paths_triple s390x-linux-gnu)
set(paths_qemu qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)

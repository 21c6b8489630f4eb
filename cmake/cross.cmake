# SPDX-License-Identifier: MIT
# The part that every toolchain file shares: the target's libraries, headers
# and packages come from /usr/<paths_triple>, where Debian's cross compilers
# keep them, and never from the build machine; programs such as the emulator
# come from the build machine. C is named too, for GoogleTest's project().
set(CMAKE_FIND_ROOT_PATH /usr/${paths_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

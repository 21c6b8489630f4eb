# SPDX-License-Identifier: MIT
# 64-bit Windows, built with mingw-w64's g++ of the POSIX thread model
# (g++-mingw-w64-x86-64-posix) and run under wine. Debian's wine64 package
# keeps its loader and server in /usr/lib/wine, off PATH.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(paths_triple x86_64-w64-mingw32)
set(paths_compiler_suffix -posix)
set(CMAKE_RC_COMPILER ${paths_triple}-windres)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
find_program(PATHS_WINE NAMES wine64 wine PATHS /usr/lib/wine)
find_program(PATHS_WINESERVER NAMES wineserver PATHS /usr/lib/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run
                                  ${PATHS_WINESERVER} ${PATHS_WINE})

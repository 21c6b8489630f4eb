# SPDX-License-Identifier: MIT
# Writes OUT/NAME.tar.gz, the source tarball: every file that the commit
# checked out in TOP tracks, under the folder NAME, less those that
# .gitattributes marks export-ignore (the Debian and Arch packaging). What
# the working tree holds besides, untracked or changed, is left out.
#   cmake -D GIT=git -D TOP=dir -D NAME=name -D OUT=dir -P source.cmake
# git archive lists the files in the order of its trees, sorted by name
# whatever the file system, owned by root (0/0), with the commit's time and
# the modes of a umask of 022 (0644, or 0755 for a folder or a program). It
# gives a commit's id in a first pax header, which is dropped, so that a
# commit amended with its tree and date kept gives the same tarball; gzip -n
# then names no file and no time.
foreach(var GIT TOP NAME OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "source.cmake: ${var} is not set")
  endif()
endforeach()
execute_process(
  COMMAND "${GIT}" -C "${TOP}" rev-parse --verify HEAD^{commit}
  OUTPUT_VARIABLE commit
  OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE failed
  ERROR_QUIET)
if(failed)
  message(FATAL_ERROR "source.cmake: ${TOP} is not a git checkout with a "
                      "commit; the source tarball is made from one")
endif()
set(tar "${OUT}/${NAME}.tar")
file(REMOVE "${tar}" "${tar}.gz")
execute_process(
  COMMAND "${GIT}" -C "${TOP}" -c tar.umask=022 archive --format=tar
          "--prefix=${NAME}/" ${commit}
  OUTPUT_FILE "${tar}" COMMAND_ERROR_IS_FATAL ANY)
# git get-tar-commit-id reads the first 1024 bytes: the pax header, one
# block, and its one block of text, which holds the id and nothing else.
execute_process(
  COMMAND "${GIT}" get-tar-commit-id
  INPUT_FILE "${tar}"
  OUTPUT_VARIABLE id
  OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT id STREQUAL commit)
  message(FATAL_ERROR "source.cmake: git archive began with no header of "
                      "the commit's id")
endif()
execute_process(
  COMMAND tail -c +1025 "${tar}"
  COMMAND gzip -n
  OUTPUT_FILE "${tar}.gz" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE "${tar}")
message(STATUS "Source tarball: ${tar}.gz")

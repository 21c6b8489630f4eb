# SPDX-License-Identifier: MIT
# The members of an ar archive, such as a .deb, for the scripts that cpack
# runs once a package is written: "!<arch>\n", then each member, a header
# of 60 characters (name 16, time 12, owner 6, group 6, mode 8, size 10,
# "`\n"), its data, padded to an even length.

# Sets out to the list of the members of the archive file, each as
# at:length, the offset of its header and the length of its data. Stops
# the run where a header is not one.
function(ar_members file out)
  file(SIZE "${file}" size)
  set(at 8)
  set(members "")
  while(at LESS size)
    file(READ "${file}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 12 length)
    if(NOT length MATCHES "^([0-9]+) *`\n$")
      message(FATAL_ERROR "${file}: no ar member header at ${at}")
    endif()
    list(APPEND members "${at}:${CMAKE_MATCH_1}")
    math(EXPR at "${at} + 60 + ${CMAKE_MATCH_1} + ${CMAKE_MATCH_1} % 2")
  endwhile()
  set(${out} "${members}" PARENT_SCOPE)
endfunction()

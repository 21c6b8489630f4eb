# SPDX-License-Identifier: MIT
# Run by cpack twice for each package, so that the package does not depend
# on the umask of the checkout or of the build.
# - Once its files are staged, before they are packed: gives every staged
#   file and folder the modes that a umask of 022 gives, 0644, or 0755 for
#   a folder or a file that someone may execute.
# - Once it is written (CPACK_PACKAGE_FILES set): a .deb is an ar archive
#   whose three members cpack gives the umask's modes; each member's mode
#   field becomes 0644, in place.
if(NOT DEFINED CPACK_PACKAGE_FILES)
  find_program(chmod chmod)
  if(chmod)
    execute_process(COMMAND ${chmod} -R u=rwX,go=rX
                            "${CPACK_TEMPORARY_DIRECTORY}" COMMAND_ERROR_IS_FATAL ANY)
  endif()
  return()
endif()
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
find_program(dd dd REQUIRED)
set(mode "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
file(WRITE "${mode}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(SIZE "${deb}" size)
  # "!<arch>\n", then each member: a header of 60 characters (name 16, time
  # 12, owner 6, group 6, mode 8, size 10, "`\n"), its data, padded to an
  # even length.
  set(at 8)
  while(at LESS size)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 12 length)
    if(NOT length MATCHES "^([0-9]+) *`\n$")
      message(FATAL_ERROR "${deb}: no ar member header at ${at}")
    endif()
    set(length ${CMAKE_MATCH_1})
    math(EXPR field "${at} + 40")
    execute_process(
      COMMAND ${dd} "of=${deb}" bs=1 seek=${field} conv=notrunc status=none
      INPUT_FILE "${mode}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
file(REMOVE "${mode}")

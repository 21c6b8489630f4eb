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
include(${CMAKE_CURRENT_LIST_DIR}/ar.cmake)
find_program(dd dd REQUIRED)
set(mode "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
file(WRITE "${mode}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  # Each member's mode field lies 40 characters into its header.
  ar_members("${deb}" members)
  foreach(member IN LISTS members)
    string(REGEX REPLACE ":.*" "" at "${member}")
    math(EXPR field "${at} + 40")
    execute_process(
      COMMAND ${dd} "of=${deb}" bs=1 seek=${field} conv=notrunc status=none
      INPUT_FILE "${mode}" COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
endforeach()
file(REMOVE "${mode}")

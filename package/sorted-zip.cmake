# SPDX-License-Identifier: MIT
# Run by cpack once a package is written (CPACK_PACKAGE_FILES set): writes
# a zip again, with its files in the order of their names. cpack lists them
# in the order the file system gives, which differs from one file system to
# the next. The zip is made again by cmake -E tar from the same staged
# files, so that each entry stays as cpack wrote it: its time from
# SOURCE_DATE_EPOCH, its modes, and no folder entries.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
get_filename_component(staged "${CPACK_TEMPORARY_DIRECTORY}" DIRECTORY)
file(GLOB_RECURSE files RELATIVE "${staged}" "${CPACK_TEMPORARY_DIRECTORY}/*")
list(SORT files)
set(list "${CPACK_TOPLEVEL_DIRECTORY}/zip-files")
string(REPLACE ";" "\n" lines "${files}")
file(WRITE "${list}" "${lines}\n")
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf "${zip}.sorted" --format=zip
            "--files-from=${list}"
    WORKING_DIRECTORY "${staged}" COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${zip}.sorted" "${zip}")
endforeach()
file(REMOVE "${list}")

# SPDX-License-Identifier: MIT
# Run by cpack once a package is written (CPACK_PACKAGE_FILES set): gives a
# .deb the Installed-Size that its files make, whatever the file system it
# was staged on. cpack adds up the sizes that the file system gives, a
# folder's too (4096 bytes on ext4, less on tmpfs). Here, as dpkg-gencontrol
# counts: each file or link its size in KiB, rounded up, and each folder 1.
# The control member is packed again with that one line changed, by GNU
# tar, owned by root and dated as cpack dated it; the other members keep
# their bytes.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ar.cmake)
find_program(dd dd REQUIRED)
find_program(tail tail REQUIRED)
find_program(cat cat REQUIRED)
find_program(gzip gzip REQUIRED)
find_program(tar NAMES gtar tar REQUIRED)

set(work "${CPACK_TOPLEVEL_DIRECTORY}/installed-size")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}/control")
  # debian-binary, control.tar.*, data.tar.*.
  ar_members("${deb}" members)
  list(LENGTH members count)
  if(NOT count EQUAL 3)
    message(FATAL_ERROR "${deb}: ${count} ar members, not 3")
  endif()
  list(GET members 1 control)
  list(GET members 2 data)
  string(REGEX REPLACE ":.*" "" control_at "${control}")
  string(REGEX REPLACE ".*:" "" control_length "${control}")
  string(REGEX REPLACE ":.*" "" data_at "${data}")
  file(READ "${deb}" header OFFSET ${control_at} LIMIT 60)
  if(NOT header MATCHES "^control\\.tar\\.gz")
    message(FATAL_ERROR "${deb}: its control member is not control.tar.gz")
  endif()
  # What the package holds: the names that its data member lists, each
  # staged under CPACK_TEMPORARY_DIRECTORY.
  math(EXPR from "${data_at} + 1")
  execute_process(COMMAND ${tail} -c +${from} "${deb}"
                  OUTPUT_FILE "${work}/data" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${tail} -c +61 "${work}/data"
                  OUTPUT_FILE "${work}/data.tar.gz" COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar tf "${work}/data.tar.gz"
    OUTPUT_VARIABLE held
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" held "${held}")
  set(kib 0)
  foreach(name IN LISTS held)
    set(entry "${CPACK_TEMPORARY_DIRECTORY}/${name}")
    if(IS_SYMLINK "${entry}" OR IS_DIRECTORY "${entry}")
      math(EXPR kib "${kib} + 1")
    elseif(EXISTS "${entry}")
      file(SIZE "${entry}" size)
      math(EXPR kib "${kib} + (${size} + 1023) / 1024")
    else()
      message(FATAL_ERROR "${deb}: ${name} is not staged")
    endif()
  endforeach()

  math(EXPR skip "${control_at} + 60")
  execute_process(
    COMMAND ${dd} "if=${deb}" "of=${work}/control.tar.gz" bs=1 skip=${skip}
            count=${control_length} status=none COMMAND_ERROR_IS_FATAL ANY)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar tf "${work}/control.tar.gz"
    OUTPUT_VARIABLE names
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" names "${names}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar xf "${work}/control.tar.gz"
    WORKING_DIRECTORY "${work}/control" COMMAND_ERROR_IS_FATAL ANY)
  file(TIMESTAMP "${work}/control/control" time "%s" UTC)
  file(READ "${work}/control/control" fields)
  if(NOT fields MATCHES "\nInstalled-Size: [0-9]+\n")
    message(FATAL_ERROR "${deb}: no Installed-Size in its control file")
  endif()
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n"
                       "\nInstalled-Size: ${kib}\n" fields "${fields}")
  file(WRITE "${work}/control/control" "${fields}")
  execute_process(
    COMMAND ${tar} --format=gnu --owner=root:0 --group=root:0 --mtime=@${time}
            --mode=u=rwX,go=rX -cf - ${names}
    COMMAND ${gzip} -n
    WORKING_DIRECTORY "${work}/control"
    OUTPUT_FILE "${work}/control.tar.gz" COMMAND_ERROR_IS_FATAL ANY)

  # The members before the control one are text; then the control member,
  # with its new size; then the data member and its header as they were.
  file(READ "${deb}" before LIMIT ${control_at})
  file(SIZE "${work}/control.tar.gz" length)
  string(SUBSTRING "${header}" 0 48 start)
  string(SUBSTRING "${length}          " 0 10 field)
  set(parts "${work}/head" "${work}/control.tar.gz")
  file(WRITE "${work}/head" "${before}${start}${field}`\n")
  math(EXPR odd "${length} % 2")
  if(odd)
    file(WRITE "${work}/pad" "\n")
    list(APPEND parts "${work}/pad")
  endif()
  list(APPEND parts "${work}/data")
  execute_process(COMMAND ${cat} ${parts} OUTPUT_FILE "${deb}.sized"
                  COMMAND_ERROR_IS_FATAL ANY)
  file(RENAME "${deb}.sized" "${deb}")
endforeach()
file(REMOVE_RECURSE "${work}")

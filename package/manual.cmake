# SPDX-License-Identifier: MIT
# The release's dates, and the manual pages filled in with them.
#
# PATHS_RELEASE_DATE is the day in the heading of this version's section in
# CHANGELOG.md, "## X.Y.Z - YYYY-MM-DD", so that the version is written in
# project() alone. PATHS_DATE, as YYYY-MM-DD, dates the manual pages and
# PATHS_CHANGELOG_DATE, as RFC 2822 wants it, the package changelog. Both
# come from SOURCE_DATE_EPOCH when it is set, so that a rebuild of the same
# commit gives the same files; otherwise from PATHS_RELEASE_DATE, never from
# the clock.

# Sets out to the seconds from 1970-01-01 to midnight UTC of date, a
# YYYY-MM-DD on or after 1970 (days_from_civil, proleptic Gregorian).
function(paths_epoch date out)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "release date '${date}' is not YYYY-MM-DD")
  endif()
  set(y ${CMAKE_MATCH_1})
  set(m ${CMAKE_MATCH_2})
  set(d ${CMAKE_MATCH_3})
  # Strip the leading zeros, which math() would otherwise have to guess at.
  string(REGEX REPLACE "^0" "" m "${m}")
  string(REGEX REPLACE "^0" "" d "${d}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ((${m} + 9) % 12) + 2) / 5 + ${d} - 1")
  math(EXPR doe "${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy}")
  math(EXPR days "${era} * 146097 + ${doe} - 719468")
  math(EXPR seconds "${days} * 86400")
  set(${out} ${seconds} PARENT_SCOPE)
endfunction()

# Sets out to the moment epoch, in seconds since 1970-01-01 UTC, written in
# the format that string(TIMESTAMP) takes, in UTC. string(TIMESTAMP) reads
# its moment from SOURCE_DATE_EPOCH alone, which is given back as it was.
function(paths_timestamp epoch format out)
  set(given "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP stamp "${format}" UTC)
  # Unset, not empty, where it was unset: compilers refuse an empty one.
  if(given STREQUAL "")
    unset(ENV{SOURCE_DATE_EPOCH})
  else()
    set(ENV{SOURCE_DATE_EPOCH} "${given}")
  endif()
  set(${out} "${stamp}" PARENT_SCOPE)
endfunction()

# CHANGELOG.md, read here once: its version's section dates the release,
# and package/package.cmake makes the Debian changelog of paths_changes.
set_property(
  DIRECTORY
  APPEND
  PROPERTY CMAKE_CONFIGURE_DEPENDS CHANGELOG.md)
file(READ CHANGELOG.md paths_changes)
string(REPLACE "." "\\." paths_version "${PROJECT_VERSION}")
if(NOT paths_changes MATCHES
   "\n## ${paths_version} - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\n")
  message(
    FATAL_ERROR
      "CHANGELOG.md has no section \"## ${PROJECT_VERSION} - YYYY-MM-DD\" "
      "for the version of project()")
endif()
set(PATHS_RELEASE_DATE ${CMAKE_MATCH_1})

# The moment of the build: SOURCE_DATE_EPOCH, or else the release date.
set(paths_build_epoch "$ENV{SOURCE_DATE_EPOCH}")
if(paths_build_epoch STREQUAL "")
  paths_epoch(${PATHS_RELEASE_DATE} paths_build_epoch)
endif()
paths_timestamp(${paths_build_epoch} "%Y-%m-%d" PATHS_DATE)
paths_timestamp(${paths_build_epoch} "%a, %d %b %Y %H:%M:%S +0000"
                PATHS_CHANGELOG_DATE)

# Manual pages and the Debian changelog are installed compressed, as
# distributions ship them; gzip -n leaves out the name and time stamp, so
# the file depends on its text alone. Without gzip (on Windows, say) they
# are installed as they are.
find_program(PATHS_GZIP gzip)

# Compresses file into file.gz in every build, for an install to take.
function(paths_gzip file)
  cmake_path(GET file FILENAME name)
  add_custom_command(
    OUTPUT ${file}.gz
    COMMAND ${PATHS_GZIP} -9n -c ${file} > ${file}.gz
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${name}-compressed ALL DEPENDS ${file}.gz)
endfunction()

# Fills in the page template in, named program.1.in, into out, for the
# system built for and that program:
# - a line `.\" include file` is replaced by doc/file, less its SPDX line,
#   so that what both pages say is written once;
# - the lines between a line `.\" tag {` and the next `.\" }` are kept only
#   where tag names the system (posix or windows) or the program
#   (binomial_paths or recursive_paths); the marker lines go;
# - @PROJECT_VERSION@, @PATHS_DATE@ and @PATHS_PROGRAM@ are filled in.
# The page's first line says that it is made, and from what.
function(paths_page in out)
  cmake_path(ABSOLUTE_PATH in BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  cmake_path(GET in FILENAME PATHS_PROGRAM)
  string(REGEX REPLACE "\\.1\\.in$" "" PATHS_PROGRAM "${PATHS_PROGRAM}")
  set_property(
    DIRECTORY
    APPEND
    PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  file(READ ${in} text)
  cmake_path(RELATIVE_PATH in BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE
             sources)
  while(text MATCHES "(^|\n)\\.\\\\\" include ([^\n]+)\n")
    set(name "${CMAKE_MATCH_2}")
    set(file ${PROJECT_SOURCE_DIR}/doc/${name})
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "${in}: no doc/${name} to include")
    endif()
    set_property(
      DIRECTORY
      APPEND
      PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} part)
    string(REGEX REPLACE "^\\.\\\\\" SPDX-License-Identifier: [^\n]*\n" ""
                         part "${part}")
    string(REPLACE ".\\\" include ${name}\n" "${part}" text "${text}")
    list(APPEND sources doc/${name})
  endwhile()
  list(JOIN sources ", " sources)
  if(WIN32)
    set(keep windows)
    set(drop posix)
  else()
    set(keep posix)
    set(drop windows)
  endif()
  foreach(program binomial_paths recursive_paths)
    if(program STREQUAL PATHS_PROGRAM)
      list(APPEND keep ${program})
    else()
      list(APPEND drop ${program})
    endif()
  endforeach()
  set(end ".\\\" }\n")
  string(LENGTH "${end}" end_length)
  foreach(tag IN LISTS drop)
    while(TRUE)
      string(FIND "${text}" ".\\\" ${tag} {\n" at)
      if(at EQUAL -1)
        break()
      endif()
      string(SUBSTRING "${text}" 0 ${at} head)
      string(SUBSTRING "${text}" ${at} -1 rest)
      string(FIND "${rest}" "${end}" stop)
      if(stop EQUAL -1)
        message(FATAL_ERROR "${in}: a '${tag} {' block has no end")
      endif()
      math(EXPR stop "${stop} + ${end_length}")
      string(SUBSTRING "${rest}" ${stop} -1 rest)
      set(text "${head}${rest}")
    endwhile()
  endforeach()
  foreach(tag IN LISTS keep)
    string(REPLACE ".\\\" ${tag} {\n" "" text "${text}")
  endforeach()
  string(REPLACE "${end}" "" text "${text}")
  file(
    CONFIGURE
    OUTPUT ${out}
    CONTENT
      ".\\\" Made by CMake from ${sources}: edit those, not this page.\n${text}"
    @ONLY)
endfunction()

# Fills in page.in of the calling folder as paths_page does, and installs
# the page into section 1, in the install component manuals.
function(paths_manual page)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${page})
  paths_page(${page}.in ${out})
  if(PATHS_GZIP)
    paths_gzip(${out})
    set(out ${out}.gz)
  endif()
  install(
    FILES ${out}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    COMPONENT manuals)
endfunction()

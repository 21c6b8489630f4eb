# SPDX-License-Identifier: MIT
# The release's dates, and the manual pages filled in with them.
#
# PATHS_RELEASE_DATE is the day of this version's section in CHANGELOG.md,
# headed "## 1.1.0 - 2026-12-22", so that the version is written in
# project() alone. PATHS_DATE (2026-12-22) dates the manual pages and
# PATHS_CHANGELOG_DATE (Tue, 22 Dec 2026 00:00:00 +0000) the package
# changelog. Both come from SOURCE_DATE_EPOCH when it is set, so that a
# rebuild of the same commit gives the same files; otherwise from
# PATHS_RELEASE_DATE, never from the clock.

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

# string(TIMESTAMP) reads SOURCE_DATE_EPOCH itself; without it, the release
# date stands in for the moment of the build.
set(paths_epoch_given "$ENV{SOURCE_DATE_EPOCH}")
if(paths_epoch_given STREQUAL "")
  paths_epoch(${PATHS_RELEASE_DATE} release_epoch)
  set(ENV{SOURCE_DATE_EPOCH} ${release_epoch})
endif()
string(TIMESTAMP PATHS_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP PATHS_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(paths_epoch_given STREQUAL "")
  unset(ENV{SOURCE_DATE_EPOCH})
endif()

# Manual pages are installed compressed, as distributions ship them; gzip -n
# leaves out the name and time stamp, so the file depends on its text alone.
# Without gzip (on Windows, say) they are installed as they are.
find_program(PATHS_GZIP gzip)

# Fills in the page template in with the version and PATHS_DATE, into out,
# with the lines meant for the system built for: those between a line
# `.\" posix {` and the next `.\" }` only on POSIX systems, those between
# `.\" windows {` and the next `.\" }` only on Windows. The marker lines go.
function(paths_page in out)
  set_property(
    DIRECTORY
    APPEND
    PROPERTY CMAKE_CONFIGURE_DEPENDS ${in})
  file(READ ${in} text)
  if(WIN32)
    set(keep windows)
    set(drop posix)
  else()
    set(keep posix)
    set(drop windows)
  endif()
  set(end ".\\\" }\n")
  string(LENGTH "${end}" end_length)
  while(TRUE)
    string(FIND "${text}" ".\\\" ${drop} {\n" at)
    if(at EQUAL -1)
      break()
    endif()
    string(SUBSTRING "${text}" 0 ${at} head)
    string(SUBSTRING "${text}" ${at} -1 rest)
    string(FIND "${rest}" "${end}" stop)
    if(stop EQUAL -1)
      message(FATAL_ERROR "${in}: a '${drop} {' block has no end")
    endif()
    math(EXPR stop "${stop} + ${end_length}")
    string(SUBSTRING "${rest}" ${stop} -1 rest)
    set(text "${head}${rest}")
  endwhile()
  string(REPLACE ".\\\" ${keep} {\n" "" text "${text}")
  string(REPLACE "${end}" "" text "${text}")
  file(
    CONFIGURE
    OUTPUT ${out}
    CONTENT "${text}"
    @ONLY)
endfunction()

# Fills in page.in of the calling folder as paths_page does, and installs
# the page into section 1.
function(paths_manual page)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${page})
  paths_page(${page}.in ${out})
  if(PATHS_GZIP)
    add_custom_command(
      OUTPUT ${out}.gz
      COMMAND ${PATHS_GZIP} -9n -c ${out} > ${out}.gz
      DEPENDS ${out}
      COMMENT "Compressing ${page}"
      VERBATIM)
    add_custom_target(${page}-compressed ALL DEPENDS ${out}.gz)
    set(out ${out}.gz)
  endif()
  install(FILES ${out} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

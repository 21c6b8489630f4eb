# SPDX-License-Identifier: MIT
# The packages: cpack -G DEB and cpack -G RPM in the build tree, and the
# source tarball with the target source_tarball.
#
# The install components: programs and manuals, on Windows also docs (the
# README), go into every binary package; licence, deb and rpm as below.
#
# The licence is installed once, where each kind of package keeps it. A
# plain cmake --install puts LICENSE into the doc folder, unless
# PATHS_INSTALL_LICENSE is off, as for a distribution's package, which
# carries it in its own way; so does the .tar.gz. The .deb puts the same
# text into the DEP-5 copyright file that Debian asks for, and adds a
# changelog made from CHANGELOG.md and the lintian overrides; these go into
# the deb component. The .rpm has it in /usr/share/licenses, its rpm
# component. A plain cmake --install leaves both components out.

set(CPACK_PACKAGE_NAME lattice-paths)
set(CPACK_PACKAGE_VENDOR "The lattice-paths authors")
set(CPACK_PACKAGE_CONTACT
    "lattice-paths maintainers <maintainers@lattice-paths.invalid>")
# The package's description, written once in package/description.txt: its
# summary on the first line, then lines of at most 79 characters, as a
# Debian description wants them. An RPM summary begins with a capital.
set_property(
  DIRECTORY
  APPEND
  PROPERTY CMAKE_CONFIGURE_DEPENDS package/description.txt)
file(READ package/description.txt CPACK_PACKAGE_DESCRIPTION)
if(NOT CPACK_PACKAGE_DESCRIPTION MATCHES "^([^\n]+)\n(.+[^\n])\n*$")
  message(FATAL_ERROR "package/description.txt: no summary line and text")
endif()
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${CMAKE_MATCH_1}")
set(CPACK_PACKAGE_DESCRIPTION "${CMAKE_MATCH_2}")
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 0 1 first)
string(SUBSTRING "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}" 1 -1 rest)
string(TOUPPER "${first}" first)
set(CPACK_RPM_PACKAGE_SUMMARY "${first}${rest}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# The values reach cpack as they are written here, line ends and regular
# expressions alike.
set(CPACK_VERBATIM_VARIABLES ON)
# What every package takes, each file and folder given the modes of a
# umask of 022, whatever the umask of the checkout or of the build.
set(paths_components programs manuals)
if(WIN32)
  list(APPEND paths_components docs)
endif()
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProject.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/cpack-project.cmake.in
               ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/modes.cmake)
set(CPACK_POST_BUILD_SCRIPTS
    ${CMAKE_CURRENT_LIST_DIR}/sorted-zip.cmake ${CMAKE_CURRENT_LIST_DIR}/installed-size.cmake
    ${CMAKE_CURRENT_LIST_DIR}/modes.cmake)

set(paths_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
if(WIN32)
  # Beside the programs, as text files with Windows line ends that any
  # editor there opens: the licence and a README for Windows users.
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(package/README-windows.txt.in README.txt @ONLY
                 NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .
          COMPONENT licence)
  install(FILES ${PROJECT_BINARY_DIR}/README.txt DESTINATION . COMPONENT docs)
else()
  if(PATHS_INSTALL_LICENSE)
    install(FILES LICENSE DESTINATION ${paths_docdir} COMPONENT licence)
  endif()
  # Where an RPM package keeps its licence (%license).
  install(
    FILES LICENSE
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${CPACK_PACKAGE_NAME}
    COMPONENT rpm
    EXCLUDE_FROM_ALL)
endif()

# The DEP-5 copyright file: the holder and the licence text from LICENSE.
set_property(
  DIRECTORY
  APPEND
  PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
file(READ LICENSE licence)
if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c)' line before its text")
endif()
set(holder "${CMAKE_MATCH_1}")
set(text "${CMAKE_MATCH_2}")
string(REGEX REPLACE "\n\n" "\n.\n" text "${text}")
string(REGEX REPLACE "\n" "\n " text " ${text}")
file(
  WRITE ${PROJECT_BINARY_DIR}/deb/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  "${text}\n")

# The Debian changelog: an entry for each release in CHANGELOG.md (read by
# package/manual.cmake), from this version's down, newest first. This
# version's entry is dated PATHS_CHANGELOG_DATE, so that it is
# reproducible; an older one, midnight UTC of the day in its heading.
string(REGEX MATCH "\n## ${paths_version} .*" changes "${paths_changes}")
set(entries "")
while(changes MATCHES "^\n## ([^ \n]+) - ([0-9-]+)\n(.*)$")
  set(release ${CMAKE_MATCH_1})
  set(day ${CMAKE_MATCH_2})
  set(section "${CMAKE_MATCH_3}")
  string(FIND "${section}" "\n## " end)
  if(end EQUAL -1)
    set(changes "")
  else()
    string(SUBSTRING "${section}" ${end} -1 changes)
    string(SUBSTRING "${section}" 0 ${end} section)
  endif()
  string(STRIP "${section}" section)
  string(REPLACE "`" "" section "${section}")
  string(REGEX REPLACE "\n  " "\n    " section "${section}")
  string(REGEX REPLACE "(^|\n)- " "\\1  * " section "${section}")
  string(REGEX REPLACE "\n\n+" "\n" section "${section}")
  if(release STREQUAL PROJECT_VERSION)
    set(date "${PATHS_CHANGELOG_DATE}")
  else()
    paths_epoch(${day} epoch)
    paths_timestamp(${epoch} "%a, %d %b %Y %H:%M:%S +0000" date)
    string(APPEND entries "\n")
  endif()
  string(
    APPEND
    entries
    "${CPACK_PACKAGE_NAME} (${release}) unstable; urgency=medium\n"
    "\n"
    "${section}\n"
    "\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
endwhile()
file(WRITE ${PROJECT_BINARY_DIR}/deb/changelog "${entries}")

if(PATHS_GZIP)
  paths_gzip(${PROJECT_BINARY_DIR}/deb/changelog)
  install(
    FILES ${PROJECT_BINARY_DIR}/deb/copyright
          ${PROJECT_BINARY_DIR}/deb/changelog.gz
    DESTINATION ${paths_docdir}
    COMPONENT deb
    EXCLUDE_FROM_ALL)
endif()
if(PATHS_STATIC)
  install(
    FILES package/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    RENAME ${CPACK_PACKAGE_NAME}
    COMPONENT deb
    EXCLUDE_FROM_ALL)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
if(NOT PATHS_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Engineering")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
# The man folders belong to the system, not to this package, and so does
# /usr/lib/.build-id, which rpmbuild would otherwise fill with links.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1 /usr/share/licenses)
# With SOURCE_DATE_EPOCH set, the build time, the file times and the build
# host are the same in every build of one commit.
string(
  CONCAT CPACK_RPM_SPEC_MORE_DEFINE
  "%define _build_id_links none\n"
  "%define use_source_date_epoch_as_buildtime 1\n"
  "%define clamp_mtime_to_source_date_epoch 1\n"
  "%define _buildhost reproducible")
set(CPACK_RPM_USER_FILELIST
    "%license /usr/share/licenses/${CPACK_PACKAGE_NAME}/LICENSE")

# The source tarball: cmake --build <build> --target source_tarball writes
# lattice-paths-VERSION.tar.gz into the build tree, made by git archive from
# the commit checked out (package/source.cmake), without the Debian and
# Arch packaging, which .gitattributes leaves out. cpack's own source
# package would pack the working tree, untracked files too, in the order the
# file system lists them: CPackSourceConfig.cmake refuses and names the
# target.
find_program(PATHS_GIT git)
add_custom_target(
  source_tarball
  COMMAND
    ${CMAKE_COMMAND} -D GIT=${PATHS_GIT} -D TOP=${PROJECT_SOURCE_DIR} -D
    NAME=${CPACK_PACKAGE_NAME}-${PROJECT_VERSION} -D OUT=${PROJECT_BINARY_DIR}
    -P ${CMAKE_CURRENT_LIST_DIR}/source.cmake
  VERBATIM)
set(CPACK_SOURCE_GENERATOR External)
set(CPACK_EXTERNAL_REQUESTED_VERSIONS 1.0)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/no-cpack-source.cmake)

include(CPack)

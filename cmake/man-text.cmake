# SPDX-License-Identifier: MIT
# Renders the manual page PAGE as plain text, unhyphenated, into OUT with
# groff, under a first line that says so, its lines ended by a carriage
# return and a line feed, as Windows text files are:
#   cmake -DGROFF=groff -DPAGE=name.1 -DOUT=name.txt -P man-text.cmake
execute_process(
  COMMAND ${GROFF} -man -rHY=0 -Tascii -P -cbou ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot render ${PAGE}: ${failed}")
endif()
# The first line says what the text is made from.
cmake_path(GET PAGE FILENAME page)
string(REGEX REPLACE "\\.([0-9])$" "(\\1)" page "${page}")
string(PREPEND text "The manual page ${page}, made into text by groff.\n\n")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

# SPDX-License-Identifier: MIT
# Renders the manual page PAGE as plain text into OUT with groff, its lines
# ended by a carriage return and a line feed, as Windows text files are:
#   cmake -DGROFF=groff -DPAGE=name.1 -DOUT=name.txt -P man-text.cmake
execute_process(
  COMMAND ${GROFF} -man -Tascii -P -cbou ${PAGE}
  OUTPUT_VARIABLE text
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "cannot render ${PAGE}: ${failed}")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")

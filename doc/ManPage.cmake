# SPDX-License-Identifier: GPL-2.0-or-later
# Makes a command's manual page from its --help and --version with
# help2man, the help's "usage:" lines becoming the synopsis.
#
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME="what it does" -DINCLUDE=FILE.h2m -DOUTPUT=FILE.1 -P ManPage.cmake
execute_process(COMMAND "${CMAKE_COMMAND}" -E env COLUMNS=80
                        "${HELP2MAN}" --no-info --name "${NAME}" --include "${INCLUDE}" "${PROGRAM}"
                OUTPUT_VARIABLE page RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man could not run ${PROGRAM}")
endif()

set(start "\n.SH DESCRIPTION\nusage: ")
string(FIND "${page}" "${start}" at)
if(at GREATER -1)
  string(LENGTH "${start}" skip)
  math(EXPR from "${at} + ${skip}")
  string(SUBSTRING "${page}" ${from} -1 rest)
  string(FIND "${rest}" "\n.PP\n" end)
  string(SUBSTRING "${rest}" 0 ${end} usage)
  math(EXPR after "${end} + 5")
  string(SUBSTRING "${rest}" ${after} -1 description)
  # One line: the command in bold, its arguments, without the markup
  # help2man gave the indented continuation lines.
  string(REGEX REPLACE "\n\\.[A-Z]+\n" "\n" usage "${usage}")
  string(REGEX REPLACE "[ \n]+" " " usage "${usage}")
  string(FIND "${usage}" " " space)
  string(SUBSTRING "${usage}" 0 ${space} command)
  string(SUBSTRING "${usage}" ${space} -1 arguments)
  string(STRIP "${arguments}" arguments)
  set(usage ".B ${command}\n${arguments}")
  string(SUBSTRING "${page}" 0 ${at} head)
  set(page "${head}\n.SH SYNOPSIS\n${usage}\n.SH DESCRIPTION\n${description}")
endif()
file(WRITE "${OUTPUT}" "${page}")

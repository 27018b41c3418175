# SPDX-License-Identifier: GPL-2.0-or-later
# Run by `cmake --install`: puts the package where the build's interpreter
# looks for packages under the prefix of this install (which --prefix may
# change after the build), and prints the line that makes Python find it
# when that interpreter looks nowhere under the prefix.
#
# Set before it: ORVANTA_PYTHON (the interpreter), ORVANTA_SITE_FOLDER (the
# script that names the folder), ORVANTA_PYTHON_DIR (a folder chosen at
# configuration, relative to the prefix or absolute; empty: the
# interpreter's), ORVANTA_MODULE (the extension module), ORVANTA_PACKAGE_FILES
# (the package's Python files, its type stub and py.typed marker).
set(chosen "")
if(ORVANTA_PYTHON_DIR)
  get_filename_component(chosen "${ORVANTA_PYTHON_DIR}" ABSOLUTE BASE_DIR "${CMAKE_INSTALL_PREFIX}")
endif()
execute_process(COMMAND "${ORVANTA_PYTHON}" "${ORVANTA_SITE_FOLDER}" "${CMAKE_INSTALL_PREFIX}" ${chosen}
                OUTPUT_VARIABLE answer RESULT_VARIABLE status OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${ORVANTA_PYTHON} could not name its package folder under ${CMAKE_INSTALL_PREFIX}")
endif()
string(REPLACE "\n" ";" answer "${answer}")
list(GET answer 0 folder)
list(GET answer 1 found)

file(INSTALL ${ORVANTA_MODULE} ${ORVANTA_PACKAGE_FILES} DESTINATION "${folder}/orvanta")
# As for the installed commands: no search path of the build's.
get_filename_component(module "${ORVANTA_MODULE}" NAME)
file(RPATH_REMOVE FILE "$ENV{DESTDIR}${folder}/orvanta/${module}")

if(NOT found STREQUAL "searched" AND "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Python does not look for packages in ${folder}: to use the module, orvanta-dask and "
                 "orvanta-evaluate, add this line to your shell's profile:")
  message(NOTICE "export PYTHONPATH=\"${folder}\${PYTHONPATH:+:\$PYTHONPATH}\"")
endif()

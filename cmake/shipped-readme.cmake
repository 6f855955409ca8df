# cmake -DIN=README.md -DOUT=file "-DSHIPPED=LICENSE;..." -DSOURCE_ARCHIVE=name
#       -DPROGRAM=./dump_resources "-DMANUAL=man ./dump_resources.1"
#       -DGDB_SCRIPT=./dump-resources.py -P shipped-readme.cmake
# Writes the README as an archive ships it. Its quick start, which builds
# from the sources, becomes one that runs the PROGRAM that the archive holds
# and names its MANUAL, and points to the source archive for a build; the
# gdb command is sourced as the GDB_SCRIPT beside the program. Each
# link resolves there: a link to a file that the archive holds beside it
# (SHIPPED) or to a heading of the README stays, and a link to any other
# file of the tree becomes plain text that says where the file is, the
# source archive.
cmake_minimum_required(VERSION 3.20)
file(READ "${IN}" text)
set(where "in the source archive, ${SOURCE_ARCHIVE}")

string(FIND "${text}" "\n## Quick start\n" start)
if(start EQUAL -1)
  message(FATAL_ERROR "${IN} has no Quick start section")
endif()
string(SUBSTRING "${text}" ${start} -1 rest)
string(SUBSTRING "${rest}" 1 -1 rest)
string(FIND "${rest}" "\n## " length)
math(EXPR end "${start} + 1 + ${length}")
string(SUBSTRING "${text}" 0 ${start} before)
string(SUBSTRING "${text}" ${end} -1 after)
set(text "${before}
## Quick start

This archive holds the tool, ready to run, with its manual and the gdb
command beside it. Run it on a dump of the table, here `resources.bin`:

    ${PROGRAM} resources.bin

Its manual: `${MANUAL}`. To build the tool from source instead, take the
source archive, `${SOURCE_ARCHIVE}`: its README starts with how.
${after}")
# The package's path of the gdb command, where the archive has its own.
string(REPLACE "/usr/share/dump-resources/gdb/dump-resources.py" "${GDB_SCRIPT}" text "${text}")
string(REGEX MATCHALL "!?\\[[^]]*\\]\\([^)]*\\)" links "${text}")
list(REMOVE_DUPLICATES links)
foreach(link IN LISTS links)
  string(REGEX MATCH "^(!?)\\[([^]]*)\\]\\(([^)#]*)(#[^)]*)?\\)$" _ "${link}")
  set(image "${CMAKE_MATCH_1}")
  set(label "${CMAKE_MATCH_2}")
  set(path "${CMAKE_MATCH_3}")
  if(path STREQUAL "" OR path MATCHES "^[a-z][a-z0-9+.-]*:")
    continue()
  endif()
  if(path IN_LIST SHIPPED)
    continue()
  elseif(image)
    set(new "(${label}: the picture is `${path}`, ${where}.)")
  elseif(label STREQUAL path OR label STREQUAL "`${path}`")
    set(new "${label} (${where})")
  else()
    set(new "${label} (`${path}`, ${where})")
  endif()
  string(REPLACE "${link}" "${new}" text "${text}")
endforeach()
file(WRITE "${OUT}" "${text}")

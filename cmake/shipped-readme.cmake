# cmake -DIN=README.md -DOUT=file "-DSHIPPED=LICENSE;..." -DSOURCE_ARCHIVE=name -P shipped-readme.cmake
# Writes the README as an archive ships it, so that each of its links
# resolves there: a link to a file that the archive holds beside it
# (SHIPPED) or to a heading of the README stays, and a link to any other
# file of the tree becomes plain text that says where the file is, the
# source archive.
cmake_minimum_required(VERSION 3.20)
file(READ "${IN}" text)
set(where "in the source archive, ${SOURCE_ARCHIVE}")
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

# The table of host lanes: every configure preset of CMakePresets.json that
# is not hidden, with what its vendor field "dump-resources" says. Read with
# CMake's own JSON parser, so that the scripts that take their lanes from it
# need nothing that a build does not.
#
#   cmake -P cmake/lanes.cmake
#
# prints one line a lane, its fields separated by tabs:
#
#   name  packages  commands  probe  archive  toolchain  launcher  elf
#
# packages: the Debian packages the lane needs besides the build's, its own
#   then @GROUP for each group of .ci/packages that it names, space-separated
#   (the harness's debian_packages reads them);
# commands: what must be on PATH for it to run;
# probe: a shell command that prints why the lane cannot run here, or
#   nothing (run from the top of the tree);
# archive: the release file it makes (linux-ARCH, win64, html), or "-";
# toolchain: its toolchain file, relative to the tree, or "-";
# launcher: the command that runs its tool (an emulator), or "-";
# elf: the ELF class, byte order and machine of its tool, as readelf -h
#   names them, separated by ";", or "-".
cmake_minimum_required(VERSION 3.20)
get_filename_component(top ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
file(READ ${top}/CMakePresets.json presets)

# The string at the JSON path given, or "" where there is none.
function(json_get out)
  string(JSON value ERROR_VARIABLE error GET "${presets}" ${ARGN})
  if(error)
    set(value "")
  endif()
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# The array at the JSON path given, as a list.
function(json_list out)
  set(items "")
  string(JSON n ERROR_VARIABLE error LENGTH "${presets}" ${ARGN})
  if(NOT error AND n GREATER 0)
    math(EXPR last "${n} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${presets}" ${ARGN} ${i})
      list(APPEND items "${item}")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

set(rows "")
string(JSON count LENGTH "${presets}" configurePresets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  json_get(name configurePresets ${i} name)
  json_get(hidden configurePresets ${i} hidden)
  if(hidden)
    continue()
  endif()
  set(vendor configurePresets ${i} vendor dump-resources)
  json_list(packages ${vendor} packages)
  json_list(named ${vendor} groups)
  foreach(group IN LISTS named)
    list(APPEND packages "@${group}")
  endforeach()
  json_list(commands ${vendor} commands)
  json_get(probe ${vendor} probe)
  json_get(archive ${vendor} archive)
  json_get(toolchain configurePresets ${i} cacheVariables DUMP_RESOURCES_HOST_TOOLCHAIN)
  string(REPLACE "\${sourceDir}/" "" toolchain "${toolchain}")
  json_get(launcher configurePresets ${i} cacheVariables DUMP_RESOURCES_LAUNCHER)
  json_get(elf configurePresets ${i} cacheVariables DUMP_RESOURCES_EXPECT_ELF)
  set(row "${name}")
  foreach(field packages commands probe archive toolchain launcher elf)
    set(text "${${field}}")
    if(NOT field MATCHES "^(probe|elf)$")
      string(REPLACE ";" " " text "${text}")
    endif()
    if(text STREQUAL "")
      set(text -)
    endif()
    string(APPEND row "\t${text}")
  endforeach()
  string(APPEND rows "${row}\n")
endforeach()
# To standard output, as message() writes to standard error.
file(APPEND /dev/stdout "${rows}")

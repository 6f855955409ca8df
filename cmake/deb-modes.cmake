# Run by cpack -G DEB, before and after it builds the package, so that no
# mode in the package depends on the builder's umask.
#
# Before: CMake makes the staged directories with mkdir, which the umask
# masks (0700 under umask 077, which would make /usr/share/doc/dump-resources
# unreadable to all but root once installed): every staged directory is set
# to 0755.
# After: CPack gives the three members of the package's ar archive the modes
# of the files it wrote them from, which the umask decides: each member's
# mode field is set to 0644, as dpkg-deb writes it.

if(NOT DEFINED CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
  set(dirs "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
  foreach(path IN LISTS staged)
    if(IS_DIRECTORY "${path}" AND NOT IS_SYMLINK "${path}")
      list(APPEND dirs "${path}")
    endif()
  endforeach()
  file(CHMOD ${dirs} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  return()
endif()

# An ar archive is "!<arch>\n" and then, for each member, a 60-byte header
# of text fields (the mode, in octal, at bytes 40-47; the size, in decimal,
# at bytes 48-57) and the member, padded to an even length.
set(mode_field "${CPACK_TOPLEVEL_DIRECTORY}/ar-mode")
file(WRITE "${mode_field}" "100644  ")
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${deb}" end)
  set(at 8)
  while(at LESS end)
    file(READ "${deb}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${deb}: no ar member header at byte ${at}")
    endif()
    math(EXPR field "${at} + 40")
    execute_process(COMMAND dd "of=${deb}" bs=1 seek=${field} conv=notrunc status=none
                    INPUT_FILE "${mode_field}" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
file(REMOVE "${mode_field}")

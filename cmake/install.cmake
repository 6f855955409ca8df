# Install rules and packages.
#
# Linux and other Unix hosts: bin/dump_resources, its man page (also as
# dump-resources), and under
# share/doc/dump-resources the copyright and changelog in Debian's formats;
# the target deb makes a package of them that lintian accepts.
# Windows: the program, LICENSE, README.md and the manual as text, side by
# side, for a zip.
# A static build (DUMP_RESOURCES_STATIC), for a portable archive: the program,
# LICENSE, README.md and the man page as roff, side by side.

include(GNUInstallDirs)
set(doc ${PROJECT_BINARY_DIR}/doc)
configure_file(doc/dump_resources.1.in ${doc}/dump_resources.1 @ONLY)

# The archives' README: its links to files that an archive does not hold
# say where those are instead.
if(WIN32 OR DUMP_RESOURCES_STATIC)
  set(shipped LICENSE)
  if(WIN32)
    set(program dump_resources.exe)
    set(manual dump_resources.txt)
    set(gdb_script dump-resources.py)
  else()
    set(program ./dump_resources)
    set(manual "man ./dump_resources.1")
    set(gdb_script ./dump-resources.py)
  endif()
  add_custom_command(OUTPUT ${doc}/README.md
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${doc}/README.md
            "-DSHIPPED=${shipped}" -DSOURCE_ARCHIVE=dump_resources-${PROJECT_VERSION}.tar.gz
            -DPROGRAM=${program} "-DMANUAL=${manual}" -DGDB_SCRIPT=${gdb_script}
            -P ${PROJECT_SOURCE_DIR}/cmake/shipped-readme.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/shipped-readme.cmake VERBATIM)
  add_custom_target(readme ALL DEPENDS ${doc}/README.md)
endif()

if(WIN32)
  add_custom_command(OUTPUT ${doc}/dump_resources.txt
    COMMAND ${CMAKE_COMMAND} -DIN=${doc}/dump_resources.1 -DOUT=${doc}/dump_resources.txt
            -P ${PROJECT_SOURCE_DIR}/cmake/man2txt.cmake
    DEPENDS ${doc}/dump_resources.1 ${PROJECT_SOURCE_DIR}/cmake/man2txt.cmake VERBATIM)
  add_custom_target(docs ALL DEPENDS ${doc}/dump_resources.txt)
  set(bindir .)
  install(FILES LICENSE ${doc}/README.md ${doc}/dump_resources.txt DESTINATION .)
elseif(DUMP_RESOURCES_STATIC)
  set(bindir .)
  install(FILES LICENSE ${doc}/README.md ${doc}/dump_resources.1 DESTINATION .)
else()
  # The copyright file carries LICENSE's terms, in Debian's machine-readable
  # format: the permission text indented, blank lines as " .".
  file(READ LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${license}")
  set(COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
  string(REGEX REPLACE "^.*Copyright \\(c\\) [^\n]*\n\n" "" terms "${license}")
  string(STRIP "${terms}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " LICENSE_TERMS " ${terms}")
  configure_file(doc/copyright.in ${doc}/copyright @ONLY)
  configure_file(doc/changelog ${doc}/changelog COPYONLY)

  # gzip -n leaves out the name and time, so the package is reproducible.
  add_custom_command(OUTPUT ${doc}/dump_resources.1.gz ${doc}/changelog.gz
    COMMAND gzip -n -9 -k -f dump_resources.1 changelog
    WORKING_DIRECTORY ${doc}
    DEPENDS ${doc}/dump_resources.1 ${doc}/changelog VERBATIM)
  add_custom_target(docs ALL DEPENDS ${doc}/dump_resources.1.gz ${doc}/changelog.gz)
  set(bindir ${CMAKE_INSTALL_BINDIR})
  # The package, its documents and the gdb command are all dump-resources:
  # man finds the manual by that name too, through a link, which lintian
  # is told is no stray page (doc/lintian-overrides).
  file(CREATE_LINK dump_resources.1.gz ${doc}/dump-resources.1.gz SYMBOLIC)
  install(FILES ${doc}/dump_resources.1.gz ${doc}/dump-resources.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME dump-resources)
  install(FILES ${doc}/copyright ${doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/dump-resources)
  # Installed directories are made 0755 rather than 0777, both less the
  # umask.
  set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
      GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  # The Debian package, made as Debian's own tools make one, in debian/ of
  # the build tree: the install staged in debian/dump-resources, its
  # directories set 0755 whatever the umask (files get their modes from
  # install()); the libraries' versions from dpkg-shlibdeps; the control
  # file and its md5sums; packed by dpkg-deb as root's files, dated by
  # SOURCE_DATE_EPOCH when it is set.
  configure_file(doc/control.in debian/control @ONLY)
  configure_file(doc/changelog debian/changelog COPYONLY)
  set(stage debian/dump-resources)
  add_custom_target(deb
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
    COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${PROJECT_BINARY_DIR}/${stage}
            ${CMAKE_COMMAND} --install . --prefix /usr --strip
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/DEBIAN
    COMMAND dpkg-shlibdeps -e${stage}/usr/bin/dump_resources
    COMMAND sh -c "cd ${stage} && find usr -type f | LC_ALL=C sort | xargs md5sum >DEBIAN/md5sums"
    COMMAND dpkg-gencontrol -v${PROJECT_VERSION} -P${stage}
    COMMAND find ${stage} -type d -exec chmod 0755 {} +
    COMMAND chmod 0644 ${stage}/DEBIAN/control ${stage}/DEBIAN/md5sums
    COMMAND dpkg-deb --root-owner-group --build ${stage} .
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} VERBATIM)
  add_dependencies(deb dump_resources docs)
endif()
install(TARGETS dump_resources RUNTIME DESTINATION ${bindir})
# The gdb command: beside the tool in an archive, where it finds the tool;
# under share/ otherwise, where the user's gdb loads it (nothing loads it
# into every gdb session).
# The sourced file loads its package, dump_resources_gdb, from beside it.
if(bindir STREQUAL .)
  set(gdbdir .)
else()
  set(gdbdir ${CMAKE_INSTALL_DATAROOTDIR}/dump-resources/gdb)
endif()
install(FILES gdb/dump-resources.py DESTINATION ${gdbdir})
install(DIRECTORY gdb/dump_resources_gdb DESTINATION ${gdbdir} FILES_MATCHING PATTERN "*.py" PATTERN __pycache__ EXCLUDE)

if(NOT WIN32)
  # A stripped install (--strip, and so the package) also drops the .comment
  # and .note sections, which nothing reads at run time, as Debian's own
  # packaging does.
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${bindir}/dump_resources\"
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endif()

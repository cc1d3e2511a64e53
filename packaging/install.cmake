# Where an installation puts the programs of the project and their data: a
# program file looks for its data files beside itself, so each program lies
# in lib/korvo/ with the shipped rules, and bin/ holds a symbolic link to it.
include(GNUInstallDirs)
set(korvo_libdir lib/korvo)

# Gzips a text file for installation, as reproducibly as a distribution
# wants it: best compression, no name or time stamp in the header.
function(korvo_gzip src out)
  add_custom_command(
    OUTPUT ${out}
    COMMAND sh -c "gzip -9nc \"$0\" >\"$1\"" ${src} ${out}
    DEPENDS ${src}
    VERBATIM)
endfunction()

# Installs the program `target` of the project: its file in lib/korvo/, a
# symbolic link to it in bin/ and its manual page, `target`.1 in the top
# folder of the sources, gzipped in share/man/man1/.
function(korvo_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${korvo_libdir})
  file(RELATIVE_PATH to ${CMAKE_INSTALL_FULL_BINDIR}
       ${CMAKE_INSTALL_PREFIX}/${korvo_libdir}/${target})
  set(link ${CMAKE_BINARY_DIR}/bin-links/${target})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bin-links)
  file(CREATE_LINK ${to} ${link} SYMBOLIC)
  install(FILES ${link} DESTINATION ${CMAKE_INSTALL_BINDIR})
  set(man ${CMAKE_BINARY_DIR}/man/${target}.1.gz)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man)
  korvo_gzip(${CMAKE_SOURCE_DIR}/${target}.1 ${man})
  add_custom_target(${target}_man ALL DEPENDS ${man})
  install(FILES ${man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

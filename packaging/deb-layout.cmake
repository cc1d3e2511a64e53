# Run by CPack on the staged installation before it makes the Debian
# package: the rules become the administrator's configuration, a conffile
# in /etc/korvo. The maintainer scripts link /usr/lib/korvo/fileid.dat to
# it (a link in the package would make CPack count the size of the build
# machine's own /etc/korvo/fileid.dat, where there is one) and build the
# index beside the link, where korvo and korvo-rules look for it, from the
# rules as they stand on the machine; the package holds no index. Only the
# package carries the lintian overrides.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(lib ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KORVO_LIBDIR})
# CPack finds the programs with file and their libraries' packages with
# dpkg-shlibdeps; without either it makes a package without Depends, which
# dpkg installs and whose korvo-open then fails to load GLib.
if(EXISTS ${lib}/korvo-open)
  # A program is one that may be run, as CPack's own search takes it.
  cmake_policy(SET CMP0109 NEW)
  foreach(tool file:file dpkg-shlibdeps:dpkg-dev)
    string(REPLACE ":" ";" tool ${tool})
    list(GET tool 0 prog)
    list(GET tool 1 pkg)
    find_program(korvo_${prog} ${prog} NO_CACHE)
    if(NOT korvo_${prog})
      message(FATAL_ERROR "korvo-open links shared libraries: the package's "
              "Depends need ${prog} (package ${pkg}), which is not installed")
    endif()
  endforeach()
endif()
file(MAKE_DIRECTORY ${root}/etc/korvo)
file(RENAME ${lib}/fileid.dat ${root}/etc/korvo/fileid.dat)
file(REMOVE ${lib}/fileid.idx)
set(overrides ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_KORVO_PACKAGING}/lintian-overrides ${overrides}/korvo)

# Run by CPack on the staged installation before it makes the Debian
# package: the rules become the administrator's configuration, a conffile
# in /etc/korvo, and /usr/lib/korvo/fileid.dat a link to it. korvo and
# korvo-rules take the directory of the link for the index, so the index
# stays in /usr/lib/korvo; the maintainer scripts build it on the machine,
# from the rules as they stand there, and the package holds none. Only the
# package carries the lintian overrides.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()
set(root ${CPACK_TEMPORARY_DIRECTORY})
set(lib ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_KORVO_LIBDIR})
file(MAKE_DIRECTORY ${root}/etc/korvo)
file(RENAME ${lib}/fileid.dat ${root}/etc/korvo/fileid.dat)
file(CREATE_LINK /etc/korvo/fileid.dat ${lib}/fileid.dat SYMBOLIC)
file(REMOVE ${lib}/fileid.idx)
set(overrides ${root}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_KORVO_PACKAGING}/lintian-overrides ${overrides}/korvo)

# The installation's shared files and the Debian package made of it.

# The shipped rules and their index, beside the programs that read them.
install(FILES ${CMAKE_BINARY_DIR}/fileid.dat ${CMAKE_BINARY_DIR}/fileid.idx
        DESTINATION ${korvo_libdir})

set(korvo_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvo)
set(korvo_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
korvo_gzip(${CMAKE_CURRENT_LIST_DIR}/changelog ${korvo_changelog})
add_custom_target(korvo_changelog ALL DEPENDS ${korvo_changelog})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${korvo_changelog}
        DESTINATION ${korvo_docdir})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
        RENAME korvo)

set(KORVO_MAINTAINER "KORVO developers <korvo-devel@lists.korvo.example.org>"
    CACHE STRING "The maintainer named in the Debian package")
set(CPACK_PACKAGE_CONTACT ${KORVO_MAINTAINER})
# The extended description; the summary, the project's description, is its
# first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"korvo recognises the type of a file by signature bytes at fixed offsets
and runs the command that its rule file gives for that type, with the
file's name and an optional second argument in the command's arguments.
The command's exit status becomes korvo's.
.
The shipped rules know over 200 formats: archives and compressed data,
disk and file-system images, images, audio and video, documents and keys,
fonts, development files and databases. A user keeps rules of their own in
a directory of theirs, beside a symbolic link named korvo to the installed
program.
.
The companion program korvo-rules shows what the rules do: it checks the
rule file for rules that never fire or do not mean what they seem, tells
which rule a file meets and the command that would run, and rebuilds the
index after an edit.
.
The companion program korvo-open, which the shipped rules run for images,
audio, video and documents, opens a file with the application that the
desktop's settings make the default for its MIME type, whatever the
file's name says.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# korvo and korvo-rules are linked statically and need no shared library;
# korvo-open's (GLib's GIO) are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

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
# What a program links is found by dpkg-shlibdeps (the statically linked
# ones link nothing); the last rule runs file on any other file; the other
# rules run the programs of the packages that rule-packages names, and all
# but the essential ones are suggested.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# korvo-open with GIO linked in links no GLib, but GIO's launch still runs
# GLib's launch helper, gio-launch-desktop, which dpkg-shlibdeps cannot
# see: the package that holds it is a dependency (it recommends the MIME
# database too, as before).
if(korvo_gio_static)
  pkg_get_variable(korvo_glib_libdir gio-2.0 libdir)
  execute_process(
    COMMAND dpkg-query -S ${korvo_glib_libdir}/glib-2.0/gio-launch-desktop
    OUTPUT_VARIABLE korvo_launcher_pkg RESULT_VARIABLE korvo_launcher_found
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(korvo_launcher_found EQUAL 0)
    string(REGEX REPLACE "[:,].*" "" CPACK_DEBIAN_PACKAGE_DEPENDS
           "${korvo_launcher_pkg}")
  else()
    message(STATUS "No package holds GIO's gio-launch-desktop: the Debian package will not depend on it")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS file)
execute_process(
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/rule-packages.sh suggests
  OUTPUT_VARIABLE korvo_suggests OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" korvo_suggests "${korvo_suggests}")
list(REMOVE_ITEM korvo_suggests ${CPACK_DEBIAN_PACKAGE_RECOMMENDS})
list(JOIN korvo_suggests ", " CPACK_DEBIAN_PACKAGE_SUGGESTS)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/rule-packages
             ${CMAKE_CURRENT_LIST_DIR}/rule-packages.sh)
# The Debian layout of the rules (deb-layout.cmake) and the maintainer
# scripts that build, and take away, their index.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-layout.cmake)
set(CPACK_KORVO_PACKAGING ${CMAKE_CURRENT_LIST_DIR})
set(CPACK_KORVO_LIBDIR ${korvo_libdir})
set(korvo_debian ${CMAKE_CURRENT_LIST_DIR}/debian)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${korvo_debian}/conffiles
    ${korvo_debian}/postinst ${korvo_debian}/prerm ${korvo_debian}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)

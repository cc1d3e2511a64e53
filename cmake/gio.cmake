# How korvo-open links GIO: the target korvo_gio, for korvo-open to link.
#
# Linked into the program, GLib, GObject, GModule and GIO (and libffi,
# GObject's own) cost a run no loading of shared libraries and no dynamic
# linking of their symbols, most of what korvo-open's start-up cost. The
# libraries below them that GIO calls are linked in too where their static
# libraries are there (libpcre2, libselinux); libmount, which Debian ships
# no static library of, is left out with the libblkid that it brings:
# korvo-open answers GIO's few calls of it itself
# (plat/posix/no_mounts.cpp). Shared stay zlib, which a distribution does
# not want copied into a program, and the C library, whose name service a
# static one cannot use. A distribution that wants GLib shared, or one
# without its static libraries, gets the shared link: KORVO_GIO_STATIC=OFF,
# or by itself.
option(KORVO_GIO_STATIC
       "Link GLib and GIO into korvo-open (shared where their static libraries are missing)"
       ON)

# The libraries of GLib's own, linked in when every one is there.
set(korvo_gio_own gio-2.0 gobject-2.0 gmodule-2.0 glib-2.0 ffi)
# The system's libraries below them, linked in where their static library
# is there, shared otherwise.
set(korvo_gio_below pcre2-8 selinux sepol)
# libmount and libblkid, which only libmount calls: left out of the
# program's link, whose own stand-in answers GIO's calls of libmount.
set(korvo_gio_mounts mount blkid)

# Sets `out` to the static link of GIO that pkg-config gives: GLib's own
# archives and those of the libraries below them in a group (pkg-config's
# order does not suit a static link), then the rest, shared where the
# linker needs them at all; empty when an archive of GLib's own is missing.
# With `mounts` false, libmount and libblkid are left out. Sets `out`_in to
# the libraries below GLib that are linked in.
function(korvo_gio_static_link out mounts)
  set(archives)
  set(shared)
  set(linked_in)
  foreach(name IN LISTS GIO_STATIC_LIBRARIES)
    if(NOT mounts AND name IN_LIST korvo_gio_mounts)
      continue()
    endif()
    set(archive)
    if(name IN_LIST korvo_gio_own OR name IN_LIST korvo_gio_below)
      find_library(archive NAMES lib${name}.a
                   HINTS ${GIO_STATIC_LIBRARY_DIRS} NO_CACHE)
    endif()
    if(archive)
      list(APPEND archives ${archive})
      if(name IN_LIST korvo_gio_below)
        list(APPEND linked_in ${name})
      endif()
    elseif(name IN_LIST korvo_gio_own)
      set(${out} "" PARENT_SCOPE)
      return()
    else()
      list(APPEND shared ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  list(REMOVE_DUPLICATES shared)
  list(REMOVE_DUPLICATES linked_in)
  set(${out}_in "${linked_in}" PARENT_SCOPE)
  list(JOIN archives "," group)
  set(${out} "$<LINK_GROUP:RESCAN,${group}>;-Wl,--as-needed;${shared};${GIO_STATIC_LDFLAGS_OTHER}"
      PARENT_SCOPE)
endfunction()

# Whether a program that asks GIO for desktop applications links with
# `libs`, in `var`.
function(korvo_gio_links var libs)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_LIBRARIES ${libs})
  check_cxx_source_compiles(
    "#include <gio/gdesktopappinfo.h>
     int main() { return g_desktop_app_info_new(\"\") == nullptr; }"
    ${var})
endfunction()

set(korvo_gio_static FALSE)
set(korvo_gio_no_mounts FALSE)
# The libraries that korvo-open does not load: linked in, or left out.
set(korvo_gio_unloaded)
if(KORVO_GIO_STATIC)
  korvo_gio_static_link(korvo_gio_libs TRUE)
  if(korvo_gio_libs)
    add_library(korvo_gio_archives INTERFACE IMPORTED)
    set_target_properties(korvo_gio_archives PROPERTIES
      INTERFACE_INCLUDE_DIRECTORIES "${GIO_INCLUDE_DIRS}"
      INTERFACE_COMPILE_OPTIONS "${GIO_CFLAGS_OTHER}"
      INTERFACE_LINK_LIBRARIES "${korvo_gio_libs}")
    korvo_gio_links(korvo_gio_links_static korvo_gio_archives)
  endif()
  if(korvo_gio_links_static)
    set(korvo_gio_static TRUE)
    set(korvo_gio_unloaded ${korvo_gio_own} ${korvo_gio_libs_in})
    # Where GIO calls libmount, korvo-open's stand-in takes its place.
    if("mount" IN_LIST GIO_STATIC_LIBRARIES)
      set(korvo_gio_no_mounts TRUE)
      list(APPEND korvo_gio_unloaded ${korvo_gio_mounts})
      korvo_gio_static_link(korvo_gio_libs FALSE)
      set_target_properties(korvo_gio_archives PROPERTIES
        INTERFACE_LINK_LIBRARIES "${korvo_gio_libs}")
    endif()
  else()
    message(STATUS "No static GLib and GIO (libglib2.0-dev's archives) for this target: korvo-open links them shared")
  endif()
endif()
if(korvo_gio_static)
  add_library(korvo_gio INTERFACE)
  target_link_libraries(korvo_gio INTERFACE korvo_gio_archives)
  target_compile_definitions(korvo_gio INTERFACE KORVO_GIO_STATIC)
else()
  korvo_gio_links(korvo_gio_links_shared PkgConfig::GIO)
  if(korvo_gio_links_shared)
    add_library(korvo_gio INTERFACE)
    target_link_libraries(korvo_gio INTERFACE PkgConfig::GIO)
  endif()
endif()

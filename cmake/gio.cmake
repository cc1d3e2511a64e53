# How korvo-open links GIO: the target korvo_gio, for korvo-open to link.
#
# Linked into the program, GLib, GObject, GModule and GIO (and libffi,
# GObject's own) cost a run no loading of shared libraries and no dynamic
# linking of their symbols, most of what korvo-open's start-up cost. The
# system's libraries below them stay shared: libmount, which Debian ships
# no static library of, the ones that it brings itself (libselinux,
# libpcre2), zlib, which a distribution does not want copied into a
# program, and the C library, whose name service a static one cannot use.
# A distribution that wants GLib shared, or one without its static
# libraries, gets the shared link: KORVO_GIO_STATIC=OFF, or by itself.
option(KORVO_GIO_STATIC
       "Link GLib and GIO into korvo-open (shared where their static libraries are missing)"
       ON)

# The libraries of GLib's own, linked in when every one is there.
set(korvo_gio_own gio-2.0 gobject-2.0 gmodule-2.0 glib-2.0 ffi)

# Sets `out` to the static link of GIO that pkg-config gives: GLib's own
# archives in a group (pkg-config's order does not suit a static link),
# then the rest, shared where the linker needs them at all; empty when an
# archive is missing.
function(korvo_gio_static_link out)
  set(archives)
  set(shared)
  foreach(name IN LISTS GIO_STATIC_LIBRARIES)
    if(name IN_LIST korvo_gio_own)
      find_library(korvo_archive_${name} NAMES lib${name}.a
                   HINTS ${GIO_STATIC_LIBRARY_DIRS} NO_CACHE)
      if(NOT korvo_archive_${name})
        set(${out} "" PARENT_SCOPE)
        return()
      endif()
      list(APPEND archives ${korvo_archive_${name}})
    else()
      list(APPEND shared ${name})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES archives)
  list(REMOVE_DUPLICATES shared)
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
if(KORVO_GIO_STATIC)
  korvo_gio_static_link(korvo_gio_libs)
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

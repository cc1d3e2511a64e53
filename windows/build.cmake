# The Windows build (included by the top-level CMakeLists.txt): the UTF-16
# side of the platform layer and its program search, the Windows rules and
# their index beside korvo.exe, the ZIP package and the tests, which run
# under Wine when cross-built.
target_sources(korvo_core PRIVATE plat/win32/ansi.cpp plat/win32/search.cpp
               plat/win32/wide.cpp)
# Nothing but the system's own DLLs: the C++ and GCC run-times and the
# thread library go inside korvo.exe.
# No link time in the headers either: the same sources give the same file.
# korvo-open.exe asks the registry for the class of a MIME type and has the
# shell open the file with it, and urlmon for the type of a file's bytes:
# shell32, ole32, advapi32 and urlmon are Windows' own.
add_executable(korvo-open opener/main.cpp opener/narrow.cpp
               plat/win32/desktop.cpp plat/win32/mimedb.cpp)
target_link_libraries(korvo-open PRIVATE korvo_core shell32 ole32 advapi32
                      urlmon)
target_compile_definitions(korvo-open PRIVATE
  KORVO_VERSION="${PROJECT_VERSION}")
foreach(prog korvo korvo-rules korvo-open)
  target_link_options(${prog} PRIVATE -static -Wl,--no-insert-timestamp)
endforeach()

# Text files in the package have Windows line ends; the rule file is read
# either way, and its positions count the CRs.
function(korvo_crlf from to)
  file(READ ${from} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${to}.tmp "${text}")
  configure_file(${to}.tmp ${to} COPYONLY)
  file(REMOVE ${to}.tmp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
endfunction()
korvo_crlf(${CMAKE_SOURCE_DIR}/windows/fileid.dat ${CMAKE_BINARY_DIR}/fileid.dat)
korvo_crlf(${CMAKE_SOURCE_DIR}/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt)

# No index is shipped: one built here would hold the stamp of this build's
# rule file, which no unpacked copy is, and would make each package differ.
# korvo builds it beside the rules on its first run.

# Cross-built without an emulator, nothing here can run korvo.exe: the
# programs and the ZIP are built, the tests are not.
set(korvo_win_runs ON)
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(korvo_win_runs OFF)
  message(STATUS "No wine (package wine) to run korvo.exe: the tests are "
          "not built")
endif()

# One directory, as it is unpacked: the program and its data side by side.
install(TARGETS korvo korvo-rules korvo-open RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/fileid.dat ${CMAKE_BINARY_DIR}/README.txt
        DESTINATION .)
set(CPACK_GENERATOR ZIP)
# The programs stripped, the members in order (zip.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/windows/zip.cmake)
set(CPACK_KORVO_STRIP ${CMAKE_STRIP})
set(CPACK_SYSTEM_NAME win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

# The tests run korvo.exe too, and build GoogleTest from its sources.
include(CTest)
set(korvo_gtest_dir ${KORVO_GTEST_SRC})
if(NOT korvo_gtest_dir)
  set(korvo_gtest_dir /usr/src/googletest)
endif()
if(BUILD_TESTING AND korvo_win_runs)
  if(EXISTS ${korvo_gtest_dir}/CMakeLists.txt)
    include(${CMAKE_SOURCE_DIR}/tests/win/tests.cmake)
    include(${CMAKE_SOURCE_DIR}/tests/win/open.cmake)
  else()
    message(STATUS "No GoogleTest sources in ${korvo_gtest_dir} (package "
            "googletest): the tests are not built")
  endif()
endif()

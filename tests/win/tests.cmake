# The tests of the Windows build: those of tests/tests.cmake that run on
# both systems and Windows' own, with GoogleTest built from its sources by
# the same compiler.
# No GoogleTest is installed for the target: its sources are built here,
# those that Debian ships unless KORVO_GTEST_SRC names others.
set(korvo_gtest_src ${KORVO_GTEST_SRC})
if(NOT korvo_gtest_src)
  set(korvo_gtest_src /usr/src/googletest)
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${korvo_gtest_src} ${CMAKE_BINARY_DIR}/googletest
                 EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest is not held to our warnings.
set_target_properties(gtest gtest_main PROPERTIES COMPILE_OPTIONS ""
                      COMPILE_WARNING_AS_ERROR OFF)

# The recorder: wmain takes its arguments as the C runtime splits them.
add_executable(argv_dump tests/win/argv_dump.cpp)
target_link_options(argv_dump PRIVATE -municode -static)

# The shared list, with the fixture and the tests of Windows' own.
include(${CMAKE_SOURCE_DIR}/tests/tests.cmake)
add_executable(korvo_tests ${korvo_test_srcs}
  tests/win/fixture.cpp
  tests/win/memfile.cpp
  tests/win/win_test.cpp
)
target_link_libraries(korvo_tests PRIVATE korvo_core korvo_rules_core
                      gtest_main)
target_link_options(korvo_tests PRIVATE -static)
target_compile_options(korvo_tests PRIVATE -Wno-missing-field-initializers)
# The unit tests read bytes in memory through fmemopen.
set_source_files_properties(launch/act_test.cpp match/scan_test.cpp
  PROPERTIES COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/tests/win/memfile.h")
set_source_files_properties(tests/cli_test.cpp
  PROPERTIES COMPILE_OPTIONS "-include;${CMAKE_SOURCE_DIR}/tests/win/posix_shim.h")
# Under Wine the host's files are on drive Z:.
if(CMAKE_CROSSCOMPILING)
  set(korvo_drive Z:)
endif()
target_compile_definitions(korvo_tests PRIVATE
  KORVO_BIN="${korvo_drive}$<TARGET_FILE:korvo>"
  KORVO_RULES_BIN="${korvo_drive}$<TARGET_FILE:korvo-rules>"
  ARGV_DUMP_BIN="${korvo_drive}$<TARGET_FILE:argv_dump>")
add_dependencies(korvo_tests korvo korvo-rules argv_dump)
include(GoogleTest)
gtest_discover_tests(korvo_tests DISCOVERY_TIMEOUT 120)
# The same table of names under another ANSI code page: Wine takes it from
# the locale it is started in.
add_test(NAME WinPlace.BestFitRefusedIn932
         COMMAND korvo_tests --gtest_filter=WinPlace.BestFitRefused)
set_tests_properties(WinPlace.BestFitRefusedIn932 PROPERTIES
                     ENVIRONMENT "LC_ALL=ja_JP.UTF-8;KORVO_TEST_ACP=932")

# Ctrl+C reaches only a program on a console: run on the host, on a
# terminal of its own.
find_program(korvo_script script)
if(CMAKE_CROSSCOMPILING_EMULATOR AND korvo_script)
  add_test(NAME CtrlC.LeftToTheCommand
           COMMAND bash ${CMAKE_SOURCE_DIR}/tests/win/ctrl_c.sh
                   $<TARGET_FILE:korvo> $<TARGET_FILE:argv_dump>)
endif()

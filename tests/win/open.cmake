# The tests of korvo-open.exe, in the Windows test program: the registry
# keys they write stand for an association that Windows made.
target_sources(korvo_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/win/open_test.cpp)
target_compile_definitions(korvo_tests PRIVATE
  KORVO_OPEN_BIN="${korvo_drive}$<TARGET_FILE:korvo-open>"
  KORVO_WIN_RULES="${korvo_drive}${CMAKE_BINARY_DIR}/fileid.dat")
add_dependencies(korvo_tests korvo-open)

# The same commit gives the same programs and packages, byte for byte,
# wherever and whenever it is built: the programs hold no path of the build
# machine, and the packages' times are those of the last commit
# (SOURCE_DATE_EPOCH, unless the environment sets it at configure time or
# when CPack runs).
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  # The build folder after the sources: it is often inside them, and the
  # later map is the one taken.
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=
                      -ffile-prefix-map=${CMAKE_BINARY_DIR}/=)
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CPACK_KORVO_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    OUTPUT_VARIABLE CPACK_KORVO_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE korvo_git ERROR_QUIET)
  if(NOT korvo_git EQUAL 0)
    message(STATUS "No git history: the packages take the time they are made")
    set(CPACK_KORVO_EPOCH "")
  endif()
endif()
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-epoch.cmake)

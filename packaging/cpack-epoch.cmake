# Read by CPack before it makes a package: the time of every member is the
# one configured (reproducible.cmake), unless SOURCE_DATE_EPOCH says another;
# without one, the last commit's, where git has come since the build was
# configured; with none of these, the package holds the time it is made,
# and CPack says so.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND CPACK_KORVO_EPOCH STREQUAL "")
  execute_process(
    COMMAND git log -1 --format=%ct
    WORKING_DIRECTORY ${CPACK_KORVO_SOURCE}
    OUTPUT_VARIABLE CPACK_KORVO_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE korvo_git ERROR_QUIET)
  if(NOT korvo_git EQUAL 0)
    set(CPACK_KORVO_EPOCH "")
  endif()
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CPACK_KORVO_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KORVO_EPOCH})
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(STATUS "No SOURCE_DATE_EPOCH and no git history: this package "
          "holds the time it is made and is not reproducible")
endif()

# Read by CPack before it makes a package: the time of every member is the
# one configured (reproducible.cmake), unless SOURCE_DATE_EPOCH says another;
# with neither, the package holds the time it is made, and CPack says so.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CPACK_KORVO_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KORVO_EPOCH})
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(STATUS "No SOURCE_DATE_EPOCH and no git time: this package holds "
          "the time it is made and is not reproducible")
endif()

# Read by CPack before it makes a package: the time of every member is the
# one configured (reproducible.cmake), unless SOURCE_DATE_EPOCH says another.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT CPACK_KORVO_EPOCH STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${CPACK_KORVO_EPOCH})
endif()

# Run by CPack on the ZIP it has made, to make it anew from the same files:
# - the programs as users run them, without the debugging sections (a tenth
#   of the size), and with no time in their headers: strip keeps the one
#   that the link left out (-p), where it would write one of its own;
# - the members in the order of their names, not of the folder's listing.
# CMake's archive writer gives every member the time of SOURCE_DATE_EPOCH,
# which the packaging sets (reproducible.cmake): the same commit gives the
# same ZIP wherever it is packed.
if(NOT CPACK_GENERATOR STREQUAL "ZIP")
  return()
endif()
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_DIRECTORY}/*.exe)
foreach(exe IN LISTS programs)
  execute_process(COMMAND ${CPACK_KORVO_STRIP} -p ${exe}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
get_filename_component(parent ${CPACK_TEMPORARY_DIRECTORY} DIRECTORY)
file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${parent}
     ${CPACK_TEMPORARY_DIRECTORY}/*)
list(SORT members)
foreach(zip IN LISTS CPACK_PACKAGE_FILES)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip -- ${members}
    WORKING_DIRECTORY ${parent}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()

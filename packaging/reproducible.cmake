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

# Without a time, each package holds the time it is made: configure says
# so, and so does CPack, unless SOURCE_DATE_EPOCH is set when it runs.
set(CPACK_KORVO_EPOCH "")
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(CPACK_KORVO_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
else()
  find_program(korvo_git_exe git)
  if(korvo_git_exe)
    execute_process(
      COMMAND ${korvo_git_exe} log -1 --format=%ct
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE korvo_git_time OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE korvo_git ERROR_QUIET)
    if(korvo_git EQUAL 0)
      set(CPACK_KORVO_EPOCH "${korvo_git_time}")
    else()
      message(STATUS "No git history in ${CMAKE_SOURCE_DIR}: the packages "
              "are not reproducible (each holds the time it is made); set "
              "SOURCE_DATE_EPOCH to make them so")
    endif()
  else()
    message(STATUS "No git (package git) to read the last commit's time: the "
            "packages are not reproducible (each holds the time it is made) "
            "unless git is installed before cpack runs or SOURCE_DATE_EPOCH "
            "is set")
  endif()
endif()
set(CPACK_KORVO_SOURCE ${CMAKE_SOURCE_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-epoch.cmake)

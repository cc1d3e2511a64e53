# Runs korvo.exe once without a file: it builds the index beside itself,
# then ends with its usage message. Its output is shown only when no index
# came of it. Output goes to a file, not a pipe: a Wine server started by
# the run would hold a pipe open after the run has ended.
file(REMOVE ${idx})
execute_process(COMMAND ${emu} ${exe}
                OUTPUT_FILE ${idx}.log ERROR_FILE ${idx}.log)
file(READ ${idx}.log out)
file(REMOVE ${idx}.log)
if(NOT EXISTS ${idx})
  message(FATAL_ERROR "${exe} built no index:\n${out}")
endif()

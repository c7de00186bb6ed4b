# Runs the program (under EMULATOR, when given) under strace and fails
# when it opened the host's /dev/mem or a frame-buffer device.
separate_arguments(emulator UNIX_COMMAND "${EMULATOR}")
execute_process(COMMAND "${STRACE}" -f -e trace=open,openat -o "${LOG}" ${emulator} "${PROGRAM}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} under strace ended with ${rc}\n${out}\n${err}")
endif()
file(READ "${LOG}" log)
if(NOT log MATCHES "open")
  message(FATAL_ERROR "strace recorded no open at all: ${LOG}")
endif()
if(log MATCHES "\"/dev/(mem\"|fb)")
  message(FATAL_ERROR "the host's /dev/${CMAKE_MATCH_1} was opened; see ${LOG}")
endif()

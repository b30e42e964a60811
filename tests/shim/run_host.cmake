# Runs one shim test host and compares its whole standard output with
# EXPECTED ('|' ends each line) and its exit code with 0.
# [-DEMULATOR=runner] -DHOST=program [-DHOST_ARG=argument] -DEXPECTED=lines
execute_process(COMMAND ${EMULATOR} ${HOST} ${HOST_ARG}
                OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE result
                TIMEOUT 60)
string(REPLACE "|" "\n" expected "${EXPECTED}")
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "host ended with '${result}'\noutput:\n${output}\nerrors:\n${errors}")
endif()
if(NOT output STREQUAL expected)
  message(FATAL_ERROR "expected:\n${expected}\ngot:\n${output}\nerrors:\n${errors}")
endif()

# Checks that a shared library defines exactly the dynamic symbols EXPECTED.
# -DNM=nm -DLIBRARY=file -DEXPECTED=name;name...
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE output RESULT_VARIABLE result TIMEOUT 60)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${NM} ended with '${result}'")
endif()
string(REGEX MATCHALL "[^ \n]+\n" names "${output}")
list(TRANSFORM names STRIP)
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "expected exports: ${expected}\ngot:\n${output}")
endif()

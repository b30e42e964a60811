# Checks that a Windows library (PE image) exports exactly the names EXPECTED,
# as its export table lists them.
# -DOBJDUMP=objdump -DLIBRARY=file -DEXPECTED=name;name...
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY}
                OUTPUT_VARIABLE output RESULT_VARIABLE result TIMEOUT 60)
if(NOT result STREQUAL "0")
  message(FATAL_ERROR "${OBJDUMP} ended with '${result}'")
endif()
# The names follow the table's heading, one "[ n] name" line each.
string(FIND "${output}" "[Ordinal/Name Pointer] Table" at)
set(names "")
if(at GREATER -1)
  string(SUBSTRING "${output}" ${at} -1 table)
  string(REGEX MATCHALL "\n[ \t]+\\[ *[0-9]+\\] [^\n]+" lines "${table}")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".*\\] " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
endif()
list(SORT names)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "expected exports: ${expected}\ngot: ${names}\n${output}")
endif()

# cmake -DMODULE=<file> -DEXPECTED=<symbol> -P check_exports.cmake
# Fails unless the module's dynamic symbol table defines exactly EXPECTED.
execute_process(COMMAND nm -D --defined-only ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${MODULE}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${listing}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] +" "" name "${line}")
  list(APPEND names ${name})
endforeach()
if(NOT names STREQUAL EXPECTED)
  message(FATAL_ERROR "exported: '${names}', expected only '${EXPECTED}'")
endif()

# Runs one command of a host tool and checks its exit status, standard
# output and standard error separately (a shell pipeline would merge or lose
# them). Arguments, each list joined with "|" ("<empty>" for an empty one):
#   CMD        the tool and its arguments
#   EMULATOR   the cross build's emulator command (may be empty)
#   EXIT       the expected exit status
#   STDOUT, STDERR          regular expressions the streams must match
#   NOT_STDOUT, NOT_STDERR  regular expressions they must not match
#   ENV        NAME=VALUE settings for the command
#   ABSENT     a file that must not exist afterwards
set(words)
if(ENV)
  string(APPEND words "${CMAKE_COMMAND}|-E|env|${ENV}|")
endif()
if(EMULATOR)
  string(APPEND words "${EMULATOR}|")
endif()
string(APPEND words "${CMD}")
# Each word quoted, so that empty arguments survive.
string(REPLACE "\\" "\\\\" words "${words}")
string(REPLACE "\"" "\\\"" words "${words}")
string(REPLACE "$" "\\$" words "${words}")
string(REPLACE ";" "\\;" words "${words}")
string(REPLACE "|" "\" \"" words "${words}")
string(REPLACE "\"<empty>\"" "\"\"" words "\"${words}\"")
if(ABSENT)
  file(REMOVE "${ABSENT}")
endif()
cmake_language(EVAL CODE "execute_process(COMMAND ${words}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)")
set(problems)
if(NOT "${status}" STREQUAL "${EXIT}")
  list(APPEND problems "exit status ${status}, expected ${EXIT}")
endif()
if(DEFINED STDOUT AND NOT out MATCHES "${STDOUT}")
  list(APPEND problems "standard output does not match: ${STDOUT}")
endif()
if(DEFINED STDERR AND NOT err MATCHES "${STDERR}")
  list(APPEND problems "standard error does not match: ${STDERR}")
endif()
if(DEFINED NOT_STDOUT AND out MATCHES "${NOT_STDOUT}")
  list(APPEND problems "standard output matches: ${NOT_STDOUT}")
endif()
if(DEFINED NOT_STDERR AND err MATCHES "${NOT_STDERR}")
  list(APPEND problems "standard error matches: ${NOT_STDERR}")
endif()
if(ABSENT AND EXISTS "${ABSENT}")
  list(APPEND problems "${ABSENT} was created")
endif()
if(problems)
  string(REPLACE ";" "\n  " problems "${problems}")
  message(FATAL_ERROR "${CMD}\n  ${problems}\n--- standard output:\n${out}\n--- standard error:\n${err}")
endif()

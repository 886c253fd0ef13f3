# Registers a GoogleTest executable with CTest as one test per suite instead of one per case:
# under ASan the start of a process that loads the whole library costs more than most cases.
# The cases are listed when CTest runs (like a pre-test discovery), so adding a case needs no
# re-configure. Suites or single cases named in the ISOLATED file keep a process per case.
#
#   mervo_add_gtest_suites(<target> ISOLATED <file> [PREFIX p] [LABELS ...] [ENVIRONMENT ...]
#                          [SUITE_TIMEOUT s] [CASE_TIMEOUT s] [LIST_TIMEOUT s])
#
# The tests are named "<prefix>Suite.*" and "<prefix>Suite.Case"; the prefix (by default
# "<target>:") keeps suites of one name in two executables apart.

set(MERVO_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites_discover.cmake)

function(mervo_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ISOLATED;PREFIX;SUITE_TIMEOUT;CASE_TIMEOUT;LIST_TIMEOUT"
                        "LABELS;ENVIRONMENT")
  foreach(setting SUITE_TIMEOUT=300 CASE_TIMEOUT=120 LIST_TIMEOUT=60)
    string(REPLACE "=" ";" kv ${setting})
    list(GET kv 0 key)
    list(GET kv 1 default)
    if(NOT arg_${key})
      set(arg_${key} ${default})
    endif()
  endforeach()
  if(NOT DEFINED arg_PREFIX)
    set(arg_PREFIX "${target}:")
  endif()
  set(prefix ${CMAKE_CURRENT_BINARY_DIR}/${target})
  # One bracket argument per entry: a single one holding the whole list would reach the
  # script as one entry with escaped semicolons, and CTest would set one variable.
  set(environment "")
  foreach(entry IN LISTS arg_ENVIRONMENT)
    string(APPEND environment " [==[${entry}]==]")
  endforeach()
  # The listing of the cases is cached beside the executable and redone when it is rebuilt.
  file(GENERATE OUTPUT ${prefix}_suites_include.cmake CONTENT
"include([==[${MERVO_GTEST_SUITES_SCRIPT}]==])
mervo_gtest_suites_write(
  TARGET [==[${target}]==]
  EXECUTABLE [==[$<TARGET_FILE:${target}>]==]
  TESTS_FILE [==[${prefix}_suites_tests.cmake]==]
  ISOLATED [==[${arg_ISOLATED}]==]
  PREFIX [==[${arg_PREFIX}]==]
  CMAKE [==[${CMAKE_COMMAND}]==]
  SUITE_TIMEOUT ${arg_SUITE_TIMEOUT}
  CASE_TIMEOUT ${arg_CASE_TIMEOUT}
  LIST_TIMEOUT ${arg_LIST_TIMEOUT}
  LABELS [==[${arg_LABELS}]==]
  ENVIRONMENT${environment})
include([==[${prefix}_suites_tests.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${prefix}_suites_include.cmake)
endfunction()

# Registers a GoogleTest executable with CTest: one test per test suite, whose cases run in one
# process (under the sanitizers the start of a process that loads the library costs more than
# most cases), and one test per case for the suites that need a process each.
#
#   mervo_add_test_suites(<target> [ISOLATED <suite>... | ISOLATE_ALL] [TIMEOUT <s per case>]
#                         [LABELS <label>...] [ENVIRONMENT <VAR=value>...])
#
# Like gtest_discover_tests(DISCOVERY_MODE PRE_TEST), the cases are listed when ctest runs,
# after the build, and again only when the executable or the registration changes. A suite's time-out is the case
# time-out times its number of cases.
set(_MERVO_TEST_SUITES_LISTER ${CMAKE_CURRENT_LIST_DIR}/TestSuitesList.cmake)

function(mervo_add_test_suites target)
  cmake_parse_arguments(arg "ISOLATE_ALL" "TIMEOUT" "ISOLATED;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 120)
  endif()
  set(ctest_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  # Lists go through the generated file as bracket arguments, so paths and values stay intact.
  string(REPLACE ";" "]==] [==[" isolated "${arg_ISOLATED}")
  string(REPLACE ";" "]==] [==[" labels "${arg_LABELS}")
  string(REPLACE ";" "]==] [==[" environment "${arg_ENVIRONMENT}")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(_exe [==[$<TARGET_FILE:${target}>]==])
set(_ctest_file [==[${ctest_file}]==])
set(_lister [==[${_MERVO_TEST_SUITES_LISTER}]==])
if(NOT EXISTS \"\${_ctest_file}\" OR \"\${_exe}\" IS_NEWER_THAN \"\${_ctest_file}\"
   OR [==[${include_file}]==] IS_NEWER_THAN \"\${_ctest_file}\"
   OR \"\${_lister}\" IS_NEWER_THAN \"\${_ctest_file}\")
  set(_isolate_all ${arg_ISOLATE_ALL})
  set(_isolated [==[${isolated}]==])
  set(_labels [==[${labels}]==])
  set(_environment [==[${environment}]==])
  set(_timeout ${arg_TIMEOUT})
  set(_working_dir [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  include(\"\${_lister}\")
endif()
include(\"\${_ctest_file}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

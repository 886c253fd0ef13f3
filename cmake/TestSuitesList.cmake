# Run by ctest through the file that mervo_add_test_suites() generates (see TestSuites.cmake):
# lists the cases of one test executable and writes the CTest file that registers them.
# In: _exe _ctest_file _isolate_all _isolated _labels _environment _timeout _working_dir.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)

execute_process(
  COMMAND "${_exe}" --gtest_list_tests
  WORKING_DIRECTORY "${_working_dir}"
  TIMEOUT 60
  OUTPUT_VARIABLE _output
  ERROR_VARIABLE _errors
  RESULT_VARIABLE _result)
if(NOT _result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${_exe} failed (${_result}):\n${_output}${_errors}")
endif()

# Suites in the order listed, and each suite's cases ("Suite." lines, then indented cases; a
# trailing "# TypeParam = ..." or "# GetParam() = ..." is a comment).
string(REPLACE ";" "\\;" _output "${_output}")
string(REPLACE "\n" ";" _lines "${_output}")
set(_suites "")
set(_suite "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "^([^ #][^ ]*)\\.( *#.*)?$")
    set(_suite "${CMAKE_MATCH_1}")
    list(APPEND _suites "${_suite}")
    string(MAKE_C_IDENTIFIER "${_suite}" _key)
    set(_cases_${_key} "")
  elseif(_suite AND _line MATCHES "^  ([^ #]+)")
    list(APPEND _cases_${_key} "${CMAKE_MATCH_1}")
  endif()
endforeach()

function(_mervo_quote out value)
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

_mervo_quote(_q_exe "${_exe}")
_mervo_quote(_q_dir "${_working_dir}")
_mervo_quote(_q_env "${_environment}")
_mervo_quote(_q_labels "${_labels}")
set(_script "")
foreach(_suite IN LISTS _suites)
  string(MAKE_C_IDENTIFIER "${_suite}" _key)
  set(_cases ${_cases_${_key}})
  list(LENGTH _cases _count)
  if(_count EQUAL 0)
    continue()
  endif()
  if(_isolate_all OR _suite IN_LIST _isolated OR _count EQUAL 1)
    # A process per case, named and run as gtest_discover_tests does.
    foreach(_case IN LISTS _cases)
      _mervo_quote(_name "${_suite}.${_case}")
      string(APPEND _script
        "add_test(${_name} ${_q_exe} [==[--gtest_filter=${_suite}.${_case}]==] "
        "--gtest_also_run_disabled_tests)\n"
        "set_tests_properties(${_name} PROPERTIES WORKING_DIRECTORY ${_q_dir} "
        "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==] TIMEOUT ${_timeout} "
        "LABELS ${_q_labels} ENVIRONMENT ${_q_env})\n")
      if(_suite MATCHES "^DISABLED_" OR _case MATCHES "^DISABLED_")
        string(APPEND _script "set_tests_properties(${_name} PROPERTIES DISABLED TRUE)\n")
      endif()
    endforeach()
  else()
    # One process for the suite. Its disabled cases stay out, as gtest leaves them out by
    # default; a skipped case does not mark the suite skipped.
    math(EXPR _suite_timeout "${_timeout} * ${_count}")
    _mervo_quote(_name "${_suite}")
    string(APPEND _script
      "add_test(${_name} ${_q_exe} [==[--gtest_filter=${_suite}.*]==])\n"
      "set_tests_properties(${_name} PROPERTIES WORKING_DIRECTORY ${_q_dir} "
      "TIMEOUT ${_suite_timeout} LABELS ${_q_labels} ENVIRONMENT ${_q_env})\n")
    if(_suite MATCHES "^DISABLED_")
      string(APPEND _script "set_tests_properties(${_name} PROPERTIES DISABLED TRUE)\n")
    endif()
  endif()
endforeach()
file(WRITE "${_ctest_file}" "${_script}")
cmake_policy(POP)

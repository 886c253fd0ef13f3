# Run by CTest (see gtest_suites.cmake): lists the cases of one GoogleTest executable and writes
# the CTest tests for it, one per suite and one per isolated case.

cmake_policy(VERSION 3.25)
set(_MERVO_GTEST_SUITES_DISCOVER "${CMAKE_CURRENT_LIST_FILE}")

function(_mervo_gtest_suites_stub tests_file reason)
  # Marked as a stub, so that the next run lists again instead of reusing it.
  file(WRITE ${tests_file} "# mervo-suites-stub\n${reason}\n")
endfunction()

function(_mervo_gtest_suites_isolated file out_suites out_cases)
  set(suites "")
  set(cases "")
  if(EXISTS "${file}")
    file(STRINGS "${file}" lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "#.*" "" line "${line}")
      string(STRIP "${line}" line)
      if(line STREQUAL "")
        continue()
      elseif(line MATCHES "\\.")
        list(APPEND cases "${line}")
      else()
        list(APPEND suites "${line}")
      endif()
    endforeach()
  endif()
  set(${out_suites} "${suites}" PARENT_SCOPE)
  set(${out_cases} "${cases}" PARENT_SCOPE)
endfunction()

# A listed suite is named as the executable prints it ("Prefix/Suite", "Suite/0") or by its bare
# name, which then covers every instance of a parameterised or typed suite.
function(_mervo_gtest_suite_listed suite entries out)
  string(REGEX REPLACE "^[^/]*/" "" unprefixed "${suite}")
  string(REGEX REPLACE "/[0-9]+$" "" bare "${unprefixed}")
  string(REGEX REPLACE "/[0-9]+$" "" untyped "${suite}")
  set(found FALSE)
  foreach(entry IN LISTS entries)
    if(entry STREQUAL suite OR entry STREQUAL bare OR entry STREQUAL untyped)
      set(found TRUE)
      break()
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(mervo_gtest_suites_write)
  cmake_parse_arguments(PARSE_ARGV 0 arg ""
    "TARGET;EXECUTABLE;TESTS_FILE;ISOLATED;PREFIX;CMAKE;SUITE_TIMEOUT;CASE_TIMEOUT;LIST_TIMEOUT"
    "LABELS;ENVIRONMENT")
  set(tests_file "${arg_TESTS_FILE}")
  set(exe "${arg_EXECUTABLE}")
  set(properties "LABELS [==[${arg_LABELS}]==] ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")

  if(EXISTS "${tests_file}")
    file(STRINGS "${tests_file}" head LIMIT_COUNT 1)
    if(NOT head STREQUAL "# mervo-suites-stub"
       AND NOT "${exe}" IS_NEWER_THAN "${tests_file}"
       AND NOT "${arg_ISOLATED}" IS_NEWER_THAN "${tests_file}"
       AND NOT "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${tests_file}"
       AND NOT "${_MERVO_GTEST_SUITES_DISCOVER}" IS_NEWER_THAN "${tests_file}")
      return()
    endif()
  endif()

  if(NOT EXISTS "${exe}")
    _mervo_gtest_suites_stub("${tests_file}"
      "add_test([==[${arg_TARGET}.NOT_BUILT]==] [==[${exe}]==])")
    return()
  endif()
  execute_process(COMMAND "${arg_CMAKE}" -E env ${arg_ENVIRONMENT} "${exe}" --gtest_list_tests
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result
                  TIMEOUT ${arg_LIST_TIMEOUT})
  if(NOT result EQUAL 0)
    # A test that repeats the listing shows its output and fails.
    _mervo_gtest_suites_stub("${tests_file}"
      "add_test([==[${arg_TARGET}.listing]==] [==[${exe}]==] --gtest_list_tests)
set_tests_properties([==[${arg_TARGET}.listing]==] PROPERTIES ${properties})")
    return()
  endif()

  _mervo_gtest_suites_isolated("${arg_ISOLATED}" isolated_suites isolated_cases)
  # Comments after the names print type and value parameters, which may hold any character.
  string(REGEX REPLACE "  #[^\n]*" "" listing "${listing}")
  string(REPLACE ";" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(cases_${suite} "")
    elseif(line MATCHES "^  ([A-Za-z0-9_/]+)$" AND NOT suite STREQUAL "")
      set(case "${CMAKE_MATCH_1}")
      # Disabled cases are listed but do not run.
      if(NOT case MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
        list(APPEND cases_${suite} "${case}")
      endif()
    endif()
  endforeach()

  set(content "# Written from `${arg_TARGET} --gtest_list_tests`.\n")
  foreach(suite IN LISTS suites)
    _mervo_gtest_suite_listed("${suite}" "${isolated_suites}" whole_suite_isolated)
    set(shared 0)
    set(own "")
    foreach(case IN LISTS cases_${suite})
      if(whole_suite_isolated OR "${suite}.${case}" IN_LIST isolated_cases)
        list(APPEND own "${suite}.${case}")
      else()
        math(EXPR shared "${shared} + 1")
      endif()
    endforeach()
    foreach(name IN LISTS own)
      string(APPEND content
        "add_test([==[${arg_PREFIX}${name}]==] [==[${exe}]==] [==[--gtest_filter=${name}]==])\n"
        "set_tests_properties([==[${arg_PREFIX}${name}]==] PROPERTIES ${properties}"
        " TIMEOUT ${arg_CASE_TIMEOUT} COST 10)\n")
    endforeach()
    if(shared GREATER 0)
      set(filter "${suite}.*")
      if(own)
        list(JOIN own ":" excluded)
        string(APPEND filter ":-${excluded}")
      endif()
      # The cost (a guess in cases until CTest has measured a run) starts the longest tests
      # first, so that parallel runs stay busy to the end; isolated cases are the real-time
      # scenarios, each worth about ten ordinary cases.
      string(APPEND content
        "add_test([==[${arg_PREFIX}${suite}.*]==] [==[${exe}]==] [==[--gtest_filter=${filter}]==])\n"
        "set_tests_properties([==[${arg_PREFIX}${suite}.*]==] PROPERTIES ${properties}"
        " TIMEOUT ${arg_SUITE_TIMEOUT} COST ${shared})\n")
    endif()
  endforeach()
  file(WRITE "${tests_file}" "${content}")
endfunction()

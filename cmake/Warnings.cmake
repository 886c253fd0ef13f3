# Warnings for the project's own targets; imported targets are included as system headers.
function(mervo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(MERVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
    # g++ 12 at -O2 takes the storage of an empty std::optional, inlined through the test
    # macros, for a read of uninitialised memory: dozens of false reports in the suites and the
    # local backend. The client's own code keeps the warning as an error; the sanitizer build
    # runs the tests' reads.
    get_target_property(dir ${target} SOURCE_DIR)
    file(RELATIVE_PATH dir "${PROJECT_SOURCE_DIR}" "${dir}")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND dir MATCHES "^(tests|backend|bench)(/|$)")
      target_compile_options(${target}
                             PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-error=maybe-uninitialized>)
    endif()
  endif()
endfunction()

# Warnings for the project's own targets; imported targets are included as system headers.
function(mervo_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(MERVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

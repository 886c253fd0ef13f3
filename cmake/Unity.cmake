# Unity builds: a target's sources compile in batches of one translation unit each, so that the
# heavy headers (Qt, QCoro, gRPC, protobuf, nlohmann/json, GoogleTest) are parsed and their
# templates instantiated once per batch instead of once per file. Files with their own compile
# definitions or options stay out on their own (CMake does that); the others must not clash:
# file-local helpers of one target need names of their own (or a named namespace per file).
option(MERVO_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
set(MERVO_UNITY_BATCH_SIZE 16 CACHE STRING "Source files per unity batch")

function(mervo_unity target)
  if(MERVO_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
                                               UNITY_BUILD_BATCH_SIZE ${MERVO_UNITY_BATCH_SIZE})
    # The sources of a batch are included by the batch file, so g++ takes them for headers and
    # warns when a coroutine frame holds a file-local type; each source is still compiled once.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# Unity builds: a target's sources compile in batches of one translation unit each, so that the
# heavy headers (Qt, QCoro, gRPC, protobuf, nlohmann/json, GoogleTest) are parsed and their
# templates instantiated once per batch instead of once per file. The batch files are our own
# rather than CMake's: they include each source by its path under the source root, so that a
# clone in another folder compiles byte-identical batches and hits the compiler cache.
# Sources with their own compile definitions or options, generated sources and sources marked
# SKIP_UNITY_BUILD_INCLUSION stay out and compile alone. The others must not clash: file-local
# helpers of one target need names of their own (or a named namespace per file).
option(MERVO_UNITY_BUILD "Compile each target's sources in batches (unity build)" ON)
# 32 rather than 16: the same library compiled in 15-20 % less processor time, because the inline
# code of the shared headers is instantiated and optimised once per batch. One batch of 32 takes
# about 2.6 GB to compile optimised.
set(MERVO_UNITY_BATCH_SIZE 32 CACHE STRING "Source files per unity batch")

function(mervo_unity_write_batch target index members)
  set(content "/* Unity batch of ${target}, written by cmake/Unity.cmake. */\n")
  foreach(member ${members})
    string(APPEND content "#include \"${member}\"\n")
  endforeach()
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity/batch_${index}.cpp)
  # Written only when its text changes, so that a new configure rebuilds nothing.
  file(CONFIGURE OUTPUT ${file} CONTENT "${content}" @ONLY)
  target_sources(${target} PRIVATE ${file})
endfunction()

function(mervo_unity target)
  if(NOT MERVO_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(members "")
  set(count 0)
  set(index 0)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${path} NORMALIZE inside)
    get_source_file_property(skip ${path} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(generated ${path} GENERATED)
    get_source_file_property(definitions ${path} COMPILE_DEFINITIONS)
    get_source_file_property(options ${path} COMPILE_OPTIONS)
    get_source_file_property(flags ${path} COMPILE_FLAGS)
    if(NOT inside OR skip OR generated OR definitions OR options OR flags)
      continue()
    endif()
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE relative)
    list(APPEND members ${relative})
    set_source_files_properties(${path} PROPERTIES HEADER_FILE_ONLY ON)
    math(EXPR count "${count} + 1")
    if(count EQUAL MERVO_UNITY_BATCH_SIZE)
      mervo_unity_write_batch(${target} ${index} "${members}")
      math(EXPR index "${index} + 1")
      set(members "")
      set(count 0)
    endif()
  endforeach()
  if(members)
    mervo_unity_write_batch(${target} ${index} "${members}")
  endif()
  # The batches name their sources from the source root; AFTER keeps every other include first.
  target_include_directories(${target} AFTER PRIVATE ${PROJECT_SOURCE_DIR})
  # The sources of a batch are included by the batch file, so g++ takes them for headers and
  # warns when a coroutine frame holds a file-local type; each source is still compiled once.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
endfunction()

# moc through scripts/moc-cache: a fresh build folder then takes moc's outputs from the cache,
# as it takes its objects from the compiler cache. Set on every target that runs moc once all
# are defined.
option(MERVO_MOC_CACHE "Run moc through scripts/moc-cache" ON)
find_package(Python3 COMPONENTS Interpreter QUIET)

function(mervo_moc_cache_targets directory wrapper)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${wrapper})
    endif()
  endforeach()
  get_property(children DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    mervo_moc_cache_targets(${child} ${wrapper})
  endforeach()
endfunction()

function(mervo_moc_cache)
  get_target_property(moc Qt6::moc IMPORTED_LOCATION)
  if(NOT moc)
    get_target_property(moc Qt6::moc LOCATION)
  endif()
  # The system's interpreter where there is one: a version manager's shim would cost each run of
  # moc more than the cache saves.
  find_program(MERVO_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  set(python ${MERVO_SYSTEM_PYTHON})
  if(NOT python)
    set(python ${Python3_EXECUTABLE})
  endif()
  if(NOT moc OR NOT python)
    return()
  endif()
  set(wrapper ${CMAKE_BINARY_DIR}/moc-cache.sh)
  file(WRITE ${CMAKE_BINARY_DIR}/moc-cache.sh.in
       "#!/bin/sh\nexec \"${python}\" \"${PROJECT_SOURCE_DIR}/scripts/moc-cache\" \"${moc}\" \"$@\"\n")
  file(COPY_FILE ${CMAKE_BINARY_DIR}/moc-cache.sh.in ${wrapper} ONLY_IF_DIFFERENT)
  file(CHMOD ${wrapper} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       WORLD_READ WORLD_EXECUTE)
  mervo_moc_cache_targets(${PROJECT_SOURCE_DIR} ${wrapper})
endfunction()

if(MERVO_MOC_CACHE)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL mervo_moc_cache)
endif()

# Configure-time checks over every target of the project, run once all
# directories are added (the end of the top-level CMakeLists.txt).

# Every target of the build, in every directory.
function(sfb_all_targets out)
  set(result)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND result ${targets})
  endwhile()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# A platform library X is a shared library that exports its operations (a
# DLL on Windows): its own sources see SFB_BUILDING_X (the target's name in
# capitals) and mark the operations dllexport, every other module sees them
# dllimport. Exported data (mex_error_pending) only links when this holds, so
# it is checked here rather than found at link or load time:
#  * each shared library under platform/ defines its own macro, privately;
#  * no target defines the macro of another library, and none passes one on
#    to the targets that link it.
function(sfb_check_platform_libraries)
  sfb_all_targets(targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    string(TOUPPER "${t}" upper)
    string(MAKE_C_IDENTIFIER "${upper}" upper)
    set(own SFB_BUILDING_${upper})
    set(defs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(defs ${t} COMPILE_DEFINITIONS)
    endif()
    get_target_property(interface_defs ${t} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(source_dir ${t} SOURCE_DIR)
    if(type STREQUAL "SHARED_LIBRARY" AND source_dir MATCHES "^${PROJECT_SOURCE_DIR}/platform/"
       AND NOT own IN_LIST defs)
      message(FATAL_ERROR "Platform library '${t}' must define ${own} for its own sources: "
                          "target_compile_definitions(${t} PRIVATE ${own})")
    endif()
    foreach(d ${defs})
      if(d MATCHES "^SFB_BUILDING_" AND NOT d STREQUAL own)
        message(FATAL_ERROR "Target '${t}' defines ${d}: only the library it names may define it")
      endif()
    endforeach()
    foreach(d ${interface_defs})
      if(d MATCHES "SFB_BUILDING_")
        message(FATAL_ERROR "Target '${t}' passes ${d} on to its users: define it PRIVATE")
      endif()
    endforeach()
  endforeach()
endfunction()

# Each suite's tests were added through sfb_add_gtest (cmake/Testing.cmake):
# a direct gtest_discover_tests call would list the tests at build time with
# the module's five-second limit.
function(sfb_check_test_discovery)
  sfb_all_targets(targets)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_property(discoveries TARGET ${t} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
    get_property(ours TARGET ${t} PROPERTY SFB_DISCOVERY_CALLS)
    list(LENGTH ours ours)
    if(discoveries AND NOT discoveries EQUAL ours)
      message(FATAL_ERROR "Tests of '${t}' were added by gtest_discover_tests: "
                          "add them with sfb_add_gtest(${t}) (cmake/Testing.cmake)")
    endif()
  endforeach()
endfunction()

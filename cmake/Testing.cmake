# GoogleTest for the test suites, and the project's defaults for test
# discovery.
#
# Native builds use Debian's GoogleTest package (libgtest-dev). That package
# holds libraries for the build machine only, so a cross build compiles
# GoogleTest from the sources Debian ships with it (package googletest,
# /usr/src/googletest) for the target.
if(CMAKE_CROSSCOMPILING)
  set(SFB_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources, compiled into cross builds")
  if(NOT EXISTS ${SFB_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "No GoogleTest sources in '${SFB_GTEST_SOURCE_DIR}' "
                        "(install the googletest package, or set SFB_GTEST_SOURCE_DIR)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${SFB_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # The names the GoogleTest package gives its libraries (recent sources
  # define them themselves).
  foreach(lib gtest gtest_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()

include(GoogleTest)

# Test discovery. Every suite lists its tests when CTest starts (so a cross
# build needs no target machine while it builds), and the listing may take
# as long as a cold start of the runner (Wine's first start in a fresh prefix
# takes tens of seconds).
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
set(SFB_GTEST_DISCOVERY_TIMEOUT 120 CACHE STRING
    "Seconds a test program may take to list its tests")

# gtest_discover_tests with the project's defaults: a call that does not say
# DISCOVERY_MODE or DISCOVERY_TIMEOUT gets PRE_TEST and
# SFB_GTEST_DISCOVERY_TIMEOUT. Every suite (tests/...) calls it under its
# usual name; the module's own function stays reachable as
# _gtest_discover_tests.
function(gtest_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "DISCOVERY_MODE;DISCOVERY_TIMEOUT" "")
  set(args)
  foreach(i RANGE 1 ${ARGC})
    if(i LESS ARGC)
      # Keep a semicolon inside one argument (a PROPERTIES value, say) in
      # that argument.
      string(REPLACE ";" "\\;" arg "${ARGV${i}}")
      list(APPEND args "${arg}")
    endif()
  endforeach()
  if(NOT ARG_DISCOVERY_MODE)
    list(APPEND args DISCOVERY_MODE PRE_TEST)
  endif()
  if(NOT ARG_DISCOVERY_TIMEOUT)
    list(APPEND args DISCOVERY_TIMEOUT ${SFB_GTEST_DISCOVERY_TIMEOUT})
  endif()
  _gtest_discover_tests(${target} ${args})
  set_property(TARGET ${target} APPEND PROPERTY SFB_DISCOVERY_CALLS 1)
endfunction()

# Checks, once every suite is added, that each discovery went through the
# function above (a second include(GoogleTest) would quietly bring back the
# module's defaults: a five-second listing limit).
function(sfb_check_test_discovery)
  set(pending ${PROJECT_SOURCE_DIR})
  while(pending)
    list(POP_FRONT pending dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND pending ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${targets})
      get_property(discoveries TARGET ${t} PROPERTY CTEST_DISCOVERED_TEST_COUNTER)
      get_property(ours TARGET ${t} PROPERTY SFB_DISCOVERY_CALLS)
      list(LENGTH ours ours)
      if(discoveries AND NOT discoveries EQUAL ours)
        message(FATAL_ERROR "Test discovery of '${t}' bypassed the project's defaults "
                            "(cmake/Testing.cmake): do not include(GoogleTest) again.")
      endif()
    endforeach()
  endwhile()
endfunction()

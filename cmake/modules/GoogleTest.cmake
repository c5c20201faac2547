# CMake's GoogleTest module with this project's defaults for test discovery.
# cmake/Testing.cmake puts this folder first on CMAKE_MODULE_PATH, so every
# include(GoogleTest) of the project (tests/..., now and later) comes here.
include_guard(GLOBAL)
include(${CMAKE_ROOT}/Modules/GoogleTest.cmake)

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

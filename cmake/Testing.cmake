# GoogleTest for the test suites, and sfb_add_gtest, which adds a suite's
# tests to CTest.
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
  # Warnings are errors in our own code only, not in GoogleTest's.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
else()
  find_package(GTest REQUIRED)
endif()

# Test discovery: CMake's GoogleTest module, called through sfb_add_gtest.
include(GoogleTest)

set(SFB_GTEST_DISCOVERY_TIMEOUT 120 CACHE STRING
    "Seconds a test program may take to list its tests")

# sfb_add_gtest(target) adds the tests of the GoogleTest program `target` to
# CTest. Every suite lists its tests when CTest starts (PRE_TEST), so that a
# cross build needs no target machine while it builds (the program runs under
# the build's CROSSCOMPILING_EMULATOR, Wine for win32, at listing as at run),
# and the listing may take as long as a cold start of that runner (Wine's
# first start in a fresh prefix takes tens of seconds) rather than the
# module's five seconds.
function(sfb_add_gtest target)
  if(ARGN)
    message(FATAL_ERROR "sfb_add_gtest(${target}): takes the target alone, got '${ARGN}'")
  endif()
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT ${SFB_GTEST_DISCOVERY_TIMEOUT})
  set_property(TARGET ${target} APPEND PROPERTY SFB_DISCOVERY_CALLS 1)
endfunction()

# GoogleTest for the test suites, and CMake's GoogleTest module with the
# project's defaults for test discovery.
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

# GoogleTest's CMake module, with the project's defaults for test discovery
# (cmake/modules/GoogleTest.cmake): every include(GoogleTest) in the project
# finds that one first.
list(PREPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR}/modules)
include(GoogleTest)

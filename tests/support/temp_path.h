// Paths for the files that a test writes.
//
// Test programs run side by side (CTest runs each test as a process of its
// own, and several builds may test at once on one machine), and they share
// one temporary folder: every path carries the process id, so that no two
// tests ever write or read the same file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace testsupport {

inline std::string temp_path(const std::string& name) {
#if defined(_WIN32)
  const long pid = static_cast<long>(_getpid());
#else
  const long pid = static_cast<long>(getpid());
#endif
  return testing::TempDir() + "sfb-" + std::to_string(pid) + "-" + name;
}

}  // namespace testsupport

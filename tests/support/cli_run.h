// Running the sfsim CLI in-process, for the CLI's test suites.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"

namespace testsupport {

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

inline CliResult run_sfsim(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = sfsim::main(args, out, err);
  return {status, out.str(), err.str()};
}

// Writes a file in the test's temporary folder and gives its path.
inline std::string write_temp_file(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

inline std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> v;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) v.push_back(l);
  return v;
}

}  // namespace testsupport

// Running the sfsim CLI in-process, for the CLI's test suites.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "support/temp_path.h"

namespace testsupport {

struct CliResult {
  int status;
  std::string out;
  std::string err;
};

// Runs sfsim with `input` as its standard input, or with `out` as its
// standard output (then the result's out is empty). An object, so that the
// suites' short aliases keep the default.
inline constexpr struct {
  CliResult operator()(const std::vector<std::string>& args, const std::string& input = "") const {
    std::istringstream in(input);
    std::ostringstream out, err;
    const int status = sfsim::main(args, in, out, err);
    return {status, out.str(), err.str()};
  }
  CliResult operator()(const std::vector<std::string>& args, std::ostream& out) const {
    std::istringstream in;
    std::ostringstream err;
    const int status = sfsim::main(args, in, out, err);
    return {status, "", err.str()};
  }
} run_sfsim{};

// Writes a file in the test's temporary folder and gives its path.
inline std::string write_temp_file(const std::string& name, const std::string& text) {
  const std::string path = temp_path(name);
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

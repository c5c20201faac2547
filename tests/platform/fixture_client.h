// The command line of the runtime's test chart S-function
// (fixtures/chart_fixture.cpp), as the suites that load it talk to it.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "host/mex_file.h"
#include "mx/array_ptr.h"

namespace fixture {

// A command of text words, optionally followed by one number.
inline void command(const host::MexFile& file, const std::vector<std::string>& words,
                    double number = 0.0, bool with_number = false) {
  std::vector<mx::ArrayPtr> held;
  std::vector<const mxArray*> args;
  for (const std::string& w : words) held.push_back(mx::text(w.c_str()));
  if (with_number) held.push_back(mx::scalar(number));
  for (const auto& a : held) args.push_back(a.get());
  file.call_command_line(args);
}

// The fixture's log: one event per line.
inline std::vector<std::string> log(const host::MexFile& file) {
  const mx::ArrayPtr text_array = [&] {
    mx::ArrayPtr what(mx::text("log"));
    return file.call_command_line({what.get()});
  }();
  std::vector<std::string> lines;
  std::istringstream in(mx::string_of(text_array.get()));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

}  // namespace fixture

// The commands of the sfsim CLI, as functions over streams so that tests can
// run them in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace sfsim {

// Exit status of a command: 0 success, 1 an error of the block or the MEX
// file while it ran, 2 bad input (nothing was printed on out).
enum ExitStatus { kOk = 0, kRunError = 1, kBadInput = 2 };

// sfsim run-block MEXFILE --params P0,P1,... --inputs FILE
int run_block(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace sfsim

// sfsim: loads MEX files through the host and drives them.
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"

namespace sfsim {

int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << "usage: sfsim COMMAND ...\n"
                                  "  run-block MEXFILE --params P0,P1,... --inputs FILE\n";
    return args.empty() ? kBadInput : kOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "run-block") return run_block(rest, out, err);
  err << "sfsim: unknown command '" << args[0] << "'\n";
  return kBadInput;
}

}  // namespace sfsim

// sfsim: loads MEX files through the host and drives them.
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"

namespace sfsim {

// Chooses a subcommand by args[0] and returns that subcommand's status unchanged. The command must
// be the first element, so a caller holding argv leaves out the program name.
int main(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // The empty test comes first so that args[0] is not read from an empty vector. Requested help
  // goes to out with kOk; a missing command puts the same text on err with kBadInput.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out) << "usage: sfsim COMMAND ...\n"
                                  "  closed-loop [--block Jastel|Zentor|Kolvar] [--speed W] [--time T] [--load TL]\n"
                                  "              [--csv FILE] [--mex-dir DIR] [--params FILE] [--machine FILE]\n"
                                  "  run-block MEXFILE --params P0,P1,... --inputs FILE\n"
                                  "  run-chart MEXFILE --chart N --inputs FILE [--step H]\n"
                                  "  query MEXFILE ARG...\n";
    return args.empty() ? kBadInput : kOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "closed-loop") return closed_loop(rest, out, err);
  if (args[0] == "run-block") return run_block(rest, out, err);
  if (args[0] == "run-chart") return run_chart(rest, out, err);
  if (args[0] == "query") return query(rest, out, err);
  err << "sfsim: unknown command '" << args[0] << "'\n";
  return kBadInput;
}

}  // namespace sfsim

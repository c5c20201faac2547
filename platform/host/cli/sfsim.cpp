// sfsim: loads MEX files through the host and drives them.
#include <iostream>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "commands.h"
#include "common.h"
#include "host/text.h"

namespace sfsim {

namespace {

const char* const kMexFileHelp =
    "  MEXFILE: a name without a folder is looked for in the current folder, then in the build's "
    "mex folder.";
const char* const kTableHelp =
    "  FILE: a CSV table of numbers (a first line without a number is a header); - reads standard "
    "input.";
const char* const kOptionsHelp = "  Every option at most once.";

}  // namespace

const CommandText kClosedLoopCommand = {"closed-loop",
                                        "[--block Jastel|Zentor|Kolvar] [--speed W] [--time T] "
                                        "[--load TL] [--csv FILE] [--mex-dir DIR] "
                                        "[--params FILE] [--motor FILE]",
                                        {"  --time T: at most 100 s; a run has at most 10000000 "
                                         "samples (T/Ts + 1, Ts the block's sample time).",
                                         kOptionsHelp}};
const CommandText kRunBlockCommand = {
    "run-block",
    "MEXFILE --params P0,P1,... --inputs FILE",
    {kMexFileHelp, kTableHelp, "  One row w_ref,i_a,i_b,i_c per call.", kOptionsHelp}};
const CommandText kRunChartCommand = {
    "run-chart",
    "MEXFILE --chart N --inputs FILE [--step H]",
    {kMexFileHelp, kTableHelp, "  One column per chart input, one row per step.", kOptionsHelp}};
const CommandText kQueryCommand = {
    "query",
    "MEXFILE ARG...",
    {kMexFileHelp,
     "  ARG: a number is passed as a 1x1 double, anything else as text; a leading = forces text."}};

namespace {

struct Command {
  const CommandText* text;
  int (*run)(const std::vector<std::string>&, std::istream&, std::ostream&, std::ostream&);
};

const Command kCommands[] = {{&kClosedLoopCommand, closed_loop},
                             {&kRunBlockCommand, run_block},
                             {&kRunChartCommand, run_chart},
                             {&kQueryCommand, query}};

}  // namespace

int main(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
         std::ostream& err) {
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    (args.empty() ? err : out)
        << "usage: sfsim COMMAND ...\n"
           "  closed-loop [--block Jastel|Zentor|Kolvar] [--speed W] [--time T] [--load TL]\n"
           "              [--csv FILE] [--mex-dir DIR] [--params FILE] [--motor FILE]\n"
           "  run-block MEXFILE --params P0,P1,... --inputs FILE\n"
           "  run-chart MEXFILE --chart N --inputs FILE [--step H]\n"
           "  query MEXFILE ARG...\n";
    if (args.empty()) return kBadInput;
    if (!out.flush()) {
      err << "sfsim: cannot write standard output\n";
      return kRunError;
    }
    return kOk;
  }
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const Command& c : kCommands) {
    if (args[0] != c.text->name) continue;
    const bool help = !rest.empty() && (rest[0] == "--help" || rest[0] == "-h");
    if (help) print_usage(out, *c.text);
    int status = kOk;
    try {
      if (!help) status = c.run(rest, in, out, err);
    } catch (const std::bad_alloc&) {
      return report(err, *c.text, "out of memory", kRunError);
    } catch (const std::exception& e) {
      return report(err, *c.text, e.what(), kRunError);
    }
    // What is still buffered goes out now, so that a failed write is known
    // (and said) before the status is given.
    if (!out.flush() && status == kOk) return report_output_failed(err, *c.text);
    return status;
  }
  err << "sfsim: unknown command '" << host::excerpt(args[0]) << "'\n";
  return kBadInput;
}

}  // namespace sfsim

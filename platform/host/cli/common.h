// What the commands of the CLI share: their usage texts, the one option
// parser, the lookup and load of a MEX file, the set-up of a block and the
// form of their messages.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "host/block.h"
#include "host/mex_file.h"

namespace sfsim {

// A command's name, its synopsis (one line, without "sfsim NAME") and the
// lines that its --help adds below the synopsis.
struct CommandText {
  const char* name;
  const char* synopsis;
  std::vector<std::string> help;
};

// The commands (sfsim.cpp).
extern const CommandText kClosedLoopCommand;
extern const CommandText kRunBlockCommand;
extern const CommandText kRunChartCommand;
extern const CommandText kQueryCommand;

// "usage: sfsim NAME SYNOPSIS" and the help lines, on out.
void print_usage(std::ostream& out, const CommandText& command);

// One line on err: "sfsim NAME: MESSAGE" (line breaks in the message become
// blanks). Gives `status`.
int report(std::ostream& err, const CommandText& command, const std::string& message, int status);
// The same for bad arguments, with " (usage: sfsim NAME SYNOPSIS)" after the
// message; gives kBadInput.
int report_usage(std::ostream& err, const CommandText& command, const std::string& message);
// The same for a failed write to standard output; gives kRunError.
int report_output_failed(std::ostream& err, const CommandText& command);

// A message of the block or the MEX file on one line.
std::string one_line(std::string text);

// "1 input", "3 inputs".
std::string counted(long n, const std::string& noun);

// The arguments of a command. Every option takes one value, given as the
// next argument; an argument that starts with '-' where an option may stand
// is an option.
struct ParsedArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string> values;
  // The value of an option, or nullptr when it was not given.
  const std::string* value(const std::string& option) const;
};

// Parses `args` against the command's options, of which `required` must be
// given; with `mex_file` one positional argument, the MEX file, must be
// given, without it none may. Errors: an unknown option, an option without a
// value or with an empty one, an option given twice, an argument too many,
// no MEX file, a required option missing.
bool parse_args(const std::vector<std::string>& args, std::initializer_list<const char*> options,
                std::initializer_list<const char*> required, bool mex_file, ParsedArgs* parsed,
                std::string* error);

// The file to load for a MEXFILE argument. A name without a folder is looked
// for in the current folder, then in the build's MEX folder (the system's
// loader would search only its library path for it); a path with a folder is
// taken as it is.
std::string mex_file_path(const std::string& name);

// The MEX file at `path`, loaded; null, with the host's one line in *error,
// when it does not load.
std::shared_ptr<host::MexFile> load_mex_file(const std::string& path, std::string* error);

// The set-up call of a block (host::Block::setup). False with one line in
// *error when the MEX file raised ("set-up failed: ...") or the block refused
// its set-up ("the block refused its set-up: " and its error status).
bool set_up_block(host::Block& block, std::string* error);

// Whether a loaded MEX file's name (host::MexFile::name) is that of a chart
// S-function: it ends in "_sfun".
bool is_chart_sfunction(const std::string& name);
extern const char* const kChartSuffix;

}  // namespace sfsim

#include "common.h"

#include <filesystem>
#include <system_error>

#include "commands.h"
#include "host/text.h"

namespace sfsim {

const char* const kChartSuffix = "_sfun";

void print_usage(std::ostream& out, const CommandText& command) {
  out << "usage: sfsim " << command.name << " " << command.synopsis << "\n";
  for (const std::string& line : command.help) out << line << "\n";
}

int report(std::ostream& err, const CommandText& command, const std::string& message, int status) {
  err << "sfsim " << command.name << ": " << one_line(message) << "\n";
  return status;
}

int report_usage(std::ostream& err, const CommandText& command, const std::string& message) {
  return report(err, command,
                message + " (usage: sfsim " + command.name + " " + command.synopsis + ")",
                kBadInput);
}

int report_output_failed(std::ostream& err, const CommandText& command) {
  return report(err, command, "cannot write standard output", kRunError);
}

std::string one_line(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string counted(long n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

const std::string* ParsedArgs::value(const std::string& option) const {
  const auto found = values.find(option);
  return found == values.end() ? nullptr : &found->second;
}

bool parse_args(const std::vector<std::string>& args, std::initializer_list<const char*> options,
                std::initializer_list<const char*> required, bool mex_file, ParsedArgs* parsed,
                std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.empty() || arg[0] != '-') {
      if (parsed->positional.size() == (mex_file ? 1u : 0u)) {
        *error = "unexpected argument '" + host::excerpt(arg) + "'";
        return false;
      }
      parsed->positional.push_back(arg);
      continue;
    }
    bool known = false;
    for (const char* option : options) known = known || arg == option;
    if (!known) {
      *error = "unknown option '" + host::excerpt(arg) + "'";
      return false;
    }
    if (i + 1 >= args.size()) {
      *error = arg + " needs a value";
      return false;
    }
    const std::string& value = args[++i];
    if (value.empty()) {
      *error = arg + " has an empty value";
      return false;
    }
    if (!parsed->values.emplace(arg, value).second) {
      *error = arg + " is given twice";
      return false;
    }
  }
  if (mex_file && parsed->positional.empty()) {
    *error = "no MEX file given";
    return false;
  }
  for (const char* option : required) {
    if (!parsed->value(option)) {
      *error = "no " + std::string(option) + " given";
      return false;
    }
  }
  return true;
}

namespace {

bool exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

std::string mex_file_path(const std::string& name) {
  if (name.find_first_of("/\\") != std::string::npos) return name;
  const std::string here = "./" + name;
  if (exists(here)) return here;
  const std::string built = std::string(SFB_MEX_DIR) + "/" + name;
  if (exists(built)) return built;
  return here;
}

std::shared_ptr<host::MexFile> load_mex_file(const std::string& path, std::string* error) {
  try {
    return std::make_shared<host::MexFile>(path);
  } catch (const host::Error& e) {
    *error = e.what();
    return nullptr;
  }
}

bool set_up_block(host::Block& block, std::string* error) {
  try {
    block.setup();
  } catch (const host::Error& e) {
    *error = std::string("set-up failed: ") + e.what();
    return false;
  }
  if (const char* status = block.error_status()) {
    *error = std::string("the block refused its set-up: ") + status;
    return false;
  }
  return true;
}

bool is_chart_sfunction(const std::string& name) {
  const std::string suffix = kChartSuffix;
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace sfsim

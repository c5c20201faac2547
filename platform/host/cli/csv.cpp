#include "csv.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "host/host.h"
#include "host/text.h"

namespace sfsim {

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

// The rows of a table between reading and running: the first numbers in
// memory, the rest, once they pass kInMemory, in a temporary file of raw
// doubles that goes away with the spool.
class Table::Spool {
 public:
  static constexpr size_t kInMemory = size_t{1} << 17;  // numbers: 1 MiB

  ~Spool() {
    if (file_.is_open()) file_.close();
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }

  bool put(const std::vector<double>& row, std::string* error) {
    if (!file_.is_open() && memory_.size() + row.size() <= kInMemory) {
      memory_.insert(memory_.end(), row.begin(), row.end());
      return true;
    }
    if (!file_.is_open() && !open(error)) return false;
    file_.write(reinterpret_cast<const char*>(row.data()),
                static_cast<std::streamsize>(row.size() * sizeof(double)));
    if (!file_) {
      *error = "cannot write the temporary file '" + path_.string() + "' that keeps the input rows";
      return false;
    }
    return true;
  }

  // Ready to give the rows back from the first.
  bool rewind(std::string* error) {
    next_ = 0;
    if (!file_.is_open()) return true;
    file_.flush();
    file_.seekg(0);
    if (!file_) {
      *error = "cannot read back the temporary file '" + path_.string() + "' that keeps the input rows";
      return false;
    }
    return true;
  }

  void get(double* row, size_t n) {
    if (next_ < memory_.size()) {
      for (size_t i = 0; i < n; ++i) row[i] = memory_[next_ + i];
      next_ += n;
      return;
    }
    file_.read(reinterpret_cast<char*>(row), static_cast<std::streamsize>(n * sizeof(double)));
    if (!file_) throw host::Error("cannot read back the temporary file '" + path_.string() + "' that keeps the input rows");
  }

 private:
  bool open(std::string* error) {
    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
    if (ec) {
      *error = "no folder for a temporary file that keeps the input rows";
      return false;
    }
    // A name no other run picks: a random number, the time and this spool's
    // address.
    std::random_device random;
    const uint64_t unique = (static_cast<uint64_t>(random()) << 32 ^ random()) ^
                            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
    char name[40];
    std::snprintf(name, sizeof name, "sfsim-rows-%016llx.tmp", static_cast<unsigned long long>(unique));
    path_ = dir / name;
    file_.open(path_, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
    if (!file_) {
      *error = "cannot make the temporary file '" + path_.string() + "' that keeps the input rows";
      path_.clear();
      return false;
    }
    return true;
  }

  std::vector<double> memory_;
  std::filesystem::path path_;
  std::fstream file_;
  size_t next_ = 0;
};

Table::Table() = default;
Table::~Table() = default;

bool Table::read(const std::string& path, std::istream& standard_input, size_t columns, std::string* error) {
  const bool from_input = path == "-";
  const std::string source = from_input ? "standard input" : path;
  description_ = from_input ? source : "the input file '" + path + "'";
  std::ifstream file;
  if (!from_input && !host::open_text_file(path, "input file", &file, error)) return false;
  std::istream& in = from_input ? standard_input : file;

  spool_ = std::make_unique<Spool>();
  columns_ = columns;
  rows_ = 0;
  served_ = 0;
  host::LineReader lines(in);
  bool first = true;
  std::string line;
  std::vector<double> row;
  while (lines.next(&line)) {
    if (host::trim(line).empty()) continue;
    const std::vector<std::string> fields = split_fields(line);
    row.assign(fields.size(), 0.0);
    size_t numbers = 0;
    size_t bad = fields.size();
    std::string problem;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (host::parse_number(fields[i], &row[i], bad == fields.size() ? &problem : nullptr)) ++numbers;
      else if (bad == fields.size()) bad = i;
    }
    if (first) {
      first = false;
      if (numbers == 0) continue;  // a header
    }
    if (columns_ == 0) columns_ = fields.size();
    const std::string where = source + ":" + std::to_string(lines.line_no()) + ": ";
    if (fields.size() != columns_) {
      *error = where + "expected " + std::to_string(columns_) + " columns, found " + std::to_string(fields.size());
      return false;
    }
    if (bad < fields.size()) {
      *error = where + "field " + std::to_string(bad + 1) + " " + problem;
      return false;
    }
    if (!spool_->put(row, error)) return false;
    ++rows_;
  }
  if (in.bad()) {
    *error = "reading " + description_ + " failed";
    return false;
  }
  return spool_->rewind(error);
}

bool Table::next(double* row) {
  if (!spool_ || served_ == rows_) return false;
  spool_->get(row, columns_);
  ++served_;
  return true;
}

std::string format_number(double v) {
  // The sign of a NaN is printed by glibc ("-nan") but not by MinGW's printf:
  // spell NaN out so that every build prints the same text.
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace sfsim

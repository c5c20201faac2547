#include "csv.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sfsim {

std::vector<std::string> split_fields(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(
        line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool Table::open(const std::string& path, std::istream& standard_input, size_t columns,
                 std::string* error) {
  const bool from_input = path == "-";
  source_ = from_input ? "standard input" : path;
  description_ = from_input ? source_ : "the input file '" + path + "'";
  if (!from_input && !host::open_text_file(path, "input file", &file_, error)) return false;
  in_ = from_input ? &standard_input : &file_;
  lines_.emplace(*in_);
  columns_ = columns;
  ahead_ = read_row();
  if (!error_.empty()) {
    *error = error_;
    return false;
  }
  empty_ = !ahead_;
  return true;
}

bool Table::next(double* row, std::string* error) {
  if (!ahead_ && !read_row()) {
    if (!error_.empty()) *error = error_;
    return false;
  }
  ahead_ = false;
  for (size_t i = 0; i < columns_; ++i) row[i] = row_[i];
  return true;
}

bool Table::read_row() {
  if (done_ || !lines_) return false;
  std::string line;
  while (lines_->next(&line)) {
    if (host::trim(line).empty()) continue;
    const std::string where = source_ + ":" + std::to_string(lines_->line_no()) + ": ";
    // Past the first line the column count is known: a row of another count
    // is refused before its fields are taken apart.
    const size_t count = static_cast<size_t>(std::count(line.begin(), line.end(), ',')) + 1;
    if (!first_line_ && columns_ != 0 && count != columns_) {
      error_ = where + "expected " + std::to_string(columns_) + " columns, found " +
               std::to_string(count);
      done_ = true;
      return false;
    }
    const std::vector<std::string> fields = split_fields(line);
    row_.assign(fields.size(), 0.0);
    size_t numbers = 0;
    size_t bad = fields.size();
    std::string problem;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (host::parse_number(fields[i], &row_[i], bad == fields.size() ? &problem : nullptr)) {
        ++numbers;
      } else {
        if (bad == fields.size()) bad = i;
        // A number out of range is still a number: such a line is no header.
        if (host::has_number_form(fields[i])) ++numbers;
      }
    }
    if (first_line_) {
      first_line_ = false;
      if (numbers == 0) continue;  // a header
    }
    if (columns_ == 0) columns_ = fields.size();
    if (fields.size() != columns_)
      error_ = where + "expected " + std::to_string(columns_) + " columns, found " +
               std::to_string(fields.size());
    else if (bad < fields.size())
      error_ = where + "field " + std::to_string(bad + 1) + " " + problem;
    else
      return true;
    done_ = true;
    return false;
  }
  if (lines_->too_long())
    error_ = source_ + ": " + lines_->too_long_message();
  else if (in_->bad())
    error_ = "reading " + description_ + " failed";
  done_ = true;
  return false;
}

std::string format_number(double v) {
  // The sign of a NaN is printed by glibc ("-nan") but not by MinGW's printf:
  // spell NaN out so that every build prints the same text.
  if (std::isnan(v)) return std::signbit(v) ? "-nan" : "nan";
  char buf[40];
  // Seventeen significant digits let a finite double be read back unchanged.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace sfsim

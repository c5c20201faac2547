/*
 * Turns comma-separated text into rows of doubles and prints doubles back as text.
 * read_numeric_csv passes each line through split_fields and parse_number, then decides whether it
 * is a header, a bad line or a row to keep.
 */
#include "csv.h"

#include "host/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace sfsim {

using host::trim;

bool parse_number(const std::string& text, double* value) { return host::parse_number(text, value); }

// Empty fields are kept: "1,,2," gives four fields, the second and the last empty. Quotes have no
// special meaning.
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

// Rows are appended to *rows as they are read, so those before a bad line remain there when it
// returns false.
bool read_numeric_csv(const std::string& path, size_t columns, std::vector<std::vector<double>>* rows,
                      std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open input file '" + path + "'";
    return false;
  }
  std::string line;
  size_t line_no = 0;
  bool first = true;
  while (std::getline(in, line)) {
    ++line_no;
    // Blank lines still count in line_no, and a header may follow them.
    if (trim(line).empty()) continue;
    const std::vector<std::string> fields = split_fields(line);
    std::vector<double> row(fields.size());
    bool numeric = true;
    size_t bad = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
      if (!parse_number(fields[i], &row[i])) {
        numeric = false;
        bad = i;
        break;
      }
    }
    // One non-numeric field is enough to make the first non-blank line a header, and its column
    // count is not checked.
    if (first && !numeric) {
      first = false;  // a header
      continue;
    }
    first = false;
    if (fields.size() != columns) {
      *error = path + ":" + std::to_string(line_no) + ": expected " + std::to_string(columns) +
               " columns, found " + std::to_string(fields.size());
      return false;
    }
    if (!numeric) {
      *error = path + ":" + std::to_string(line_no) + ": field " + std::to_string(bad + 1) + " '" +
               trim(fields[bad]) + "' is not a number";
      return false;
    }
    rows->push_back(std::move(row));
  }
  return true;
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

// Reading numeric CSV files and printing numbers for the CLI.
#pragma once

#include <string>
#include <vector>

namespace sfsim {

// Parses one number (surrounding blanks allowed); false when the text is not
// a whole number ("nan" and "inf" count as numbers).
bool parse_number(const std::string& text, double* value);

// Splits a line at commas.
std::vector<std::string> split_fields(const std::string& line);

// Reads a CSV file of rows with `columns` numbers each. A first line that is
// not numeric is a header and is skipped; blank lines are skipped. On bad
// input returns false with one line in *error naming the problem.
bool read_numeric_csv(const std::string& path, size_t columns, std::vector<std::vector<double>>* rows,
                      std::string* error);

// A number as "%.17g".
std::string format_number(double v);

}  // namespace sfsim

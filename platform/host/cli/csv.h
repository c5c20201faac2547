// Reading numeric CSV tables and printing numbers for the CLI.
#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "host/text.h"

namespace sfsim {

// Splits a line at commas.
std::vector<std::string> split_fields(const std::string& line);

// A table of numbers, one row a line, the numbers separated by commas, read
// from a file or, for the path "-", from standard input. The table is read
// once, row by row as the rows are asked for, and each row is checked when
// it is read: the memory a command needs does not grow with the length of
// its input. The first row is read ahead when the table is opened, so that
// a table without a good first row is known before anything runs; a bad row
// further down is known only when it is reached.
//
// Blank lines are skipped. The first line that is not blank is a header
// when none of its fields is a number, and is skipped; a first line with a
// number in it is a row. Every row has the same number of fields, each a
// number (host::parse_number). A UTF-8 byte-order mark at the start is
// skipped; a directory is no table.
class Table {
 public:
  // Opens the table at `path` ("-": `standard_input`) with `columns`
  // numbers a row (0: as many as its first row has) and reads up to its
  // first row. False with one line in *error on bad input.
  bool open(const std::string& path, std::istream& standard_input, size_t columns,
            std::string* error);

  // "the input file 'PATH'", or "standard input".
  const std::string& description() const { return description_; }
  size_t columns() const { return columns_; }
  // Whether the table has no row at all.
  bool empty() const { return empty_; }

  // The next row (columns() numbers into row). False after the last row,
  // and at a bad row or a failed read, then with one line in *error (which
  // is left alone otherwise); no row is handed out after that.
  bool next(double* row, std::string* error);

 private:
  // Reads the next row into row_: false at the end of the table or at bad
  // input (then error_ says what).
  bool read_row();

  std::string source_;
  std::string description_;
  std::ifstream file_;
  std::istream* in_ = nullptr;
  std::optional<host::LineReader> lines_;
  size_t columns_ = 0;
  bool first_line_ = true;
  bool ahead_ = false;  // row_ holds the first row, read by open()
  bool done_ = false;
  bool empty_ = true;
  std::vector<double> row_;
  std::string error_;
};

// A number as "%.17g".
std::string format_number(double v);

}  // namespace sfsim

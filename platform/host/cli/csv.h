// Reading numeric CSV tables and printing numbers for the CLI.
#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace sfsim {

// Splits a line at commas.
std::vector<std::string> split_fields(const std::string& line);

// A table of numbers, one row a line, the numbers separated by commas, read
// from a file or, for the path "-", from standard input. The whole table is
// read once and checked before its first row is handed out, so that bad
// input is known before anything runs; the rows are kept in a spool (in
// memory up to a limit, past it in a temporary file), so that the memory a
// command needs does not grow with the length of its input.
//
// Blank lines are skipped. The first line that is not blank is a header
// when none of its fields is a number, and is skipped; a first line with a
// number in it is a row. Every row has the same number of fields, each a
// number (host::parse_number). A UTF-8 byte-order mark at the start is
// skipped; a directory is no table.
class Table {
 public:
  Table();
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Reads the table at `path` ("-": `standard_input`) with `columns` numbers
  // a row (0: as many as its first row has). False with one line in *error
  // on bad input.
  bool read(const std::string& path, std::istream& standard_input, size_t columns, std::string* error);

  // "the input file 'PATH'", or "standard input".
  const std::string& description() const { return description_; }
  size_t columns() const { return columns_; }
  size_t rows() const { return rows_; }

  // The next row (columns() numbers into row); false after the last. Throws
  // host::Error when the spool cannot be read back.
  bool next(double* row);

 private:
  class Spool;
  std::string description_;
  size_t columns_ = 0;
  size_t rows_ = 0;
  size_t served_ = 0;
  std::unique_ptr<Spool> spool_;
};

// A number as "%.17g".
std::string format_number(double v);

}  // namespace sfsim

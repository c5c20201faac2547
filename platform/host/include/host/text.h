// Reading numbers and fields from text files (parameter files, input tables).
#pragma once

#include <cstddef>
#include <fstream>
#include <istream>
#include <string>

namespace host {

std::string trim(const std::string& s);

// One decimal number, blanks around it allowed: [+-]digits[.digits][e[+-]digits]
// (digits on at least one side of the point), or nan, inf or infinity in any
// case. Anything else is not a number (hexadecimal included); a value too
// large for a double, or one that is not zero but rounds to zero, is out of
// range. False on either, with *problem (when given) "'TEXT' is not a
// number" or "'TEXT' is out of range", TEXT a short excerpt of the field.
bool parse_number(const std::string& text, double* value, std::string* problem = nullptr);

// Whether text has the form of a number as parse_number reads it, whether or
// not its value is in range: a table's first line with such a field is no
// header.
bool has_number_form(const std::string& text);

// A short excerpt of text from an arbitrary file, fit to be quoted in a
// one-line message: blanks around it trimmed, at most 12 characters (then
// "..."), every byte that is not printable ASCII shown as '?'.
std::string excerpt(const std::string& text);

// Opens a file to read text from. False with one line in *error ("cannot
// open WHAT 'PATH'", "WHAT 'PATH' is a directory") when it cannot.
bool open_text_file(const std::string& path, const char* what, std::ifstream* in,
                    std::string* error);

// The lines of a text, numbered from 1; a UTF-8 byte-order mark before the
// first line is skipped. A line longer than kMaxLine characters ends the
// reading (next gives false, too_long() true), so that no input, however it
// is made, takes more memory than that.
class LineReader {
 public:
  static constexpr size_t kMaxLine = size_t{1} << 20;

  explicit LineReader(std::istream& in) : in_(in) {}
  bool next(std::string* line);
  size_t line_no() const { return line_no_; }
  bool too_long() const { return too_long_; }
  // "line N is longer than 1048576 characters".
  std::string too_long_message() const;

 private:
  std::istream& in_;
  size_t line_no_ = 0;
  bool too_long_ = false;
};

}  // namespace host

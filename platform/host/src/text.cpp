/*
 * Parses numbers strictly, shortens text for messages, and opens and reads text files with a
 * bounded line length. parse_number() and has_number_form() share read_number(), which tells text
 * that is no number from a number a double cannot hold. LineReader gives lines one at a time and
 * stops for good at one that is too long.
 */
#include "host/text.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <system_error>

namespace host {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The word must be in lower case, as only the text is folded. The final test refuses a mere
// beginning, so "in" does not match "inf".
bool same_letters(const char* text, size_t n, const char* word) {
  for (size_t i = 0; i < n; ++i)
    if (word[i] == '\0' || std::tolower(static_cast<unsigned char>(text[i])) != word[i])
      return false;
  return word[n] == '\0';
}

// The grammar of a decimal number; *nonzero: a digit of the significand is
// not 0.
bool is_decimal(const char* s, size_t n, bool* nonzero) {
  size_t i = 0;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  *nonzero = false;
  for (; i < n && is_digit(s[i]); ++i, ++digits) *nonzero = *nonzero || s[i] != '0';
  if (i < n && s[i] == '.') {
    for (++i; i < n && is_digit(s[i]); ++i, ++digits) *nonzero = *nonzero || s[i] != '0';
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, "." does not. An exponent
  // needs a digit of its own, so "1e" fails.
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    const size_t start = i;
    while (i < n && is_digit(s[i])) ++i;
    if (i == start) return false;
  }
  return i == n;
}

}  // namespace

std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

namespace {

enum class Form { kNotANumber, kOutOfRange, kNumber };

// Reads the trimmed text t as a number.
Form read_number(const std::string& t, double* value) {
  const char* s = t.c_str();
  const size_t sign = !t.empty() && (t[0] == '+' || t[0] == '-') ? 1 : 0;
  const double negative = sign && t[0] == '-' ? -1.0 : 1.0;
  const size_t n = t.size() - sign;
  bool nonzero = false;
  // The words are matched without the sign, whereas is_decimal takes the whole text and reads the
  // sign itself.
  if (same_letters(s + sign, n, "nan")) {
    *value = std::copysign(std::numeric_limits<double>::quiet_NaN(), negative);
    return Form::kNumber;
  }
  if (same_letters(s + sign, n, "inf") || same_letters(s + sign, n, "infinity")) {
    *value = negative * std::numeric_limits<double>::infinity();
    return Form::kNumber;
  }
  // The grammar is checked first because strtod would also accept hexadecimal text such as "0x1F".
  if (!is_decimal(s, t.size(), &nonzero)) return Form::kNotANumber;
  // The text is a decimal number: strtod reads all of it (the "C" locale).
  const double v = std::strtod(s, nullptr);
  // Overflow gives infinity, and underflow gives zero from a significand that is not zero, so
  // "1e400" and "1e-400" are out of range while "0e5" is a plain 0.
  if (std::isinf(v) || (v == 0.0 && nonzero)) return Form::kOutOfRange;
  *value = v;
  return Form::kNumber;
}

}  // namespace

// On failure *value is left untouched. The problem pointer may be null.
bool parse_number(const std::string& text, double* value, std::string* problem) {
  const std::string t = trim(text);
  const Form form = read_number(t, value);
  if (form == Form::kNumber) return true;
  if (problem)
    *problem =
        "'" + excerpt(t) + (form == Form::kOutOfRange ? "' is out of range" : "' is not a number");
  return false;
}

bool has_number_form(const std::string& text) {
  double v;
  // A number out of range still has the form of one: "1e400" gives true.
  return read_number(trim(text), &v) != Form::kNotANumber;
}

std::string excerpt(const std::string& text) {
  constexpr size_t kMost = 12;
  const std::string t = trim(text);
  std::string shown = t.substr(0, kMost);
  // Bytes outside printable ASCII become '?', so a character of several UTF-8 bytes shows as
  // several marks and control characters never reach a message.
  for (char& c : shown) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7e) c = '?';
  }
  return t.size() > kMost ? shown + "..." : shown;
}

bool open_text_file(const std::string& path, const char* what, std::ifstream* in,
                    std::string* error) {
  std::error_code ec;
  // Some platforms open a directory as a stream without an error, so it is refused beforehand. The
  // error_code form does not throw, and a missing path goes on to the failure below.
  if (std::filesystem::is_directory(path, ec)) {
    *error = std::string(what) + " '" + path + "' is a directory";
    return false;
  }
  in->open(path);
  if (!*in) {
    *error = "cannot open " + std::string(what) + " '" + path + "'";
    return false;
  }
  return true;
}

bool LineReader::next(std::string* line) {
  line->clear();
  if (too_long_) return false;
  // std::getline would grow the line without bound; this reads it a
  // character at a time from the stream's buffer and stops at the limit.
  std::istream::sentry ready(in_, true);
  // The sentry is told not to skip white space, which keeps indentation and empty lines.
  if (!ready) return false;
  std::streambuf* buffer = in_.rdbuf();
  bool any = false;
  for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
    any = true;
    if (c == '\n') break;
    // The newline is tested before the length, so a line of exactly kMaxLine characters is still
    // accepted.
    if (line->size() == kMaxLine) {
      ++line_no_;
      too_long_ = true;
      line->clear();
      return false;
    }
    line->push_back(static_cast<char>(c));
  }
  // Reading the buffer directly does not set the stream's state, so the end is marked by hand. A
  // last line without a newline has set any and is still returned.
  if (!any) {
    in_.setstate(std::ios::eofbit);
    return false;
  }
  // A UTF-8 byte order mark is dropped from the first line only, where it would otherwise become
  // part of the first name.
  if (++line_no_ == 1 && line->compare(0, 3, "\xEF\xBB\xBF") == 0) line->erase(0, 3);
  return true;
}

std::string LineReader::too_long_message() const {
  return "line " + std::to_string(line_no_) + " is longer than " + std::to_string(kMaxLine) +
         " characters";
}

}  // namespace host

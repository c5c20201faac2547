// Reading numbers and fields from text files (parameter files, input tables).
#pragma once

#include <cstdlib>
#include <string>

namespace host {

inline std::string trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

// One number, blanks around it allowed; false when the text is not a whole
// number ("nan" and "inf" count as numbers).
inline bool parse_number(const std::string& text, double* value) {
  const std::string t = trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size()) return false;
  *value = v;
  return true;
}

}  // namespace host

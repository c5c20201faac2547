// sfsim query: a MATLAB command-line call of a MEX file, with its answer
// printed.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>

#include "commands.h"
#include "common.h"
#include "csv.h"
#include "host/mex_file.h"
#include "host/text.h"

namespace sfsim {

namespace {

// An argument that parses as a number is a 1x1 double ("nan" and "inf"
// included); anything else is text, and a leading '=' forces text.
mx::ArrayPtr argument_array(const std::string& arg) {
  if (!arg.empty() && arg[0] == '=') return mx::text(arg.c_str() + 1);
  double v;
  if (host::parse_number(arg, &v)) return mx::scalar(v);
  return mx::text(arg.c_str());
}

std::string dims_of(const mxArray* a) {
  std::string s;
  const size_t nd = mxGetNumberOfDimensions_730(a);
  const size_t* d = mxGetDimensions_730(a);
  for (size_t i = 0; i < nd; ++i) s += (i ? "x" : "") + std::to_string(d[i]);
  return s;
}

template <class T>
T element(const void* data, size_t i) {
  T v;
  std::memcpy(&v, static_cast<const unsigned char*>(data) + i * sizeof v, sizeof v);
  return v;
}

// Element i of numeric or logical data: a 64-bit integer exactly, every other
// class as its value in a double, "%.17g".
std::string number_text(const void* data, mxClassID cls, size_t i) {
  switch (cls) {
    case mxDOUBLE_CLASS: return format_number(element<double>(data, i));
    case mxSINGLE_CLASS: return format_number(element<float>(data, i));
    case mxINT8_CLASS: return format_number(element<int8_t>(data, i));
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return format_number(element<uint8_t>(data, i));
    case mxINT16_CLASS: return format_number(element<int16_t>(data, i));
    case mxUINT16_CLASS: return format_number(element<uint16_t>(data, i));
    case mxINT32_CLASS: return format_number(element<int32_t>(data, i));
    case mxUINT32_CLASS: return format_number(element<uint32_t>(data, i));
    case mxINT64_CLASS: return std::to_string(element<int64_t>(data, i));
    case mxUINT64_CLASS: return std::to_string(element<uint64_t>(data, i));
    default: return "?";
  }
}

// The numbers, separated by spaces, in MATLAB's element order; a complex
// element as re+imi.
std::string numbers_of(const mxArray* a) {
  const size_t n = mxGetNumberOfElements(a);
  if (n == 0) return "[]";
  const mxClassID cls = mxGetClassID(a);
  const void* re = mxGetData(a);
  const void* im = mxIsComplex(a) ? mxGetImagData(a) : nullptr;
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += number_text(re, cls, i);
    if (!im) continue;
    std::string imaginary = number_text(im, cls, i);
    if (imaginary[0] != '-') imaginary = "+" + imaginary;
    s += imaginary + "i";
  }
  return s;
}

bool is_container(const mxArray* v) {
  return v && (mxIsStruct(v) || mxIsCell(v)) && mxGetNumberOfElements(v) > 0;
}

void print_value(std::ostream& out, const mxArray* a, int indent);

// A value after its label ("name:" or "{k}:"): a struct or cell with
// elements as its size and class, then its content one level in; anything
// else on the same line.
void print_labelled(std::ostream& out, const mxArray* v, int indent) {
  if (is_container(v)) {
    out << " " << dims_of(v) << " " << mxGetClassName(v) << "\n";
    print_value(out, v, indent + 1);
  } else {
    out << " ";
    print_value(out, v, 0);
  }
}

void print_struct(std::ostream& out, const mxArray* a, int indent) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  const size_t n = mxGetNumberOfElements(a);
  const int nf = mxGetNumberOfFields(a);
  for (size_t e = 0; e < n; ++e) {
    int inner = indent;
    if (n != 1) {
      out << pad << "(" << e + 1 << ")\n";
      ++inner;
    }
    const std::string ipad(static_cast<size_t>(inner) * 2, ' ');
    for (int f = 0; f < nf; ++f) {
      const char* name = mxGetFieldNameByNumber(a, f);
      out << ipad << name << ":";
      print_labelled(out, mxGetField_730(a, e, name), inner);
    }
  }
}

void print_value(std::ostream& out, const mxArray* a, int indent) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  if (!a) {
    out << pad << "[]\n";
  } else if (mxIsStruct(a)) {
    if (mxGetNumberOfElements(a) == 0)
      out << pad << "[]\n";
    else
      print_struct(out, a, indent);
  } else if (mxIsCell(a)) {
    if (mxGetNumberOfElements(a) == 0) out << pad << "{}\n";
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
      out << pad << "{" << i + 1 << "}:";
      print_labelled(out, mxGetCell_730(a, i), indent);
    }
  } else if (mxIsChar(a)) {
    out << pad << "'" << mx::string_of(a) << "'\n";
  } else if (mxIsNumeric(a) || mxIsLogical(a)) {
    out << pad << numbers_of(a) << "\n";
  } else {
    out << pad << "<" << mxGetClassName(a) << ">\n";
  }
}

}  // namespace

void print_answer(std::ostream& out, const mxArray* answer) { print_value(out, answer, 0); }

int query(const std::vector<std::string>& args, std::istream&, std::ostream& out,
          std::ostream& err) {
  const CommandText& text = kQueryCommand;
  if (args.empty()) return report_usage(err, text, "no MEX file given");
  std::string error;
  const std::shared_ptr<host::MexFile> file = load_mex_file(mex_file_path(args[0]), &error);
  if (!file) return report(err, text, error, kBadInput);
  std::vector<mx::ArrayPtr> owned;
  std::vector<const mxArray*> argv;
  for (size_t i = 1; i < args.size(); ++i) {
    owned.push_back(argument_array(args[i]));
    argv.push_back(owned.back().get());
  }
  try {
    mx::ArrayPtr answer = file->call_command_line(argv);
    // A command without an answer ("sf_mex_unlock") prints nothing.
    if (answer) print_answer(out, answer.get());
  } catch (const host::Error& e) {
    // The MATLAB error of the call, as MATLAB would show it, on one line.
    err << one_line(e.what()) << "\n";
    return kRunError;
  }
  return kOk;
}

}  // namespace sfsim

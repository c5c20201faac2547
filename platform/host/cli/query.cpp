// sfsim query: a MATLAB command-line call of a MEX file, with its answer
// printed.
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>

#include "commands.h"
#include "csv.h"
#include "host/host.h"

namespace sfsim {

namespace {

// An argument that parses as a number is a 1x1 double ("nan" and "inf"
// included); anything else is text, and a leading '=' forces text.
mx::ArrayPtr argument_array(const std::string& arg) {
  if (!arg.empty() && arg[0] == '=') return mx::text(arg.c_str() + 1);
  double v;
  if (parse_number(arg, &v)) return mx::scalar(v);
  return mx::text(arg.c_str());
}

std::string text_of(const mxArray* a) {
  const size_t n = mxGetNumberOfElements(a);
  std::string s(n + 1, '\0');
  mxGetString_730(a, &s[0], s.size());
  s.resize(std::strlen(s.c_str()));
  return s;
}

std::string dims_of(const mxArray* a) {
  std::string s;
  const size_t nd = mxGetNumberOfDimensions_730(a);
  const size_t* d = mxGetDimensions_730(a);
  for (size_t i = 0; i < nd; ++i) s += (i ? "x" : "") + std::to_string(d[i]);
  return s;
}

std::string numbers_of(const mxArray* a) {
  if (mxGetNumberOfElements(a) == 0) return "[]";
  std::string s;
  const size_t n = mxGetNumberOfElements(a);
  const auto* p = static_cast<const unsigned char*>(mxGetData(a));
  const size_t size = mxGetElementSize(a);
  for (size_t i = 0; i < n; ++i) {
    // Read element i through a 1x1 array of the same class.
    mx::ArrayPtr one(mxCreateNumericMatrix_730(1, 1, mxGetClassID(a), mxREAL));
    std::memcpy(mxGetData(one.get()), p + i * size, size);
    s += (i ? " " : "") + format_number(mxGetScalar(one.get()));
  }
  return s;
}

void print_value(std::ostream& out, const mxArray* a, int indent);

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
      const mxArray* v = mxGetField_730(a, e, name);
      out << ipad << name << ":";
      if (v && (mxIsStruct(v) || mxIsCell(v)) && mxGetNumberOfElements(v) > 0) {
        out << " " << dims_of(v) << " " << mxGetClassName(v) << "\n";
        print_value(out, v, inner + 1);
      } else {
        out << " ";
        print_value(out, v, 0);
      }
    }
  }
}

void print_value(std::ostream& out, const mxArray* a, int indent) {
  const std::string pad(static_cast<size_t>(indent) * 2, ' ');
  if (!a) {
    out << pad << "[]\n";
  } else if (mxIsStruct(a)) {
    if (mxGetNumberOfElements(a) == 0) out << pad << "[]\n";
    else print_struct(out, a, indent);
  } else if (mxIsCell(a)) {
    if (mxGetNumberOfElements(a) == 0) out << pad << "{}\n";
    for (size_t i = 0; i < mxGetNumberOfElements(a); ++i) {
      out << pad << "{" << i + 1 << "}: ";
      print_value(out, mxGetCell_730(a, i), 0);
    }
  } else if (mxIsChar(a)) {
    out << pad << "'" << text_of(a) << "'\n";
  } else if (mxIsNumeric(a) || mxIsLogical(a)) {
    out << pad << numbers_of(a) << "\n";
  } else {
    out << pad << "<" << mxGetClassName(a) << ">\n";
  }
}

}  // namespace

void print_answer(std::ostream& out, const mxArray* answer) { print_value(out, answer, 0); }

int query(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (args.empty()) {
    err << "sfsim query: no MEX file given (usage: sfsim query MEXFILE ARG...)\n";
    return kBadInput;
  }
  std::unique_ptr<host::MexFile> file;
  try {
    file = std::make_unique<host::MexFile>(args[0]);
  } catch (const host::Error& e) {
    err << "sfsim query: " << e.what() << "\n";
    return kBadInput;
  }
  std::vector<mx::ArrayPtr> owned;
  std::vector<const mxArray*> argv;
  for (size_t i = 1; i < args.size(); ++i) {
    owned.push_back(argument_array(args[i]));
    argv.push_back(owned.back().get());
  }
  try {
    mx::ArrayPtr answer = file->call_command_line(argv);
    print_answer(out, answer.get());
  } catch (const host::Error& e) {
    err << e.what() << "\n";
    return kRunError;
  }
  return kOk;
}

}  // namespace sfsim

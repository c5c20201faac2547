// The matrix library.
#include "mx/mx.h"

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// The array. It begins with the data pointer that the inline mxGetPr reads
// (mx.h): set by set_data_pointer whenever the real data is made, and the
// real data never changes size afterwards.
struct mxArray_tag : mx_array_data {
  mxArray_tag() : mx_array_data{nullptr} {}
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<size_t> dims{0, 0};
  bool complex = false;
  bool sparse = false;
  bool persistent = false;
  std::vector<unsigned char> real;
  std::vector<unsigned char> imag;
  std::vector<mxArray*> cells;  // cell elements, or struct values element-major
  std::vector<std::string> field_names;
  std::string class_name;      // objects only
  mxArray* content = nullptr;  // objects only
};

namespace {

// Counts array headers, nested ones included. make and mxDuplicateArray add one, mxDestroyArray
// takes one off, so an array that has been counted must go through mxDestroyArray and not a bare
// delete.
std::atomic<long> g_live{0};

// Allocations to go until the forced failure (mx_fail_allocation); 0: none.
std::atomic<long> g_failure_in{0};

// True for the one allocation that the test hook makes fail. Without a
// forced failure it costs one relaxed load.
inline bool forced_failure() noexcept {
  if (g_failure_in.load(std::memory_order_relaxed) <= 0) return false;
  return g_failure_in.fetch_sub(1, std::memory_order_relaxed) == 1;
}

// The element at p as a T, converted to double.
template <class T>
double element_as_double(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return static_cast<double>(v);
}

size_t element_size(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS: return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS: return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return 1;
    case mxCELL_CLASS:
    case mxSTRUCT_CLASS:
    case mxOBJECT_CLASS: return sizeof(mxArray*);
    default: return 0;
  }
}

// Relies on the enumerators from mxDOUBLE_CLASS to mxUINT64_CLASS being contiguous in mx.h.
// Logical and char are not counted as numeric, so the creators that accept them test for them
// separately.
bool is_numeric(mxClassID cls) { return cls >= mxDOUBLE_CLASS && cls <= mxUINT64_CLASS; }

size_t count(const std::vector<size_t>& dims) {
  size_t n = 1;
  for (size_t d : dims) n *= d;
  return n;
}

// The element count of dims, or false when it (or its size in bytes with
// elements of `size` bytes) does not fit in size_t.
bool checked_count(const std::vector<size_t>& dims, size_t size, size_t* n) {
  size_t c = 1;
  for (size_t d : dims) {
    // Dividing first detects the overflow before the multiplication can wrap. With a 64-bit size_t
    // and dims {2^32, 2^32}, c is 2^32 at the second step and SIZE_MAX / d is 2^32 - 1, so the
    // shape is refused. The test for zero guards the division.
    if (d != 0 && c > SIZE_MAX / d) return false;
    c *= d;
  }
  if (size != 0 && c > SIZE_MAX / size) return false;
  *n = c;
  return true;
}

// Runs f; an allocation that fails inside it gives the fallback. No C++
// exception leaves this library.
template <class R, class F>
R guarded(R fallback, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return fallback;
  }
}

// Brings a shape to canonical form: trailing ones beyond the second dimension go, and a single
// dimension becomes a column. {2, 3, 1, 1} gives 2x3, {5} gives 5x1, and {2, 1, 3} stays as it is.
std::vector<size_t> normalise(size_t ndim, const size_t* dims) {
  // A null list counts as having no entries whatever ndim says, so the range below is never built
  // from a null pointer plus an offset.
  if (!dims) ndim = 0;
  std::vector<size_t> v(dims, dims + ndim);
  while (v.size() > 2 && v.back() == 1) v.pop_back();
  while (v.size() < 2) v.push_back(v.empty() ? 0 : 1);
  return v;
}

void set_data_pointer(mxArray* a) {
  a->real_double = a->cls == mxDOUBLE_CLASS && !a->real.empty()
                       ? reinterpret_cast<double*>(a->real.data())
                       : nullptr;
}

mxArray* make(mxClassID cls, std::vector<size_t> dims, bool complex) noexcept {
  size_t n = 0;
  if (!checked_count(dims, element_size(cls), &n)) return nullptr;
  if (forced_failure()) return nullptr;
  std::unique_ptr<mxArray_tag> a(new (std::nothrow) mxArray_tag);
  if (!a) return nullptr;
  const bool ok = guarded(false, [&] {
    a->cls = cls;
    a->dims = std::move(dims);
    if (cls == mxCELL_CLASS) {
      a->cells.assign(n, nullptr);
    } else if (cls != mxSTRUCT_CLASS && cls != mxOBJECT_CLASS) {
      a->real.assign(n * element_size(cls), 0);
      if (complex && is_numeric(cls)) {
        a->complex = true;
        a->imag.assign(n * element_size(cls), 0);
      }
    }
    return true;
  });
  if (!ok) return nullptr;
  set_data_pointer(a.get());
  ++g_live;
  return a.release();
}

// make() for an m-by-n array; nothing of the shape's set-up can throw out.
mxArray* make_mn(mxClassID cls, size_t m, size_t n, bool complex) noexcept {
  return guarded<mxArray*>(nullptr, [&] { return make(cls, {m, n}, complex); });
}

bool valid_field_name(const char* name) {
  // The cast matters: isalpha is undefined for negative char values. An empty name fails here too,
  // since its first character is the terminator.
  if (!name || !std::isalpha(static_cast<unsigned char>(name[0]))) return false;
  for (const char* p = name; *p; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p)) && *p != '_') return false;
  return true;
}

// Names are taken as given, without valid_field_name: a null entry becomes an empty name and
// duplicates are kept.
mxArray* make_struct(std::vector<size_t> dims, int nfields, const char** names) noexcept {
  if (nfields < 0 || (nfields > 0 && !names)) return nullptr;
  size_t n = 0;
  // Checks the size of the whole slot table, not just the element count: a 2x3 struct with 4
  // fields needs 6 * 4 = 24 pointers.
  if (!checked_count(dims, sizeof(mxArray*) * static_cast<size_t>(nfields), &n)) return nullptr;
  mxArray* a = make(mxSTRUCT_CLASS, std::move(dims), false);
  if (!a) return nullptr;
  const bool ok = guarded(false, [&] {
    for (int i = 0; i < nfields; ++i) a->field_names.emplace_back(names[i] ? names[i] : "");
    a->cells.assign(n * a->field_names.size(), nullptr);
    return true;
  });
  if (!ok) {
    // make has already counted the array, so it must be released through mxDestroyArray to bring
    // g_live back.
    mxDestroyArray(a);
    return nullptr;
  }
  return a;
}

// Linear search; with duplicate names the first one wins. It also gives -1 for null and for
// anything that is not a struct, so callers that test for a negative result need no class check of
// their own.
int field_number(const mxArray* a, const char* name) {
  if (!a || a->cls != mxSTRUCT_CLASS || !name) return -1;
  for (size_t i = 0; i < a->field_names.size(); ++i)
    if (a->field_names[i] == name) return static_cast<int>(i);
  return -1;
}

}  // namespace

extern "C" {

mxArray* mxCreateDoubleMatrix_730(size_t m, size_t n, mxComplexity complexity) {
  return make_mn(mxDOUBLE_CLASS, m, n, complexity == mxCOMPLEX);
}

mxArray* mxCreateDoubleScalar(double value) {
  mxArray* a = make_mn(mxDOUBLE_CLASS, 1, 1, false);
  if (a) std::memcpy(a->real.data(), &value, sizeof value);
  return a;
}

mxArray* mxCreateNumericMatrix_730(size_t m, size_t n, mxClassID cls, mxComplexity complexity) {
  // Cells, structs and objects are refused because they hold owned pointers rather than raw data
  // and have creators of their own.
  if (!is_numeric(cls) && cls != mxLOGICAL_CLASS && cls != mxCHAR_CLASS) return nullptr;
  return make_mn(cls, m, n, complexity == mxCOMPLEX);
}

mxArray* mxCreateNumericArray_730(size_t ndim, const size_t* dims, mxClassID cls,
                                  mxComplexity complexity) {
  if (!is_numeric(cls) && cls != mxLOGICAL_CLASS && cls != mxCHAR_CLASS) return nullptr;
  return guarded<mxArray*>(
      nullptr, [&] { return make(cls, normalise(ndim, dims), complexity == mxCOMPLEX); });
}

mxArray* mxCreateLogicalScalar(bool value) {
  mxArray* a = make_mn(mxLOGICAL_CLASS, 1, 1, false);
  if (a) a->real[0] = value ? 1 : 0;
  return a;
}

mxArray* mxCreateLogicalMatrix_730(size_t m, size_t n) {
  return make_mn(mxLOGICAL_CLASS, m, n, false);
}

mxArray* mxCreateString(const char* text) {
  if (!text) text = "";
  const size_t len = std::strlen(text);
  // Empty or null text gives a 0x0 array, other text a 1-by-len row.
  mxArray* a = make_mn(mxCHAR_CLASS, len == 0 ? 0 : 1, len, false);
  if (!a) return nullptr;
  for (size_t i = 0; i < len; ++i) {
    // Widening through unsigned char keeps bytes above 127 positive: byte 0xE9 is stored as 233,
    // not sign-extended to 65513.
    const mxChar c = static_cast<unsigned char>(text[i]);
    std::memcpy(a->real.data() + i * sizeof(mxChar), &c, sizeof c);
  }
  return a;
}

mxArray* mxCreateCharArray_730(size_t ndim, const size_t* dims) {
  return guarded<mxArray*>(nullptr,
                           [&] { return make(mxCHAR_CLASS, normalise(ndim, dims), false); });
}

mxArray* mxCreateCellMatrix_730(size_t m, size_t n) { return make_mn(mxCELL_CLASS, m, n, false); }

mxArray* mxCreateCellArray_730(size_t ndim, const size_t* dims) {
  return guarded<mxArray*>(nullptr,
                           [&] { return make(mxCELL_CLASS, normalise(ndim, dims), false); });
}

mxArray* mxCreateStructMatrix_730(size_t m, size_t n, int nfields, const char** field_names) {
  return guarded<mxArray*>(nullptr, [&] { return make_struct({m, n}, nfields, field_names); });
}

mxArray* mxCreateStructArray_730(size_t ndim, const size_t* dims, int nfields,
                                 const char** field_names) {
  return guarded<mxArray*>(
      nullptr, [&] { return make_struct(normalise(ndim, dims), nfields, field_names); });
}

mxArray* mxDuplicateArray(const mxArray* src) {
  if (!src || forced_failure()) return nullptr;
  mxArray* a = new (std::nothrow) mxArray_tag;
  if (!a) return nullptr;
  ++g_live;
  const bool ok = guarded(false, [&] {
    a->cls = src->cls;
    a->dims = src->dims;
    a->complex = src->complex;
    a->sparse = src->sparse;
    a->persistent = false;
    a->real = src->real;
    a->imag = src->imag;
    a->field_names = src->field_names;
    a->class_name = src->class_name;
    a->cells.reserve(src->cells.size());
    for (const mxArray* c : src->cells) {
      mxArray* copy = mxDuplicateArray(c);
      a->cells.push_back(copy);  // reserved: cannot throw
      if (c && !copy) return false;
    }
    a->content = mxDuplicateArray(src->content);
    return !src->content || a->content;
  });
  set_data_pointer(a);
  if (!ok) {
    mxDestroyArray(a);
    return nullptr;
  }
  return a;
}

// Destroys the whole tree below the array. The persistent flag is not consulted, so a caller that
// wants to keep such an array must check it first.
void mxDestroyArray(mxArray* a) {
  if (!a) return;
  for (mxArray* c : a->cells) mxDestroyArray(c);
  mxDestroyArray(a->content);
  delete a;
  --g_live;
}

mxClassID mxGetClassID(const mxArray* a) { return a ? a->cls : mxUNKNOWN_CLASS; }

// For an object the result points into the array and lasts no longer than it; the other names are
// string literals.
const char* mxGetClassName(const mxArray* a) {
  if (!a) return "unknown";
  switch (a->cls) {
    case mxCELL_CLASS: return "cell";
    case mxSTRUCT_CLASS: return "struct";
    case mxLOGICAL_CLASS: return "logical";
    case mxCHAR_CLASS: return "char";
    case mxDOUBLE_CLASS: return "double";
    case mxSINGLE_CLASS: return "single";
    case mxINT8_CLASS: return "int8";
    case mxUINT8_CLASS: return "uint8";
    case mxINT16_CLASS: return "int16";
    case mxUINT16_CLASS: return "uint16";
    case mxINT32_CLASS: return "int32";
    case mxUINT32_CLASS: return "uint32";
    case mxINT64_CLASS: return "int64";
    case mxUINT64_CLASS: return "uint64";
    case mxFUNCTION_CLASS: return "function_handle";
    case mxOBJECT_CLASS: return a->class_name.c_str();
    default: return "unknown";
  }
}

bool mxIsClass(const mxArray* a, const char* name) {
  return a && name && std::strcmp(mxGetClassName(a), name) == 0;
}
bool mxIsChar(const mxArray* a) { return a && a->cls == mxCHAR_CLASS; }
bool mxIsDouble(const mxArray* a) { return a && a->cls == mxDOUBLE_CLASS; }
bool mxIsNumeric(const mxArray* a) { return a && is_numeric(a->cls); }
bool mxIsLogical(const mxArray* a) { return a && a->cls == mxLOGICAL_CLASS; }
bool mxIsCell(const mxArray* a) { return a && a->cls == mxCELL_CLASS; }
bool mxIsStruct(const mxArray* a) { return a && a->cls == mxSTRUCT_CLASS; }
bool mxIsComplex(const mxArray* a) { return a && a->complex; }
bool mxIsSparse(const mxArray* a) { return a && a->sparse; }
bool mxIsEmpty(const mxArray* a) { return !a || count(a->dims) == 0; }
size_t mxGetM(const mxArray* a) { return a ? a->dims[0] : 0; }
// Folds all dimensions after the first into one: a 2x3x4 array has M = 2 and N = 12, so M * N is
// still the element count.
size_t mxGetN(const mxArray* a) {
  if (!a) return 0;
  size_t n = 1;
  for (size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
  return n;
}
size_t mxGetNumberOfDimensions_730(const mxArray* a) { return a ? a->dims.size() : 0; }
const size_t* mxGetDimensions_730(const mxArray* a) { return a ? a->dims.data() : nullptr; }
size_t mxGetNumberOfElements(const mxArray* a) { return a ? count(a->dims) : 0; }
size_t mxGetElementSize(const mxArray* a) { return a ? element_size(a->cls) : 0; }

// Gives null for any class but double; mxGetImagData serves the others.
double* mxGetPi(const mxArray* a) {
  if (!a || a->cls != mxDOUBLE_CLASS || a->imag.empty()) return nullptr;
  return reinterpret_cast<double*>(const_cast<unsigned char*>(a->imag.data()));
}

void* mxGetData(const mxArray* a) {
  if (!a || a->real.empty()) return nullptr;
  return const_cast<unsigned char*>(a->real.data());
}

void* mxGetImagData(const mxArray* a) {
  if (!a || a->imag.empty()) return nullptr;
  return const_cast<unsigned char*>(a->imag.data());
}

double mx_element_as_double(const void* data, mxClassID cls, size_t index) {
  if (!data) return 0.0;
  const unsigned char* p = static_cast<const unsigned char*>(data) + index * element_size(cls);
  switch (cls) {
    case mxDOUBLE_CLASS: return element_as_double<double>(p);
    case mxSINGLE_CLASS: return element_as_double<float>(p);
    case mxINT8_CLASS: return element_as_double<int8_t>(p);
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS: return element_as_double<uint8_t>(p);
    case mxINT16_CLASS: return element_as_double<int16_t>(p);
    case mxUINT16_CLASS:
    case mxCHAR_CLASS: return element_as_double<uint16_t>(p);
    case mxINT32_CLASS: return element_as_double<int32_t>(p);
    case mxUINT32_CLASS: return element_as_double<uint32_t>(p);
    case mxINT64_CLASS: return element_as_double<int64_t>(p);
    case mxUINT64_CLASS: return element_as_double<uint64_t>(p);
    default: return 0.0;
  }
}

double mxGetScalar(const mxArray* a) {
  if (!a || a->real.empty()) return 0.0;
  return mx_element_as_double(a->real.data(), a->cls, 0);
}

int mxGetString_730(const mxArray* a, char* buf, size_t buflen) {
  if (!buf || buflen == 0) return 1;
  buf[0] = '\0';
  if (!a || a->cls != mxCHAR_CLASS) return 1;
  const size_t n = count(a->dims);
  // One byte is kept back for the terminator. "hello" into a buffer of 4 keeps 3 characters, gives
  // "hel" and returns 1 for the truncation.
  const size_t keep = n < buflen - 1 ? n : buflen - 1;
  for (size_t i = 0; i < keep; ++i) {
    mxChar c;
    std::memcpy(&c, a->real.data() + i * sizeof c, sizeof c);
    buf[i] = c < 128 ? static_cast<char>(c) : '?';
  }
  buf[keep] = '\0';
  return keep == n ? 0 : 1;
}

// The result is still owned by the cell array, so the caller must not destroy it.
mxArray* mxGetCell_730(const mxArray* a, size_t index) {
  if (!a || a->cls != mxCELL_CLASS || index >= a->cells.size()) return nullptr;
  return a->cells[index];
}

// Takes ownership of value on success. With a wrong class or an index out of range nothing is
// stored, and value remains the caller's.
void mxSetCell_730(mxArray* a, size_t index, mxArray* value) {
  if (!a || a->cls != mxCELL_CLASS || index >= a->cells.size()) return;
  // Storing the element that is already there must not destroy it, or the slot would keep a
  // dangling pointer.
  if (a->cells[index] != value) mxDestroyArray(a->cells[index]);
  a->cells[index] = value;
}

int mxGetNumberOfFields(const mxArray* a) {
  return a && a->cls == mxSTRUCT_CLASS ? static_cast<int>(a->field_names.size()) : 0;
}

const char* mxGetFieldNameByNumber(const mxArray* a, int number) {
  if (!a || a->cls != mxSTRUCT_CLASS || number < 0 ||
      static_cast<size_t>(number) >= a->field_names.size())
    return nullptr;
  // Points into field_names, so adding a field may invalidate it.
  return a->field_names[static_cast<size_t>(number)].c_str();
}

int mxGetFieldNumber(const mxArray* a, const char* name) { return field_number(a, name); }

mxArray* mxGetField_730(const mxArray* a, size_t index, const char* name) {
  const int f = field_number(a, name);
  if (f < 0 || index >= count(a->dims)) return nullptr;
  // Values lie element by element: with 3 fields, field 1 of element 2 is at 2 * 3 + 1 = 7.
  return a->cells[index * a->field_names.size() + static_cast<size_t>(f)];
}

void mxSetField_730(mxArray* a, size_t index, const char* name, mxArray* value) {
  const int f = field_number(a, name);
  if (f < 0 || index >= count(a->dims)) return;
  mxArray*& slot = a->cells[index * a->field_names.size() + static_cast<size_t>(f)];
  if (slot != value) mxDestroyArray(slot);
  slot = value;
}

int mxAddField(mxArray* a, const char* name) {
  if (!a || a->cls != mxSTRUCT_CLASS || !valid_field_name(name) || field_number(a, name) >= 0)
    return -1;
  return guarded(-1, [&] {
    const size_t n = count(a->dims);
    const size_t old_fields = a->field_names.size();
    std::vector<mxArray*> cells(n * (old_fields + 1), nullptr);
    for (size_t e = 0; e < n; ++e)
      for (size_t f = 0; f < old_fields; ++f)
        cells[e * (old_fields + 1) + f] = a->cells[e * old_fields + f];
    a->field_names.emplace_back(name);
    a->cells.swap(cells);
    return static_cast<int>(old_fields);
  });
}

mxArray* mx_create_object(const char* class_name, mxArray* content) {
  mxArray* a = guarded<mxArray*>(nullptr, [&] { return make_mn(mxOBJECT_CLASS, 1, 1, false); });
  if (!a || !guarded(false, [&] {
        a->class_name = class_name ? class_name : "";
        return true;
      })) {
    mxDestroyArray(a);
    mxDestroyArray(content);
    return nullptr;
  }
  a->content = content;
  return a;
}

// The content is lent, not copied; it lives as long as the object.
const mxArray* mx_object_content(const mxArray* a) {
  return a && a->cls == mxOBJECT_CLASS ? a->content : nullptr;
}

void mx_set_sparse(mxArray* a, bool sparse) {
  if (a) a->sparse = sparse;
}

void mx_set_persistent(mxArray* a, bool persistent) {
  if (a) a->persistent = persistent;
}

bool mx_is_persistent(const mxArray* a) { return a && a->persistent; }

long mx_live_array_count(void) { return g_live.load(); }

void mx_fail_allocation(long n) { g_failure_in.store(n > 0 ? n : 0); }

bool mx_allocation_failure_pending(void) { return g_failure_in.load() > 0; }

}  // extern "C"

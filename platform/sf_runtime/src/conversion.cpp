// Conversions between chart data and MATLAB arrays, the slot, cell and
// struct helpers, the decoder of coded struct arrays, and MATLAB calls with
// errors trapped.
//
// Chart data in native form: type codes as SfTypeCode (double 8 bytes,
// single 4, int8/uint8 1, int16/uint16 2, int32/uint32 4, boolean 1 byte,
// char 1 byte per character). Dimensions: null (or ndims 0) is a scalar
// 1x1, one dimension N is an N-by-1 column. Elements lie in MATLAB's
// column-major order for order 0 and in row-major order otherwise; complex
// data lies as (real, imaginary) pairs. An element size of 0 means the
// type's own; any other must equal it.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "internal.h"

namespace sfr {

namespace {

// How one native type code maps to MATLAB: the array class, the bytes of one native element, and
// the class name that error texts show. For char the size is that of the native side, one byte,
// while an mxChar takes two, so char data can't be block-copied like the rest.
struct TypeInfo {
  mxClassID cls;
  size_t size;
  const char* class_name;
};

// Fills *info and returns true for a known code; an unknown code returns false and leaves *info as
// it was.
bool type_info(int type, TypeInfo* info) {
  switch (type) {
    case kSfDouble: *info = {mxDOUBLE_CLASS, 8, "double"}; return true;
    case kSfSingle: *info = {mxSINGLE_CLASS, 4, "single"}; return true;
    case kSfInt8: *info = {mxINT8_CLASS, 1, "int8"}; return true;
    case kSfUint8: *info = {mxUINT8_CLASS, 1, "uint8"}; return true;
    case kSfInt16: *info = {mxINT16_CLASS, 2, "int16"}; return true;
    case kSfUint16: *info = {mxUINT16_CLASS, 2, "uint16"}; return true;
    case kSfInt32: *info = {mxINT32_CLASS, 4, "int32"}; return true;
    case kSfUint32: *info = {mxUINT32_CLASS, 4, "uint32"}; return true;
    case kSfBoolean: *info = {mxLOGICAL_CLASS, 1, "logical"}; return true;
    case kSfChar: *info = {mxCHAR_CLASS, 1, "char"}; return true;
    default: return false;
  }
}

// The raising form of type_info, for callers that can't go on without a type. The name serves only
// the error text.
TypeInfo require_type(int type, const char* name) {
  TypeInfo info{};
  if (!type_info(type, &info)) internal_error("Unknown data type %d of '%s'.\n", type, name);
  return info;
}

// A negative size becomes a huge size_t in the cast, so it matches no type and is refused like any
// other wrong size.
void check_element_size(int element_size, const TypeInfo& t, const char* name) {
  if (element_size != 0 && static_cast<size_t>(element_size) != t.size)
    internal_error("Element size %d does not fit the %s data '%s'.\n", element_size, t.class_name,
                   name);
}

// Dimensions as MATLAB keeps them: at least two, no trailing 1 beyond two.
std::vector<size_t> dims_of(int ndims, const size_t* dims) {
  // A lone N gets a second dimension, so {3} becomes {3,1}. {2,3,1,1} shrinks to {2,3}, while
  // {1,1,1} stops at {1,1}. Without this, the exact comparison with MATLAB's own dimensions in
  // to_native would refuse equal shapes.
  if (!dims || ndims <= 0) return {1, 1};
  std::vector<size_t> v(dims, dims + ndims);
  if (v.size() == 1) v.push_back(1);
  while (v.size() > 2 && v.back() == 1) v.pop_back();
  return v;
}

// One zero dimension makes the count 0; the conversions then accept a null data pointer and copy
// nothing.
size_t count_of(const std::vector<size_t>& dims) {
  size_t n = 1;
  for (size_t d : dims) n *= d;
  return n;
}

std::string dims_text(const std::vector<size_t>& dims) {
  std::string s;
  for (size_t i = 0; i < dims.size(); ++i) s += (i ? "x" : "") + std::to_string(dims[i]);
  return s;
}

// The native index of the element at column-major index k.
size_t native_index(size_t k, const std::vector<size_t>& dims, int order) {
  // For any other order, k is split into subscripts with the first dimension running fastest, then
  // folded again with the last running fastest. In a 2x3 array, k = 3 gives subscripts (1,1) and
  // the native index 1*3 + 1 = 4; k = 1 gives (1,0) and index 3.
  if (order == 0) return k;
  size_t index = 0;
  size_t rest = k;
  std::vector<size_t> sub(dims.size());
  for (size_t d = 0; d < dims.size(); ++d) {
    // A zero dimension would divide by zero here, so its subscript is taken as 0.
    sub[d] = dims[d] ? rest % dims[d] : 0;
    rest = dims[d] ? rest / dims[d] : 0;
  }
  for (size_t d = 0; d < dims.size(); ++d) index = index * dims[d] + sub[d];
  return index;
}

// Builds the dotted path for error texts by walking from the identifier up to its root and putting
// each parent in front: c with parent b, whose parent is a, gives "a.b.c". A missing name leaves
// an empty part, and a null identifier gives an empty string.
std::string identifier_name(const EmlIdentifier* id) {
  if (!id) return std::string();
  std::string name = id->name ? id->name : "";
  for (const EmlIdentifier* p = id->parent; p; p = p->parent)
    name = std::string(p->name ? p->name : "") + "." + name;
  return name;
}

// An integer of [lo, hi] from a double as MATLAB converts: rounded half
// away from zero, saturated, NaN to 0.
template <class T>
T saturate(double x) {
  // NaN has to go first: it fails both range comparisons below and would reach the cast, which is
  // undefined for it.
  if (std::isnan(x)) return T(0);
  const double r = std::round(x);
  // The range is tested on the rounded double, before the cast, because casting a value outside T
  // is undefined. For int8, 127.5 rounds to 128 and gives 127, 2.5 gives 3 and -2.5 gives -3.
  if (r <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (r >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(r);
}

// Writes one native element of the given type at p, converting from double. It goes through memcpy
// because p is a plain byte position with no promised alignment. An unknown type writes nothing;
// to_native has already refused those through require_type.
void store_double(unsigned char* p, int type, double x) {
  switch (type) {
    case kSfDouble: std::memcpy(p, &x, 8); break;
    case kSfSingle: {
      const float v = static_cast<float>(x);
      std::memcpy(p, &v, 4);
      break;
    }
    case kSfInt8: {
      const int8_t v = saturate<int8_t>(x);
      std::memcpy(p, &v, 1);
      break;
    }
    case kSfUint8: {
      const uint8_t v = saturate<uint8_t>(x);
      std::memcpy(p, &v, 1);
      break;
    }
    case kSfInt16: {
      const int16_t v = saturate<int16_t>(x);
      std::memcpy(p, &v, 2);
      break;
    }
    case kSfUint16: {
      const uint16_t v = saturate<uint16_t>(x);
      std::memcpy(p, &v, 2);
      break;
    }
    case kSfInt32: {
      const int32_t v = saturate<int32_t>(x);
      std::memcpy(p, &v, 4);
      break;
    }
    case kSfUint32: {
      const uint32_t v = saturate<uint32_t>(x);
      std::memcpy(p, &v, 4);
      break;
    }
    case kSfBoolean: p[0] = x != 0.0 ? 1 : 0; break;
    // Native chars are single bytes, so a character code above 255 is stored as 255 instead of
    // wrapping round to another character.
    case kSfChar: p[0] = static_cast<unsigned char>(saturate<uint8_t>(x)); break;
    default: break;
  }
}

// Builds a new MATLAB array from native data and gives its ownership to the caller. All arguments
// are checked before the array is created, and the ArrayPtr destroys it if something raises
// afterwards.
mx::ArrayPtr native_array(const char* name_or_null, const void* value, int type, int complex,
                          int order, int element_size, int ndims, const size_t* dims) {
  const char* name = name_or_null ? name_or_null : "";
  const TypeInfo t = require_type(type, name);
  check_element_size(element_size, t, name);
  if (complex && (type == kSfBoolean || type == kSfChar))
    internal_error("The %s data '%s' cannot be complex.\n", t.class_name, name);
  const std::vector<size_t> d = dims_of(ndims, dims);
  const size_t n = count_of(d);
  // A null value is accepted only for an empty array, where the copy loop doesn't run.
  if (n > 0 && !value) internal_error("No value was given for '%s'.\n", name);

  mx::ArrayPtr a(type == kSfChar ? mxCreateCharArray_730(d.size(), d.data())
                                 : mxCreateNumericArray_730(d.size(), d.data(), t.cls,
                                                            complex ? mxCOMPLEX : mxREAL));
  if (!a) mex::raise("Out of memory.");
  auto* re = static_cast<unsigned char*>(mxGetData(a.get()));
  auto* im = static_cast<unsigned char*>(mxGetImagData(a.get()));
  const auto* src = static_cast<const unsigned char*>(value);
  // k walks the MATLAB array in column-major order and s is the place of the same element in the
  // native data, so only the source side depends on the order.
  for (size_t k = 0; k < n; ++k) {
    const size_t s = native_index(k, d, order);
    if (type == kSfChar) {
      // Each one-byte character is widened to an mxChar, going through unsigned char so that codes
      // from 128 to 255 don't turn negative first.
      const mxChar c = src[s];
      std::memcpy(re + k * sizeof c, &c, sizeof c);
    } else if (complex) {
      // Native complex data is interleaved while the MATLAB array keeps two separate parts, hence
      // the factor 2 on the source side. For double data and s = 4, the real part is read at byte
      // 64 and the imaginary part at byte 72.
      std::memcpy(re + k * t.size, src + 2 * s * t.size, t.size);
      std::memcpy(im + k * t.size, src + (2 * s + 1) * t.size, t.size);
    } else {
      std::memcpy(re + k * t.size, src + s * t.size, t.size);
    }
  }
  return a;
}

// ------------------------------------------------ coded struct arrays

const char kDecodeError[] =
    "Stateflow Internal Error: \nError calling 'mxDecode' for encoded struct array.\n";

// A coded text: "<version> <value>", version 100. A value is
//   M[<number>]                         a 1x1 double
//   T"<text>"                           a char row (no '"' inside)
//   (nothing)                           an empty 0x0 double
//   S<m>x<n>[x...]'<f>','<g>',...{E,E}  a struct array with the named fields
//                                       and its elements in column-major
//                                       order, each element {v,v,...} with
//                                       one value per field, separated by
//                                       commas (so {M[1],} holds the number
//                                       1 and an empty value).
class Decoder {
 public:
  // Keeps a reference, not a copy, so the text must outlive the decoder.
  explicit Decoder(const std::string& text) : s_(text) {}

  // Reads one whole coded text. The version must be exactly "100", the outermost value must be a
  // struct array, and nothing may follow it, so a text with leftover characters fails rather than
  // decoding in part.
  mx::ArrayPtr decode() {
    size_t start = p_;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
    if (p_ == start || s_.substr(start, p_ - start) != "100") fail();
    expect(' ');
    if (peek() != 'S') fail();
    mx::ArrayPtr v = value();
    if (p_ != s_.size()) fail();
    return v;
  }

 private:
  [[noreturn]] static void fail() { mex::raise(kDecodeError); }
  // Gives '\0' at the end of the text, which matches no character the grammar expects, so a text
  // that is cut short ends in fail() instead of a read past the end.
  char peek() const { return p_ < s_.size() ? s_[p_] : '\0'; }
  void expect(char c) {
    if (peek() != c) fail();
    ++p_;
  }

  // Picks the reader by the first character and leaves p_ just behind the value. Through
  // structure() it can call itself, so a field may hold another struct array.
  mx::ArrayPtr value() {
    switch (peek()) {
      case 'M': return number();
      case 'T': return text();
      case 'S': return structure();
      // An empty value has no characters of its own: the ',' or '}' seen here belongs to the
      // enclosing element and stays unread, for structure() to consume.
      case ',':
      case '}': return mx::ArrayPtr(mxCreateDoubleMatrix_730(0, 0, mxREAL));
      default: fail();
    }
  }

  mx::ArrayPtr number() {
    expect('M');
    expect('[');
    // The literal is cut out up to the bracket and strtod must use all of it, so "M[]" and "M[1x]"
    // both fail.
    const size_t close = s_.find(']', p_);
    if (close == std::string::npos || close == p_) fail();
    const std::string literal = s_.substr(p_, close - p_);
    char* end = nullptr;
    const double v = std::strtod(literal.c_str(), &end);
    if (end != literal.c_str() + literal.size()) fail();
    p_ = close + 1;
    return mx::scalar(v);
  }

  mx::ArrayPtr text() {
    expect('T');
    expect('"');
    // The first quote ends the text, as there is no escape for one inside; T"" is a valid empty
    // text.
    const size_t close = s_.find('"', p_);
    if (close == std::string::npos) fail();
    const std::string t = s_.substr(p_, close - p_);
    p_ = close + 1;
    return mx::text(t.c_str());
  }

  size_t unsigned_number() {
    const size_t start = p_;
    size_t v = 0;
    while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') {
      v = v * 10 + static_cast<size_t>(s_[p_] - '0');
      // Testing after each digit keeps v small enough that the next multiplication can't overflow,
      // however many digits follow. 1000000 itself is still accepted.
      if (v > 1000000) fail();
      ++p_;
    }
    if (p_ == start) fail();
    return v;
  }

  // Reads the dimensions, then the field names, then the elements. For S1x1'a','b'{{M[1],}} the
  // names are a and b and there is one element: a gets the number 1, then the comma is consumed,
  // and b sees '}' and becomes an empty 0x0 double.
  mx::ArrayPtr structure() {
    expect('S');
    std::vector<size_t> dims{unsigned_number()};
    while (peek() == 'x') {
      ++p_;
      dims.push_back(unsigned_number());
    }
    if (dims.size() < 2) fail();
    std::vector<std::string> names;
    while (peek() == '\'') {
      ++p_;
      const size_t close = s_.find('\'', p_);
      if (close == std::string::npos) fail();
      names.push_back(s_.substr(p_, close - p_));
      p_ = close + 1;
      if (peek() == ',')
        ++p_;
      else
        break;
    }
    mx::ArrayPtr a(mex::allocated(mxCreateStructArray_730(dims.size(), dims.data(), 0, nullptr)));
    for (const std::string& name : names)
      if (mxAddField(a.get(), name.c_str()) < 0) fail();
    // The number of elements to read comes from the dimensions, not from the text, so too few or
    // too many elements fail at an expect(). With no elements, the outer braces must still be
    // there.
    const size_t n = mxGetNumberOfElements(a.get());
    expect('{');
    for (size_t e = 0; e < n; ++e) {
      if (e > 0) expect(',');
      expect('{');
      for (size_t f = 0; f < names.size(); ++f) {
        if (f > 0) expect(',');
        // A value that could not be made is out of memory, not an empty value.
        mx::ArrayPtr v(mex::allocated(value().release()));
        // From here the struct array owns the value, so a failure in a later element frees the
        // values already placed along with the array.
        mxSetField_730(a.get(), e, names[f].c_str(), v.release());
      }
      expect('}');
    }
    expect('}');
    return a;
  }

  const std::string& s_;
  // The position of the next unread character. Each reader starts at it and moves it past what it
  // has consumed.
  size_t p_ = 0;
};

}  // namespace

// Copies a MATLAB array into native memory and destroys the array at the end, also when it raises.
// Every check comes before the first write, so a refused source leaves the destination unchanged.
void to_native(const EmlIdentifier* id, mx::ArrayPtr source, void* destination, int shape_check,
               int type, int complex, int order, int element_size, int ndims, const size_t* dims) {
  const std::string name = identifier_name(id);
  if (!source) mex::raise("MATLAB expression '" + name + "' has no value.\n");
  // Objects of the "embedded." classes are first turned into an ordinary array by a MATLAB call.
  // The reset destroys the object and takes the result, which is why the pointer a is fetched only
  // afterwards.
  if (std::strncmp(mxGetClassName(source.get()), "embedded.", 9) == 0) {
    mxArray* args[1] = {source.get()};
    mxArray* result = nullptr;
    call_matlab(1, &result, 1, args, kSfrDoubleFunction);
    source.reset(result);
    if (!source) mex::raise("MATLAB expression '" + name + "' has no value.\n");
  }
  const mxArray* a = source.get();
  if (!mxIsNumeric(a) && !mxIsLogical(a) && !mxIsChar(a))
    mex::raise(format("MATLAB expression '%s' is not numeric.\n", name.c_str()));
  if (mxIsSparse(a)) mex::raise(format("'%s': Sparse matrices are not supported.\n", name.c_str()));
  if (mxIsComplex(a) && !complex)
    mex::raise(format("Assignment of complex data to noncomplex data '%s'.", name.c_str()));
  const TypeInfo t = require_type(type, name.c_str());
  // With shape_check set, the class must match exactly; without it, any numeric, logical or char
  // source is converted element by element.
  if (shape_check != 0 && mxGetClassID(a) != t.cls)
    mex::raise(format("Class mismatch for variable '%s'. Expected '%s', Actual '%s'.", name.c_str(),
                      t.class_name, mxGetClassName(a)));
  const std::vector<size_t> expected = dims_of(ndims, dims);
  const std::vector<size_t> actual(mxGetDimensions_730(a),
                                   mxGetDimensions_730(a) + mxGetNumberOfDimensions_730(a));
  // With shape_check set, the dimensions must be equal; otherwise the same number of elements is
  // enough. A 1x3 source for a 3x1 destination passes only without the check, and its elements are
  // then taken in column-major order.
  const bool size_ok =
      shape_check != 0 ? expected == actual : count_of(expected) == count_of(actual);
  if (!size_ok)
    mex::raise(format("Size mismatch for MATLAB expression '%s'. Expected = %s Actual = %s",
                      name.c_str(), dims_text(expected).c_str(), dims_text(actual).c_str()));
  check_element_size(element_size, t, name.c_str());
  if (complex && (type == kSfBoolean || type == kSfChar))
    internal_error("The %s data '%s' cannot be complex.\n", t.class_name, name.c_str());

  const size_t n = count_of(expected);
  if (n > 0 && !destination) internal_error("No destination was given for '%s'.\n", name.c_str());
  const mxClassID cls = mxGetClassID(a);
  const auto* re = static_cast<const unsigned char*>(mxGetData(a));
  const auto* im = static_cast<const unsigned char*>(mxGetImagData(a));
  auto* dst = static_cast<unsigned char*>(destination);
  for (size_t k = 0; k < n; ++k) {
    const size_t s = native_index(k, expected, order);
    unsigned char* out = complex ? dst + 2 * s * t.size : dst + s * t.size;
    // Equal classes are copied as bytes, with no detour through double. Char is excluded even when
    // the classes agree, since its source elements are two bytes wide and its native ones a single
    // byte.
    if (cls == t.cls && type != kSfChar) {
      std::memcpy(out, re + k * t.size, t.size);
    } else {
      store_double(out, type, mx_element_as_double(re, cls, k));
    }
    if (complex) {
      unsigned char* out_im = out + t.size;
      // A real source has no imaginary part, so a complex destination gets zeros there rather than
      // keeping old bytes. Char needs no exception here because complex char data was refused
      // above.
      if (im && cls == t.cls)
        std::memcpy(out_im, im + k * t.size, t.size);
      else
        store_double(out_im, type, im ? mx_element_as_double(im, cls, k) : 0.0);
    }
  }
}

}  // namespace sfr

using namespace sfr;

extern "C" {

// The caller owns the returned array. Null means that the conversion raised, and the error is left
// pending.
mxArray* sfr_native_to_mx(const char* name, const void* value, int type, int complex, int order,
                          int element_size, int ndims, const size_t* dims) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&] {
    return native_array(name, value, type, complex, order, element_size, ndims, dims).release();
  });
}

void sfr_mx_to_native(const EmlIdentifier* id, mxArray* source, void* destination, int shape_check,
                      int type, int complex, int order, int element_size, int ndims,
                      const size_t* dims) noexcept {
  // The source is taken at once, so it is destroyed on every road.
  mx::ArrayPtr taken(source);
  mex::contain([&] {
    to_native(id, std::move(taken), destination, shape_check, type, complex, order, element_size,
              ndims, dims);
  });
}

// Despite its name this gives an independent deep copy, which the caller owns and must destroy. A
// null array gives null without an error.
mxArray* sfr_mx_reference(const mxArray* array) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&]() -> mxArray* {
    if (!array) return nullptr;
    mxArray* copy = mxDuplicateArray(array);
    if (!copy) mex::raise("Out of memory.");
    return copy;
  });
}

// Stores a copy of value in the slot and destroys both value and the slot's former array. The
// value is consumed on failure too, so the caller must not use it afterwards.
void sfr_mx_slot_assign(mxArray** slot, mxArray* value, int persistent) noexcept {
  mx::ArrayPtr given(value);
  mex::contain([&] {
    if (!slot) internal_error("No array slot was given.\n");
    // The copy is made before the old array is destroyed, so running out of memory leaves the slot
    // with its former content.
    mx::ArrayPtr copy(given ? mxDuplicateArray(given.get()) : nullptr);
    if (given && !copy) mex::raise("Out of memory.");
    mxDestroyArray(*slot);
    *slot = copy.release();
    // MATLAB frees the arrays a MEX function has created when the call returns, unless they are
    // made persistent; a slot that outlives the call needs this. It applies to the copy, the array
    // that stays in the slot.
    if (persistent && *slot) mexMakeArrayPersistent(*slot);
  });
}

void sfr_mx_slot_clear(mxArray** slot) noexcept {
  if (!slot) return;
  // The slot is set to null after the destroy, so a later clear or assign doesn't destroy the same
  // array twice.
  mxDestroyArray(*slot);
  *slot = nullptr;
}

mxArray* sfr_new_cell_column(size_t n) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&] {
    mxArray* a = mxCreateCellMatrix_730(n, 1);
    if (!a) mex::raise("Out of memory.");
    return a;
  });
}

// Moves value itself into the cell, without a copy. Ownership passes only after both checks, so a
// refused value is still destroyed here.
void sfr_cell_put(mxArray* cell, size_t index, mxArray* value) noexcept {
  mx::ArrayPtr given(value);
  mex::contain([&] {
    if (!mxIsCell(cell)) internal_error("cell_put was given no cell array.\n");
    if (index >= mxGetNumberOfElements(cell))
      internal_error("Cell index %zu is out of range for a cell array of %zu elements.\n", index,
                     mxGetNumberOfElements(cell));
    mxSetCell_730(cell, index, given.release());
  });
}

// The result still belongs to the cell array: the caller must not destroy it, and it is valid only
// while the cell array keeps it.
mxArray* sfr_cell_get(const mxArray* cell, size_t index) noexcept {
  return mxGetCell_730(cell, index);
}

// The array starts without fields; sfr_struct_put_field adds each one when it is first stored.
mxArray* sfr_new_struct_array_nd(const char* /*name*/, int ndims, const size_t* dims) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&] {
    const std::vector<size_t> d = dims_of(ndims, dims);
    mxArray* a = mxCreateStructArray_730(d.size(), d.data(), 0, nullptr);
    if (!a) mex::raise("Out of memory.");
    return a;
  });
}

void sfr_struct_put_field(mxArray* array, mxArray* value, const char* field,
                          const char* struct_name, size_t index) noexcept {
  mx::ArrayPtr given(value);
  mex::contain([&] {
    const char* f = field ? field : "";
    const char* s = struct_name ? struct_name : "";
    // The field is looked up first and added only when missing, so filling many elements adds it
    // once.
    if (!mxIsStruct(array) || (mxGetFieldNumber(array, f) < 0 && mxAddField(array, f) < 0))
      mex::raise(format("Cannot add field %s to struct %s.\n", f, s));
    if (index >= mxGetNumberOfElements(array))
      internal_error("Element %zu is out of range for struct %s.\n", index, s);
    // Unlike sfr_cell_put, this stores a copy, and the given array is destroyed on return. A null
    // value stores a null field.
    mx::ArrayPtr copy(given ? mxDuplicateArray(given.get()) : nullptr);
    if (given && !copy) mex::raise("Out of memory.");
    mxSetField_730(array, index, f, copy.release());
  });
}

mxArray* sfr_decode_struct_array(const char* const* texts, int count,
                                 int elements_per_text) noexcept {
  return mex::contain_value<mxArray*>(nullptr, [&] {
    // elements_per_text has to be positive because the piece count divides by it, rounding up: 5
    // elements at 2 per text give (5 + 2 - 1) / 2 = 3 pieces. No elements still need one piece,
    // which carries the dimensions and field names.
    if (!texts || count < 0 || elements_per_text <= 0) mex::raise(kDecodeError);
    // The coded text comes in pieces, one per elements_per_text elements.
    const int pieces = count == 0 ? 1 : (count + elements_per_text - 1) / elements_per_text;
    // The pieces are joined before decoding, so a value may be split anywhere between two of them.
    // The string is declared before the decoder that refers to it and so outlives it.
    std::string text;
    for (int k = 0; k < pieces; ++k) {
      if (!texts[k]) mex::raise(kDecodeError);
      text += texts[k];
    }
    Decoder decoder(text);
    mx::ArrayPtr a = decoder.decode();
    // The dimensions inside the text must agree with the count the caller stated, since the caller
    // would otherwise index an array of another size.
    if (mxGetNumberOfElements(a.get()) != static_cast<size_t>(count)) mex::raise(kDecodeError);
    return a.release();
  });
}

// Gives the status of the trapped call. A result of 1 also covers missing result slots, in which
// case MATLAB is not called and the error is left pending.
int sfr_call_matlab_trapped(int nresults, mxArray** results, int nargs, mxArray** args,
                            const char* name) noexcept {
  return mex::contain_value(1, [&] {
    if (nresults > 0 && !results) internal_error("No result slots were given for '%s'.\n", name);
    return mexCallMATLABTrapped(nresults, results, nargs, args, name);
  });
}

}  // extern "C"

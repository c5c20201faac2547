// The matrix library: MATLAB values as the blocks and the host exchange them.
//
// An mxArray has a class, dimensions, real and (for numeric classes) imaginary
// data, cells, struct fields in order, and a persistent flag. Every operation
// here is a plain C function that never raises: allocation failure is the only
// failure and gives a null result (tests can force one: mx_fail_allocation).
//
// Ownership: an array put into a cell or a struct field belongs to the
// container and is destroyed with it; mxDestroyArray destroys the whole tree.
// The library counts live arrays (every node of every tree), so tests can
// check that an operation leaves the count where it was.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/visibility.h"

#if defined(SFB_BUILDING_MX)
#define MX_API SFB_DLL_EXPORT
#else
#define MX_API SFB_DLL_IMPORT
#endif

struct mxArray_tag;
typedef struct mxArray_tag mxArray;

typedef uint16_t mxChar;

typedef enum {
  mxUNKNOWN_CLASS = 0,
  mxCELL_CLASS,
  mxSTRUCT_CLASS,
  mxLOGICAL_CLASS,
  mxCHAR_CLASS,
  mxVOID_CLASS,
  mxDOUBLE_CLASS,
  mxSINGLE_CLASS,
  mxINT8_CLASS,
  mxUINT8_CLASS,
  mxINT16_CLASS,
  mxUINT16_CLASS,
  mxINT32_CLASS,
  mxUINT32_CLASS,
  mxINT64_CLASS,
  mxUINT64_CLASS,
  mxFUNCTION_CLASS,
  mxOBJECT_CLASS
} mxClassID;

typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

extern "C" {

// Creation. Numeric data is zero-filled; cells and fields start empty.
MX_API mxArray* mxCreateDoubleMatrix_730(size_t m, size_t n, mxComplexity complexity);
MX_API mxArray* mxCreateDoubleScalar(double value);
MX_API mxArray* mxCreateNumericMatrix_730(size_t m, size_t n, mxClassID cls,
                                          mxComplexity complexity);
MX_API mxArray* mxCreateNumericArray_730(size_t ndim, const size_t* dims, mxClassID cls,
                                         mxComplexity complexity);
MX_API mxArray* mxCreateLogicalScalar(bool value);
MX_API mxArray* mxCreateLogicalMatrix_730(size_t m, size_t n);
MX_API mxArray* mxCreateString(const char* text);
MX_API mxArray* mxCreateCharArray_730(size_t ndim, const size_t* dims);
MX_API mxArray* mxCreateCellMatrix_730(size_t m, size_t n);
MX_API mxArray* mxCreateCellArray_730(size_t ndim, const size_t* dims);
MX_API mxArray* mxCreateStructMatrix_730(size_t m, size_t n, int nfields, const char** field_names);
MX_API mxArray* mxCreateStructArray_730(size_t ndim, const size_t* dims, int nfields,
                                        const char** field_names);
MX_API mxArray* mxDuplicateArray(const mxArray* array);
MX_API void mxDestroyArray(mxArray* array);

// Class and shape.
MX_API mxClassID mxGetClassID(const mxArray* array);
MX_API const char* mxGetClassName(const mxArray* array);
MX_API bool mxIsClass(const mxArray* array, const char* name);
MX_API bool mxIsChar(const mxArray* array);
MX_API bool mxIsDouble(const mxArray* array);
MX_API bool mxIsNumeric(const mxArray* array);
MX_API bool mxIsLogical(const mxArray* array);
MX_API bool mxIsCell(const mxArray* array);
MX_API bool mxIsStruct(const mxArray* array);
MX_API bool mxIsComplex(const mxArray* array);
MX_API bool mxIsSparse(const mxArray* array);
MX_API bool mxIsEmpty(const mxArray* array);
MX_API size_t mxGetM(const mxArray* array);
MX_API size_t mxGetN(const mxArray* array);
MX_API size_t mxGetNumberOfDimensions_730(const mxArray* array);
MX_API const size_t* mxGetDimensions_730(const mxArray* array);
MX_API size_t mxGetNumberOfElements(const mxArray* array);
MX_API size_t mxGetElementSize(const mxArray* array);

// Data. mxGetPr gives the real data of a double array with at least one
// element and null for any other array, so a reader that takes element 0 of a
// non-null result never reads outside the data. It is an inline accessor, not
// a call into the library: a block reads each of its dialog parameters
// through it at every step. It reads the pointer that every array keeps at
// its start (mx_array_data below), which the library sets when it makes the
// array's data.
struct mx_array_data {
  double* real_double;  // the real data of a double array with elements, else null
};
inline double* mxGetPr(const mxArray* array) {
  return array ? reinterpret_cast<const mx_array_data*>(array)->real_double : nullptr;
}
MX_API double* mxGetPi(const mxArray* array);
MX_API void* mxGetData(const mxArray* array);
MX_API void* mxGetImagData(const mxArray* array);
// The first real element converted to double; 0.0 for an empty or a
// non-numeric array.
MX_API double mxGetScalar(const mxArray* array);
// Element `index` of the data of a numeric, logical or char class (real or
// imaginary part, as mxGetData / mxGetImagData give it) converted to double;
// 0.0 for any other class.
MX_API double mx_element_as_double(const void* data, mxClassID cls, size_t index);
// Copies a char array into buf as a zero-terminated text of at most
// buflen - 1 characters. Returns 0 when the whole text fit, 1 when it was cut
// or the array is not a char array (buf then holds what fit, or "").
MX_API int mxGetString_730(const mxArray* array, char* buf, size_t buflen);

// Cells (0-based linear index). mxSetCell destroys the element it replaces.
MX_API mxArray* mxGetCell_730(const mxArray* array, size_t index);
MX_API void mxSetCell_730(mxArray* array, size_t index, mxArray* value);

// Structs (0-based element index). mxSetField_730 destroys the value it
// replaces; setting a field that the struct does not have does nothing and
// leaves the value with the caller.
MX_API int mxGetNumberOfFields(const mxArray* array);
MX_API const char* mxGetFieldNameByNumber(const mxArray* array, int number);
MX_API int mxGetFieldNumber(const mxArray* array, const char* name);
MX_API mxArray* mxGetField_730(const mxArray* array, size_t index, const char* name);
MX_API void mxSetField_730(mxArray* array, size_t index, const char* name, mxArray* value);
// Adds a field at the end; returns its number, or -1 when the name is taken,
// empty or not a valid identifier.
MX_API int mxAddField(mxArray* array, const char* name);

// Objects: a value of a named class with its content (for example a
// fixed-point object "embedded.fi" holding a double array). The object owns
// the content.
MX_API mxArray* mx_create_object(const char* class_name, mxArray* content);
MX_API const mxArray* mx_object_content(const mxArray* object);

// Marks a numeric array sparse (the stand-in keeps the data dense; only the
// flag matters to the readers).
MX_API void mx_set_sparse(mxArray* array, bool sparse);

// The persistent flag, set by mexMakeArrayPersistent.
MX_API void mx_set_persistent(mxArray* array, bool persistent);
MX_API bool mx_is_persistent(const mxArray* array);

// Number of arrays alive at this moment, every node counted.
MX_API long mx_live_array_count(void);

// A test hook: the n-th array allocation from now fails as memory that runs
// out would, and the operation that made it gives its null result (n = 1:
// the next one). Every array that the live count counts is one allocation:
// each creation, each node of a duplicate. n <= 0 removes a failure that has
// not come yet. The failure comes once; later allocations succeed again.
MX_API void mx_fail_allocation(long n);
// True while a failure set by mx_fail_allocation has not come yet.
MX_API bool mx_allocation_failure_pending(void);

}  // extern "C"

#include "array_decoder.h"

namespace fuzz {

mx::ArrayPtr decode_array(ByteReader& in, const char* const* dictionary, size_t words, int depth) {
  const uint8_t kind = in.byte();
  const size_t m = in.byte() % 4;
  const size_t n = in.byte() % 4;
  switch (kind % 10) {
    case 0:
    case 1:
    case 2: return mx::text(in.text(dictionary, words).c_str());
    case 3:
    case 4: {
      mx::ArrayPtr a(mxCreateDoubleMatrix_730(m % 2 ? 1 : m, n % 3 ? 1 : n, mxREAL));
      for (size_t i = 0; i < mxGetNumberOfElements(a.get()); ++i) mxGetPr(a.get())[i] = in.number();
      return a;
    }
    case 5: {
      static const mxClassID classes[] = {
          mxSINGLE_CLASS, mxINT8_CLASS,   mxUINT8_CLASS, mxINT16_CLASS,  mxUINT16_CLASS,
          mxINT32_CLASS,  mxUINT32_CLASS, mxINT64_CLASS, mxUINT64_CLASS, mxDOUBLE_CLASS};
      const mxClassID cls = classes[in.byte() % 10];
      const bool complex = in.byte() % 4 == 0;
      mx::ArrayPtr a(mxCreateNumericMatrix_730(m, n, cls, complex ? mxCOMPLEX : mxREAL));
      auto* p = static_cast<uint8_t*>(mxGetData(a.get()));
      for (size_t i = 0; p && i < mxGetNumberOfElements(a.get()) * mxGetElementSize(a.get()); ++i)
        p[i] = in.byte();
      if (in.byte() % 8 == 0) mx_set_sparse(a.get(), true);
      return a;
    }
    case 6: {
      mx::ArrayPtr a(mxCreateLogicalMatrix_730(m, n));
      return a;
    }
    case 7: {
      mx::ArrayPtr a(mxCreateCellMatrix_730(m, n));
      for (size_t i = 0; depth > 0 && i < mxGetNumberOfElements(a.get()); ++i)
        if (in.byte() % 3)
          mxSetCell_730(a.get(), i, decode_array(in, dictionary, words, depth - 1).release());
      return a;
    }
    case 8: {
      const char* names[] = {"chartChecksum", "varInfo", "type", "name"};
      const int nf = in.byte() % 5;
      mx::ArrayPtr a(mxCreateStructMatrix_730(m % 2 ? 1 : m, n % 2 ? 1 : n, nf, names));
      for (size_t e = 0; depth > 0 && e < mxGetNumberOfElements(a.get()); ++e)
        for (int f = 0; f < nf; ++f)
          if (in.byte() % 2)
            mxSetField_730(a.get(), e, names[f],
                           decode_array(in, dictionary, words, depth - 1).release());
      return a;
    }
    default:
      return mx::ArrayPtr(
          mx_create_object("embedded.fi", decode_array(in, dictionary, words, 0).release()));
  }
}

}  // namespace fuzz

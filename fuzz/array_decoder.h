// Turns fuzzer bytes into MATLAB arrays of every class and shape, bounded in
// size and depth, so that a fuzz target can hand arbitrary arguments to a
// MEX file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "mx/array_ptr.h"

namespace fuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool empty() const { return pos_ >= size_; }
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  double number() {
    // Mostly small whole numbers and the interesting doubles; sometimes raw bits.
    const uint8_t kind = byte();
    switch (kind % 8) {
      case 0: return byte();
      case 1: return -static_cast<double>(byte());
      case 2: return byte() + byte() / 256.0;
      case 3: {
        static const double inf = std::numeric_limits<double>::infinity();
        static const double special[] = {0.0,
                                         -0.0,
                                         inf,
                                         -inf,
                                         std::numeric_limits<double>::quiet_NaN(),
                                         4294967296.0,
                                         4294967295.0,
                                         2147483648.0,
                                         -2147483649.0,
                                         1e300,
                                         4.7,
                                         1e-320};
        return special[byte() % (sizeof special / sizeof special[0])];
      }
      default: {
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | byte();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
    }
  }
  std::string text(const char* const* dictionary, size_t words) {
    const uint8_t kind = byte();
    if (kind % 4 != 3) return dictionary[byte() % words];
    std::string s;
    const size_t n = byte() % 200;
    for (size_t i = 0; i < n && !empty(); ++i) s.push_back(static_cast<char>(byte() % 95 + 32));
    return s;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// An arbitrary array: numeric of any class (real or complex, maybe sparse),
// logical, char (from a dictionary of meaningful words or random), cell or
// struct, of small dimensions, nested at most `depth` levels.
mx::ArrayPtr decode_array(ByteReader& in, const char* const* dictionary, size_t words,
                          int depth = 2);

}  // namespace fuzz

// An owning slot for an mxArray handle, in the form the runtime's slot
// operations take (mx_slot_assign, mx_slot_clear): whatever the slot still
// holds when it goes out of scope is cleared, so a raise that unwinds through
// a chart function leaks none of its arrays.
#pragma once

#include "mex/mex.h"
#include "mx/mx.h"
#include "sf_runtime/sf_runtime.h"

namespace sfb::charts {

class ArraySlot {
 public:
  ArraySlot() = default;
  explicit ArraySlot(mxArray* array) : array_(array) {}
  ArraySlot(const ArraySlot&) = delete;
  ArraySlot& operator=(const ArraySlot&) = delete;
  ~ArraySlot() {
    if (!array_) return;
    // Only reached with an array still held, that is on an unwinding raise:
    // the slot is emptied without raising again.
    sfr_mx_slot_clear(&array_);
    if (mex_error_pending) mex_error_clear();
    array_ = nullptr;
  }

  mxArray* get() const { return array_; }
  mxArray** slot() { return &array_; }
  // Hands the array on (to a container or to the caller); the slot forgets it.
  mxArray* release() {
    mxArray* a = array_;
    array_ = nullptr;
    return a;
  }
  // mx_slot_assign: the slot takes a deep copy of value, and value is destroyed.
  void assign(mxArray* value) { mx_slot_assign(&array_, value, 0); }
  // mx_slot_clear: destroys what the slot holds.
  void clear() { mx_slot_clear(&array_); }

 private:
  mxArray* array_ = nullptr;
};

}  // namespace sfb::charts

// Chart data conversion: the marshalling callbacks that the debugger calls,
// and the read and import helpers that turn a MATLAB array into a chart
// double or uint8 with the platform's checks.
//
// Ownership: a function given an array destroys the handle it was given,
// and every hand-over passes a fresh reference (mx_reference). The handles
// live in ArraySlots, so a conversion that raises leaks nothing.
#include "array_slot.h"
#include "chart_instance.h"

namespace sfb::charts {

mxArray* marshal_out_double(void* /*instance*/, const void* value) {
  const double copy = *static_cast<const double*>(value);
  return native_to_mx("y", &copy, kSfDouble, 0, 0, 0, 0, nullptr);
}

void marshal_in_double(void* instance, mxArray* array, const char* name, void* destination) {
  ArraySlot given(array);
  const EmlIdentifier id{name, nullptr};
  const double value = import_double(instance, mx_reference(given.get()), &id);
  *static_cast<double*>(destination) = value;
  mxDestroyArray(given.release());
}

namespace {

template <class T>
T import_value(mxArray* array, const EmlIdentifier* id, int type_code) {
  ArraySlot given(array);
  T value{};
  mx_to_native(id, mx_reference(given.get()), &value, 1, type_code, 0, 0, 0, 0, nullptr);
  given.clear();
  return value;
}

template <class T>
T read_value(void* instance, mxArray* array, const char* name,
             T (*import)(void*, mxArray*, const EmlIdentifier*)) {
  ArraySlot given(array);
  const EmlIdentifier id{name, nullptr};
  const T x = import(instance, mx_reference(given.get()), &id);
  given.clear();
  return x;
}

}  // namespace

double import_double(void* /*instance*/, mxArray* array, const EmlIdentifier* id) {
  return import_value<double>(array, id, kSfDouble);
}

std::uint8_t import_uint8(void* /*instance*/, mxArray* array, const EmlIdentifier* id) {
  return import_value<std::uint8_t>(array, id, kSfUint8);
}

double read_double(void* instance, mxArray* array, const char* name) {
  return read_value<double>(instance, array, name, &import_double);
}

std::uint8_t read_uint8(void* instance, mxArray* array, const char* name) {
  return read_value<std::uint8_t>(instance, array, name, &import_uint8);
}

}  // namespace sfb::charts

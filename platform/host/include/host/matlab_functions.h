// The MATLAB functions of the host's process: those that the chart runtime
// and the chart blocks call by name.
#pragma once

#include <string>

#include "mex/mex.h"

namespace host {

// Registers the MATLAB functions that the chart runtime and the chart blocks
// call by name; only the first call registers, so a test may replace one
// afterwards (mex_register_function, ScopedMatlabFunction):
//   "sf_block_chart_info"(handle) -> struct: "machine", "chart",
//       "specialization", "sampleTime", "offsetTime" of the chart block with
//       that handle (an error for any other handle);
//   "double"(x) -> x as a double array; a fixed-point object ("embedded.*")
//       gives its content as double (an error for cells, structs and other
//       objects);
//   "sf_optimization_info"(model name, machine name) -> the optimisation
//       information of the Model of that name (Model::set_optimization_info;
//       an error when the host has no such model);
//   "sfprivate"(command, handle, state, description) -> the simulation-state
//       conversions of host/sfprivate.h.
// Making a chart block calls it.
void install_matlab_functions();

// Replaces a registered MATLAB function for the life of the object, then
// puts the previous registration back.
class ScopedMatlabFunction {
 public:
  ScopedMatlabFunction(const std::string& name, mex_matlab_function fn, void* context = nullptr);
  ~ScopedMatlabFunction();
  ScopedMatlabFunction(const ScopedMatlabFunction&) = delete;
  ScopedMatlabFunction& operator=(const ScopedMatlabFunction&) = delete;

 private:
  std::string name_;
  mex_matlab_function previous_ = nullptr;
  void* previous_context_ = nullptr;
};

}  // namespace host

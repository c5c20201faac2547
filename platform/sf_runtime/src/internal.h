// What the pieces of the chart runtime share inside the library.
//
// Inside the library a raise is an ordinary mex::Error; every exported
// function contains it (mex::contain) and so hands it to its caller as the
// pending error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mex/mex.h"
#include "mx/array_ptr.h"
#include "sf_runtime/inspection.h"
#include "sf_runtime/sf_runtime.h"

// Format checks of the printf-style functions below (MinGW's C99 printf is
// the GNU one).
#if defined(__MINGW32__)
#define SFR_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define SFR_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace sfr {

// printf-style formatting into a string.
std::string format(const char* format, ...) SFR_PRINTF(1, 2);

// Raises "Stateflow Internal Error: \n" followed by the formatted text.
[[noreturn]] void internal_error(const char* format, ...) SFR_PRINTF(1, 2);

// The machine bound now; raises when none is.
const MachineEntryPoints& current_machine();

// The chart identity and sample time of a block, as the host gives them.
struct ChartInfo {
  std::string machine;
  uint32_t chart_number = 0;
  std::string specialization;
  double sample_time = -1.0;
  double offset_time = 0.0;
};
ChartInfo query_chart_info(BlockRecord* block);

// dispatch_to_machine inside the library.
int dispatch(BlockRecord* block, int method, void* data);

// The hook record in the block's user-data slot, or null.
inline ChartHooks* hooks_of(const BlockRecord* block) {
  return block ? static_cast<ChartHooks*>(block->user_data) : nullptr;
}

// The runtime's error state: the message that a guard last caught.
void note_guarded_error(const char* message);
void reset_error_state();

// The named MATLAB function with the arguments; an error it raised is raised
// here with its own message. Results belong to the caller.
void call_matlab(int nresults, mxArray** results, int nargs, mxArray** args, const char* name);

// Records the DWork names that register_chart_dwork registered for a block.
void record_chart_dwork(const BlockRecord* block, std::vector<std::string> names);

// mx_to_native inside the library (takes the source).
void to_native(const EmlIdentifier* id, mx::ArrayPtr source, void* destination, int shape_check,
               int type, int complex, int order, int element_size, int ndims, const size_t* dims);

}  // namespace sfr

// The chart runtime as its tests inspect and steer it: the debugger's
// switches, the record of debugger and coverage calls, a stop inside a step,
// forced failures, and what the runtime registered and keeps.
//
// None of it is for charts: a chart S-function is built against
// sf_runtime/sf_runtime.h alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sf_runtime/sf_runtime.h"

// ------------------------------------------------------------------------
// Call recording. While recording is on (and the debugger active) every
// debugger and coverage operation of sf_runtime/sf_runtime.h, from
// debug_register_machine to coverage_decision, appends one line before it
// acts:
//   name(arg, arg, ...)
// with the arguments in declaration order, ", " between them: integers in
// decimal, doubles as "%.17g" (so 0.001, -1, nan, inf), texts in double
// quotes as given (a null text as null), and every pointer (addresses,
// arrays, callbacks, blocks, mxArrays) as null or ptr. An
// operation without arguments is "name()". Example:
//   debug_data_value(1, 1, 1, 0, 2.5)
//   debug_push_symbol_scope(0, 7, 7, ptr, ptr)
//   coverage_declare_script_function(1, 1, 1, 0, 0, "eML_blk_kernel", 0, -1, 336)

extern "C" {

// ------------------------------------------------------ the debugger
// The switches: the debugger (on by default) and the coverage record (off
// by default). sf_debug_api_handler switches them from the command line.
SFR_API void sfr_debug_set_active(int active);
SFR_API int sfr_debug_is_active(void);
SFR_API void sfr_coverage_set_recording(int recording);
SFR_API int sfr_coverage_is_recording(void);
// Recording of calls: every debugger and coverage operation, once recording
// is on, appends one line "name(arg, arg, ...)" to the record.
SFR_API void sfr_debug_set_call_recording(int on);
SFR_API void sfr_debug_clear_calls(void);
SFR_API size_t sfr_debug_call_count(void);
SFR_API const char* sfr_debug_call(size_t index);
// A stop: the callback runs inside debug_event (kind 0) and debug_script_line
// (kind 1) with the operation's phase or line; it may read and write bound
// script variables through the prompt operations. Null removes it.
// The callback is boundary-safe, like everything the runtime calls back.
typedef void (*SfrStopCallback)(void* context, int kind, int phase_or_line) noexcept;
SFR_API void sfr_debug_set_stop_callback(SfrStopCallback callback, void* context);
// Forces the named operation (for example "debug_data_value") to raise the
// given message the next `count` times it is called; null name clears it.
SFR_API void sfr_debug_fail_operation(const char* name, const char* message, int count);
// Makes the next `count` allocations of heap_alloc fail.
SFR_API void sfr_fail_next_allocations(int count);
// Registered machines, charts and instances:
// the number of machines registered now, the number of instances of chart
// `chart_number` of machine `machine`.
SFR_API int sfr_debug_machine_count(void);
SFR_API int sfr_debug_instance_count(uint32_t machine, uint32_t chart_number);
// The name that debug_declare_data gave data item `data` of a chart (null
// when not declared), and the value address that debug_set_data_address gave
// an instance's data item (null when none was given).
SFR_API const char* sfr_debug_declared_data_name(uint32_t machine, uint32_t chart_number, int data);
SFR_API const void* sfr_debug_data_address(uint32_t machine, uint32_t chart_number,
                                           uint32_t instance_number, int data);
// The data count that the block's registered instance declared, -1 when the
// block has no registered instance.
SFR_API int sfr_debug_block_data_count(const BlockRecord* block);
// The message of the last debug_prompt_set_value that failed, "" after one
// that succeeded.
SFR_API const char* sfr_debug_prompt_error(void);
// While coverage is being recorded: how often decision `index` of `kind` of
// an instance came out with outcome (0 or non-zero) `outcome`.
SFR_API int sfr_coverage_decision_hits(uint32_t machine, uint32_t chart_number,
                                       uint32_t instance_number, int kind, int index, int outcome);

// ------------------------------------------------ runtime: test access
// The number of machines bound now (sfr_push_machine less sfr_pop_machine).
SFR_API int sfr_machine_depth(void);
// The message that a method guard last turned into a block's error status;
// shell_terminate resets it to "".
SFR_API const char* sfr_last_error(void);
// What the runtime keeps per block record: how often release_dwork_var_names
// ran for it, and the DWork names that register_chart_dwork registered last.
SFR_API int sfr_released_dwork_count(const BlockRecord* block);
SFR_API int sfr_chart_dwork_count(const BlockRecord* block);
SFR_API const char* sfr_chart_dwork_name(const BlockRecord* block, int index);
// The runtime drops what it keeps for a block record at the record's end
// (simulink_end_record).

}  // extern "C"

// ------------------------------------------------------------------------

namespace sfr_inspect {

// The DWork names that register_chart_dwork registered last for the block.
inline std::vector<std::string> chart_dwork(const BlockRecord* block) {
  std::vector<std::string> names;
  const int n = sfr_chart_dwork_count(block);
  for (int k = 0; k < n; ++k) names.emplace_back(sfr_chart_dwork_name(block, k));
  return names;
}

}  // namespace sfr_inspect

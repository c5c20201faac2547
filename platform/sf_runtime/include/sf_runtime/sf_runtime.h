// The chart runtime: what a chart S-function is built against.
//
// It holds the runtime shell's block methods, the routing of block methods to
// the machine layer, the debugger and coverage services, conversions between
// chart data and MATLAB arrays, MATLAB calls with error trapping, and the
// model's optimisation information for code generation.
//
// Every operation that a chart calls is exported from the runtime library as
// a boundary-safe function (`sfr_<name>`, never throwing) and reached through
// the inline function `<name>` below, which raises the runtime's pending error
// in the caller's module (see mex.h). Functions that the runtime calls back
// (machine entry points, chart hooks, marshalling callbacks, the debugger's
// stop callback) must be boundary-safe too: hand over mex::boundary<&f>::fn.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "mex/mex.h"
#include "mx/mx.h"
#include "simulink/block_record.h"

#if defined(SFB_BUILDING_SF_RUNTIME)
#  define SFR_API SFB_DLL_EXPORT
#else
#  define SFR_API SFB_DLL_IMPORT
#endif

// ------------------------------------------------------------------ types

// Marshalling callbacks of a chart datum.
// Value to array: a new array holding the value at `value`.
typedef mxArray* (*MarshalOut)(void* instance, const void* value);
// Array to value: converts `array` (taken: the callback destroys it) into the
// datum at `destination`; `name` names the datum in messages.
typedef void (*MarshalIn)(void* instance, mxArray* array, const char* name, void* destination);

// Names a datum in conversion messages.
struct EmlIdentifier {
  const char* name;
  const EmlIdentifier* parent;  // enclosing identifier, or null
};

// Type codes of chart data (native sizes: double 8, single 4, int8/uint8 1,
// int16/uint16 2, int32/uint32 4, boolean 1, char 1 byte per character).
//
// native_to_mx and mx_to_native: dims null (or ndims 0) is a 1x1 scalar, one
// dimension N an N-by-1 column; order 0 is MATLAB's column-major element
// order, any other row-major; complex data lies as (real, imaginary) pairs;
// element size 0 means the type's own, any other must equal it. mx_to_native
// takes the source (destroys it on every road) and raises, naming the datum
// by its identifier ("parent.name" with an enclosing identifier), in this
// order: not numeric, logical or char; sparse; complex into real data; with
// shape check non-zero, another class; another size (shape check 0: another
// element count; the values are converted to the type). A fixed-point object
// (class "embedded.*") is first turned into a double array by the MATLAB
// function "double". A null source raises "MATLAB expression '<name>' has no
// value.\n".
//
// decode_struct_array(texts, count, elements_per_text): the texts are the
// pieces, in order, of one coded text (ceil(count / elements_per_text) of
// them): "100 " and a struct array S<m>x<n>'<field>',...{{v,v,...},{...}}
// whose elements (count of them, column-major) hold one value per field,
// separated by commas: M[<number>] a 1x1 double, T"<text>" a char row,
// nothing an empty 0x0 double, or a nested struct array.
enum SfTypeCode : int {
  kSfDouble = 0,
  kSfSingle = 1,
  kSfInt8 = 2,
  kSfUint8 = 3,
  kSfInt16 = 4,
  kSfUint16 = 5,
  kSfInt32 = 6,
  kSfUint32 = 7,
  kSfBoolean = 8,
  kSfChar = 15,
};

// The record through which the runtime shell drives a started chart block.
// The block's user-data slot holds its address. Field order is fixed.
struct ChartHooks {
  int32_t is_embedded_matlab;
  void* instance;
  int32_t initialized;
  void (*gateway)(void* instance);
  void (*ext_mode_exec)(void* instance);
  void (*step_prologue)(void* instance);
  void (*step_prologue_repeat)(void* instance);
  void (*step_epilogue)(void* instance);
  void (*initialize)(void* instance);
  void (*terminate)(void* instance);
  void (*enable)(void* instance);
  void (*disable)(void* instance);
  mxArray* (*get_sim_state)(BlockRecord* block);
  mxArray* (*sim_state_info)(void);
  void (*set_sim_state)(BlockRecord* block, const mxArray* state);
  void (*zero_crossings)(void* instance);
  int32_t direct_gateway;
  void (*derivatives)(void* instance);
  int32_t (*write_rtw)(BlockRecord* block);
  void (*set_work_widths)(BlockRecord* block);
  void (*start)(BlockRecord* block);
};

// The machine layer's entry points, as the runtime shell calls them. The
// chart S-function glue binds them for the length of every mexFunction call.
struct MachineEntryPoints {
  // 1 when a chart block of the model took the method, else 0.
  int (*method_dispatcher)(BlockRecord* block, const char* machine_name, uint32_t chart_number,
                           const char* specialization, int method, void* data);
  void (*initialize)(BlockRecord* block);
  void (*terminate)(void);
  // Non-zero (low byte) ends the shell's start or terminate at once.
  int (*intercept_hook)(int is_start);
};

extern "C" {

// ------------------------------------------------- binding of the machine
// The machine of the chart S-function that is running: a stack, so that a
// call into another chart S-function from inside a call binds its own. The
// shell methods and dispatch_to_machine use the top; with none bound they
// raise an internal error.
SFR_API void sfr_push_machine(const MachineEntryPoints* machine);
SFR_API void sfr_pop_machine(void);

// ------------------------------------------ the runtime shell's methods
// Boundary-safe block methods, installed into the block's method slots.
//
// Start, initialize conditions, outputs, enable, disable, derivatives, zero
// crossings and ext-mode exec run under the method guard: an error raised
// inside becomes the block's error status (ssSetErrorStatus) and the method
// returns normally. The others (sample times, set work widths, process
// parameters, RTW, terminate, get and set simulation state) have no guard:
// an error stays pending, so it leaves mexFunction as a MATLAB error.
//
// shell_initialize_sample_times declares one sample time, the one that the
// host gives for the block (kSfrChartInfoFunction below).
// shell_outputs chooses by the block's first sample time: inherited (-1)
// runs the gateway on every call when is_embedded_matlab is set, else only
// in major time steps; continuous (0) runs it directly when direct_gateway
// is set, else in the step sequence (major step: step_prologue, gateway,
// step_epilogue; minor step: step_prologue_repeat when the time equals the
// model's minor_step_time, else step_prologue; then the gateway; each hook
// only when set); any other sample time runs it in major time steps only.
// shell_zero_crossings calls the zero_crossings hook only when it is set
// (charts leave it null), so the method never reaches a chart without one.
// A method that needs the started chart (initialize conditions, outputs,
// simulation state, RTW) raises an internal error when the user-data slot
// is empty; the optional hooks (enable, disable, ext-mode exec,
// derivatives, zero crossings) are skipped then.
SFR_API void shell_initialize_sample_times(BlockRecord* block) noexcept;
SFR_API void shell_initialize_conditions(BlockRecord* block) noexcept;
SFR_API void shell_outputs(BlockRecord* block, int tid) noexcept;
SFR_API void shell_terminate(BlockRecord* block) noexcept;
SFR_API void shell_rtw(BlockRecord* block) noexcept;
SFR_API void shell_set_work_widths(BlockRecord* block) noexcept;
SFR_API void shell_start(BlockRecord* block) noexcept;
SFR_API void shell_enable(BlockRecord* block) noexcept;
SFR_API void shell_disable(BlockRecord* block) noexcept;
SFR_API void shell_ext_mode_exec(BlockRecord* block) noexcept;
SFR_API void shell_process_parameters(BlockRecord* block) noexcept;
SFR_API void shell_zero_crossings(BlockRecord* block) noexcept;
SFR_API void shell_derivatives(BlockRecord* block) noexcept;
SFR_API mxArray* shell_get_sim_state(BlockRecord* block) noexcept;
SFR_API void shell_set_sim_state(BlockRecord* block, const mxArray* state) noexcept;

// ------------------------------------------------- debugger: test access
// The debugger is active by default; inactive, every debugger and coverage
// operation does nothing (and records nothing): debug_register_machine
// returns 0, debug_register_chart_instance writes nothing and returns 0,
// browse_data_value and debug_prompt_get_value give null,
// debug_prompt_set_value gives 1. (debug_terminate_machine still drops the
// records of the calling machine, and debug_pop_symbol_scope still closes an
// open scope.) Coverage is not recorded by default; while
// it is not, the coverage declarations and decisions are still recorded as
// calls but store nothing.
//
// The command interface, sf_debug_api_handler, takes ("sf_debug_api",
// command, ...): "status" answers the active flag as a 1x1 double, "on" and
// "off" switch the debugger, "coverage_on" and "coverage_off" the coverage
// recording (each answers the new flag); another command raises
// "sf_debug_api: unknown command '<command>'.".
//
// Symbol scopes: debug_push_symbol_scope opens one only while the debugger
// is active; debug_pop_symbol_scope closes the innermost scope that is open
// whatever the switches say, also while the debugger is inactive and also
// when the pop is forced to fail (the scope is closed before it raises).
//
// The prompt works on the innermost open symbol scope. debug_prompt_set_value
// never raises on its own account: it runs the variable's array-to-value
// callback on a fresh reference (mx_reference) under the debugger's error
// trap and answers 0 when the value was taken, 1 otherwise (no open scope,
// an unknown or unbound name, a read-only variable, a conversion error); the
// message is kept for sfr_debug_prompt_error.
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
typedef void (*SfrStopCallback)(void* context, int kind, int phase_or_line);
SFR_API void sfr_debug_set_stop_callback(SfrStopCallback callback, void* context);
// Forces the named operation (for example "debug_data_value") to raise the
// given message the next `count` times it is called; null name clears it.
SFR_API void sfr_debug_fail_operation(const char* name, const char* message, int count);
// Makes the next `count` allocations of heap_alloc fail.
SFR_API void sfr_fail_next_allocations(int count);
// Registered machines, charts and instances (for inspection by tests):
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
// Drops what the runtime keeps for a block record (the host calls it when it
// destroys the record, so a new record at the same address starts clean).
SFR_API void sfr_forget_block(const BlockRecord* block);

}  // extern "C"

// ------------------------------------------------------------------------
// MATLAB functions that the runtime calls by name; the host registers them
// (mex_register_function) and tests may replace them.
//
// kSfrChartInfoFunction (block handle: 1x1 double) -> one 1x1 struct with the
//   fields "machine" (char: the model name), "chart" (double: the chart
//   number), "specialization" (char), "sampleTime" and "offsetTime" (double:
//   the block's sample time as the model declares it; -1 inherited, 0
//   continuous). dispatch_to_machine and shell_initialize_sample_times ask it.
// kSfrDoubleFunction (x) -> x as a double array; mx_to_native calls it for a
//   fixed-point object (class name beginning with "embedded.").
// kSfrOptimizationInfoFunction (model name, machine name: char) -> the
//   model's optimisation information, a 1x1 struct with the field "charts":
//   a struct array with one element per chart and the fields
//     "chart" (double: chart number), "chart_inlinable", "RTWCG",
//     "gatewayCannotBeInlinedMultipleTimes" (double), "inputExpressionable"
//     (one double per input, non-zero: expressionable), "outputReusable" (one
//     double per output port 1..count, non-zero: reusable) and "dwork" (cell
//     array of char: the DWork names), any of which may be missing.
inline constexpr const char* kSfrChartInfoFunction = "sf_block_chart_info";
inline constexpr const char* kSfrDoubleFunction = "double";
inline constexpr const char* kSfrOptimizationInfoFunction = "sf_optimization_info";

// ------------------------------------------------------------------------
// Call recording. While recording is on (and the debugger active) every
// debugger and coverage operation below, from debug_register_machine to
// coverage_decision, appends one line before it acts:
//   name(arg, arg, ...)
// with the arguments in declaration order, ", " between them: integers in
// decimal, doubles as "%.17g" (so 0.001, -1, nan, inf), texts in double
// quotes as given (a null text as null), and every pointer (addresses,
// arrays, callbacks, blocks, mxArrays) as null or ptr. An
// operation without arguments is "name()". Example:
//   debug_data_value(1, 1, 1, 0, 2.5)
//   debug_push_symbol_scope(0, 7, 7, ptr, ptr)
//   coverage_declare_script_function(1, 1, 1, 0, 0, "eML_blk_kernel", 0, -1, 336)

// ------------------------------------------------------------------------
// Operations that charts and the machine layer call. Each line declares
// `sfr_<name>` (exported, boundary-safe) and the inline `<name>` that raises
// the pending error in the caller.
#define SFR_OPERATIONS(X)                                                                          \
  /* ---- routing and blocks ---- */                                                               \
  X(int, dispatch_to_machine, (BlockRecord * block, int method, void* data), (block, method, data)) \
  X(int, block_is_code_generation, (BlockRecord * block), (block))                                 \
  X(int, block_is_external_mode, (BlockRecord * block), (block))                                   \
  /* a port's signal buffer; null when the block lacks the port or the port has */                 \
  /* no buffer, which the platform then reports as the block's error status */                     \
  X(const double*, input_signal_checked, (BlockRecord * block, int port), (block, port))           \
  X(double*, output_signal_checked, (BlockRecord * block, int port), (block, port))                \
  X(double, block_handle_query, (BlockRecord * block), (block))                                    \
  X(void, release_dwork_var_names, (BlockRecord * block), (block))                                 \
  X(void*, chart_instance_of_block, (BlockRecord * block), (block))                                \
  /* heap memory of chart instances; heap_alloc gives null when it fails */                         \
  X(void*, heap_alloc, (size_t bytes), (bytes))                                                    \
  X(void, heap_free, (void* p), (p))                                                               \
  /* ---- debugger: machines, charts, instances ---- */                                            \
  X(uint32_t, debug_register_machine,                                                              \
    (const char* name, const char* target, int a, int chart_count, int b, int c, int d),          \
    (name, target, a, chart_count, b, c, d))                                                       \
  X(void, debug_set_machine_event_bounds, (uint32_t m, int lo, int hi), (m, lo, hi))               \
  X(void, debug_set_machine_data_base, (uint32_t m, int base), (m, base))                          \
  X(void, debug_terminate_machine, (), ())                                                         \
  X(int, debug_register_chart_instance,                                                            \
    (uint32_t m, uint32_t chart_file_number, int states, int transitions, int data, int a, int b,  \
     int c, int d, int e, uint32_t* chart_number, uint32_t* instance_number, const char* path,     \
     BlockRecord* block),                                                                          \
    (m, chart_file_number, states, transitions, data, a, b, c, d, e, chart_number,                 \
     instance_number, path, block))                                                                \
  X(void, debug_reset_animation, (uint32_t m, uint32_t c, uint32_t i), (m, c, i))                  \
  X(void, debug_set_chart_option, (uint32_t m, uint32_t c, int option), (m, c, option))            \
  X(void, debug_set_chart_event_bounds, (uint32_t m, uint32_t c, int a, int b, int d),             \
    (m, c, a, b, d))                                                                               \
  X(void, debug_declare_data,                                                                      \
    (uint32_t m, uint32_t c, int data, int scope, int input, int output, const char* name),        \
    (m, c, data, scope, input, output, name))                                                      \
  X(void, debug_set_state_info, (uint32_t m, uint32_t c, int a, int b, int d), (m, c, a, b, d))    \
  X(void, debug_alloc_chart_table, (uint32_t m, uint32_t c, int a), (m, c, a))                     \
  X(void, debug_set_chart_setting, (uint32_t m, uint32_t c, int a), (m, c, a))                     \
  X(void, debug_set_data_properties,                                                               \
    (uint32_t m, uint32_t c, uint32_t i, int data, int type, int ndims, const int* dims,           \
     int fixpt, int is_signed, int fixpt_word, double bias, double slope, int exponent,            \
     int complex, MarshalOut out, MarshalIn in),                                                   \
    (m, c, i, data, type, ndims, dims, fixpt, is_signed, fixpt_word, bias, slope, exponent,        \
     complex, out, in))                                                                            \
  X(void, debug_set_data_address,                                                                  \
    (uint32_t m, uint32_t c, uint32_t i, int data, const void* address, const void* size_address), \
    (m, c, i, data, address, size_address))                                                        \
  /* ---- debugger: a step ---- */                                                                 \
  X(int, debug_event,                                                                              \
    (uint32_t m, uint32_t c, uint32_t i, int a, int b, int phase, int position, int32_t event,     \
     int d, int e, double time, int f),                                                            \
    (m, c, i, a, b, phase, position, event, d, e, time, f))                                        \
  X(double, debug_data_value, (uint32_t m, uint32_t c, uint32_t i, int data, double value),        \
    (m, c, i, data, value))                                                                        \
  X(void, debug_push_symbol_scope,                                                                 \
    (int kind, int name_count, int symbol_count, const char* const* names, int32_t* scratch),      \
    (kind, name_count, symbol_count, names, scratch))                                              \
  X(void, debug_bind_symbol, (void* address, int index, MarshalOut out, MarshalIn in),             \
    (address, index, out, in))                                                                     \
  X(void, debug_bind_symbol_readonly, (void* address, int index, MarshalOut out),                  \
    (address, index, out))                                                                         \
  X(void, debug_pop_symbol_scope, (), ())                                                          \
  X(int, debug_script_line,                                                                        \
    (uint32_t m, uint32_t c, uint32_t i, int script, int32_t event, int line, double time, int a), \
    (m, c, i, script, event, line, time, a))                                                       \
  X(int, debug_check_state_consistency, (uint32_t m, uint32_t c, uint32_t i), (m, c, i))           \
  /* ---- debugger: the data browser and the prompt ---- */                                        \
  X(mxArray*, browse_data_value, (BlockRecord * block, int data), (block, data))                   \
  X(mxArray*, debug_prompt_get_value, (const char* name), (name))                                  \
  X(int, debug_prompt_set_value, (const char* name, const mxArray* value), (name, value))          \
  /* ---- coverage ---- */                                                                         \
  X(void, coverage_declare_chart, (uint32_t m, uint32_t c, uint32_t i, int a, int b, int d, int e), \
    (m, c, i, a, b, d, e))                                                                         \
  X(void, coverage_declare_state,                                                                  \
    (uint32_t m, uint32_t c, uint32_t i, int state, int a, int b, int d, int e, int f, int g,      \
     int h),                                                                                       \
    (m, c, i, state, a, b, d, e, f, g, h))                                                         \
  X(void, coverage_declare_transition,                                                             \
    (uint32_t m, uint32_t c, uint32_t i, int transition, int a, int b, int d, int e, int f),       \
    (m, c, i, transition, a, b, d, e, f))                                                          \
  X(void, coverage_declare_script,                                                                 \
    (uint32_t m, uint32_t c, uint32_t i, int script, int on_state, int functions, int ifs, int a,  \
     int b, int d, int e, int f, int g),                                                           \
    (m, c, i, script, on_state, functions, ifs, a, b, d, e, f, g))                                 \
  X(void, coverage_declare_script_function,                                                        \
    (uint32_t m, uint32_t c, uint32_t i, int script, int function, const char* name, int start,    \
     int a, int end),                                                                              \
    (m, c, i, script, function, name, start, a, end))                                              \
  X(void, coverage_declare_script_if,                                                              \
    (uint32_t m, uint32_t c, uint32_t i, int script, int a, int index, int o1, int o2, int o3,     \
     int o4),                                                                                      \
    (m, c, i, script, a, index, o1, o2, o3, o4))                                                   \
  X(void, coverage_alloc_object_counters,                                                          \
    (uint32_t m, uint32_t c, uint32_t i, int a, int b, int d, int e, int f),                       \
    (m, c, i, a, b, d, e, f))                                                                      \
  X(void, coverage_set_object_spans,                                                               \
    (uint32_t m, uint32_t c, int object, int n0, const int* a0, const int* b0, int n1,            \
     const int* a1, const int* b1, int n2, const int* a2, const int* b2, int n3, const int* a3,    \
     const int* b3),                                                                               \
    (m, c, object, n0, a0, b0, n1, a1, b1, n2, a2, b2, n3, a3, b3))                                \
  X(int, coverage_decision,                                                                        \
    (uint32_t m, uint32_t c, uint32_t i, int kind, int a, int b, int index, int outcome),          \
    (m, c, i, kind, a, b, index, outcome))                                                         \
  /* ---- conversion between chart data and arrays ---- */                                        \
  X(mxArray*, native_to_mx,                                                                        \
    (const char* name, const void* value, int type, int complex, int order, int element_size,      \
     int ndims, const size_t* dims),                                                               \
    (name, value, type, complex, order, element_size, ndims, dims))                                \
  X(void, mx_to_native,                                                                            \
    (const EmlIdentifier* id, mxArray* source, void* destination, int shape_check, int type,       \
     int complex, int order, int element_size, int ndims, const size_t* dims),                     \
    (id, source, destination, shape_check, type, complex, order, element_size, ndims, dims))       \
  X(mxArray*, mx_reference, (const mxArray* array), (array))                                       \
  X(void, mx_slot_assign, (mxArray * *slot, mxArray* value, int persistent), (slot, value, persistent)) \
  X(void, mx_slot_clear, (mxArray * *slot), (slot))                                                \
  X(mxArray*, new_cell_column, (size_t n), (n))                                                    \
  X(void, cell_put, (mxArray * cell, size_t index, mxArray* value), (cell, index, value))          \
  X(mxArray*, cell_get, (const mxArray* cell, size_t index), (cell, index))                        \
  X(mxArray*, new_struct_array_nd, (const char* name, int ndims, const size_t* dims),             \
    (name, ndims, dims))                                                                           \
  X(void, struct_put_field,                                                                        \
    (mxArray * array, mxArray* value, const char* field, const char* struct_name, size_t index),   \
    (array, value, field, struct_name, index))                                                     \
  X(mxArray*, decode_struct_array, (const char* const* texts, int count, int elements_per_text),  \
    (texts, count, elements_per_text))                                                             \
  /* ---- MATLAB ---- */                                                                           \
  X(int, call_matlab_trapped,                                                                      \
    (int nresults, mxArray** results, int nargs, mxArray** args, const char* name),                \
    (nresults, results, nargs, args, name))                                                        \
  X(int, sf_debug_api_handler, (int nlhs, mxArray** plhs, int nrhs, mxArray** prhs),              \
    (nlhs, plhs, nrhs, prhs))                                                                      \
  /* ---- optimisation information for code generation ---- */                                   \
  X(mxArray*, preload_optimization_info, (const char* model, const char* machine), (model, machine)) \
  X(uint32_t, query_chart_inlinable, (BlockRecord * block, const mxArray* info, uint32_t chart),   \
    (block, info, chart))                                                                          \
  X(uint32_t, optimization_property,                                                               \
    (BlockRecord * block, const mxArray* info, uint32_t chart, const char* property),             \
    (block, info, chart, property))                                                                \
  X(void, apply_expressionable_inputs,                                                             \
    (BlockRecord * block, const mxArray* info, uint32_t chart, int count), (block, info, chart, count)) \
  X(void, apply_reusable_outputs,                                                                  \
    (BlockRecord * block, const mxArray* info, uint32_t chart, int count), (block, info, chart, count)) \
  X(void, register_chart_dwork, (BlockRecord * block, const mxArray* info, uint32_t chart),       \
    (block, info, chart))

// The debugger's switches as the inline functions below read them: one
// word, which the runtime rewrites whenever a switch changes.
//
// While the debugger is idle (inactive, or active with no call recording, no
// coverage recording, no stop callback and no forced failure; and in either
// case no symbol scope open) the operations that a chart step makes have no
// effect that anything could see: their inline functions test
// kSfrSwitchIdle first and skip the call. A scope that the runtime opened
// keeps the debugger from being idle until its pop, so the pop always
// reaches the runtime, which closes the scope whatever the other switches
// have become in the meantime.
// The step's many debugger calls then cost a flag test each. The other bits
// say, for the active debugger, what besides an operation's own checks may
// make it raise: an operation that can raise only through one of them looks
// for a pending error after the call only while that bit is set.
// (Registration and the other operations always reach the runtime and always
// look.) sfr_debug_idle is kSfrSwitchIdle alone, 1 or 0.
enum SfrSwitch : int {
  kSfrSwitchIdle = 1,      // the step's operations are skipped
  kSfrSwitchSlow = 2,      // active: calls are recorded, or a failure is forced
  kSfrSwitchStop = 4,      // active: a stop callback is set
  kSfrSwitchCoverage = 8,  // active: coverage is recorded
};
extern "C" {
SFR_API extern int sfr_debug_switches;
SFR_API extern int sfr_debug_idle;
}

// The inline wrappers: call the exported function, then raise a pending
// error here (when the call may have posted one).
namespace sfr_detail {

// What an operation's inline function knows of it (Op is its tag):
//  * skipped: whether it is skipped while the debugger is idle, and
//    idle_result(args...) its result then (the result it has when the
//    debugger is inactive);
//  * posts: when it may leave a pending error: kPostsAlways, kPostsNever,
//    or the switch bits (kSfrSwitch*) without which it cannot;
//  * fast: whether fast_result(args...) may give the result without the
//    call (a non-null result; null means: call the runtime).
struct NoResult {};
inline constexpr int kPostsAlways = -1;
inline constexpr int kPostsNever = 0;
struct Plain {
  static constexpr bool skipped = false;
  static constexpr int posts = kPostsAlways;
  static constexpr bool fast = false;
  template <class... A>
  static NoResult idle_result(const A&...) {
    return {};
  }
  template <class... A>
  static NoResult fast_result(const A&...) {
    return {};
  }
};
template <class Op>
struct Traits : Plain {};

template <class Op, class R>
struct Call {
  using T = Traits<Op>;
  template <class F, class I, class Q>
  static R call(F&& f, I&& idle_result, Q&& fast_result) {
    if constexpr (T::fast) {
      if (R r = fast_result()) return r;
    }
    if constexpr (T::posts == kPostsNever) {
      return f();
    } else if constexpr (T::posts == kPostsAlways && !T::skipped) {
      return after(f, true);
    } else {
      // The switches are read once: nothing runs between the read and the
      // call that could change them.
      const int switches = sfr_debug_switches;
      if constexpr (T::skipped) {
        if (switches & kSfrSwitchIdle) return idle_result();
      }
      return after(f, T::posts == kPostsAlways || (switches & T::posts) != 0);
    }
  }

 private:
  // The call, then (when it may have posted one) the pending error raised.
  template <class F>
  static R after(F& f, bool may_have_posted) {
    if constexpr (std::is_void_v<R>) {
      f();
      if (may_have_posted) ::mex::rethrow_pending();
    } else {
      R r = f();
      if (may_have_posted) ::mex::rethrow_pending();
      return r;
    }
  }
};
}  // namespace sfr_detail

#define SFR_TAG(ret, name, params, args) struct sfr_op_##name;
SFR_OPERATIONS(SFR_TAG)
#undef SFR_TAG

namespace sfr_detail {
// The operations of a step, skipped while the debugger is idle; each may
// raise only where its runtime function says (debugger.cpp): a recorded call
// or a forced failure, a stop callback, the coverage record's memory, and
// (binding and scopes) its own checks of the chart's arguments.
template <class R, int Posts>
struct SkippedWith : Plain {
  static constexpr bool skipped = true;
  static constexpr int posts = Posts;
  template <class... A>
  static R idle_result(const A&...) {
    return R();
  }
};
template <>
struct Traits<sfr_op_debug_event> : SkippedWith<int, kSfrSwitchSlow | kSfrSwitchStop> {};
template <>
struct Traits<sfr_op_debug_script_line> : SkippedWith<int, kSfrSwitchSlow | kSfrSwitchStop> {};
template <>
struct Traits<sfr_op_debug_check_state_consistency> : SkippedWith<int, kSfrSwitchSlow> {};
template <>
struct Traits<sfr_op_debug_push_symbol_scope> : SkippedWith<void, kPostsAlways> {};
template <>
struct Traits<sfr_op_debug_bind_symbol> : SkippedWith<void, kPostsAlways> {};
template <>
struct Traits<sfr_op_debug_bind_symbol_readonly> : SkippedWith<void, kPostsAlways> {};
template <>
struct Traits<sfr_op_debug_pop_symbol_scope> : SkippedWith<void, kSfrSwitchSlow> {};
template <>
struct Traits<sfr_op_debug_data_value> : SkippedWith<double, kSfrSwitchSlow> {
  static double idle_result(uint32_t, uint32_t, uint32_t, int, double value) { return value; }
};
template <>
struct Traits<sfr_op_coverage_decision> : SkippedWith<int, kSfrSwitchSlow | kSfrSwitchCoverage> {
  static int idle_result(uint32_t, uint32_t, uint32_t, int, int, int, int, int outcome) {
    return outcome;
  }
};

// Operations on the block record that never raise (blocks.cpp).
struct NeverPosts : Plain {
  static constexpr int posts = kPostsNever;
};
template <>
struct Traits<sfr_op_block_is_code_generation> : NeverPosts {};
template <>
struct Traits<sfr_op_block_is_external_mode> : NeverPosts {};
template <>
struct Traits<sfr_op_block_handle_query> : NeverPosts {};
template <>
struct Traits<sfr_op_chart_instance_of_block> : NeverPosts {};
template <>
struct Traits<sfr_op_heap_alloc> : NeverPosts {};
template <>
struct Traits<sfr_op_heap_free> : NeverPosts {};
// A port in range with a buffer gives its buffer here; the runtime is called
// for the others only, to report the port as the block's error status (it
// never raises).
template <class Port>
inline auto port_signal(const Port* ports, int count, int port) -> decltype(ports[0].signal) {
  return port >= 0 && port < count && port < kMaxPorts ? ports[port].signal : nullptr;
}
template <>
struct Traits<sfr_op_input_signal_checked> : NeverPosts {
  static constexpr bool fast = true;
  static const double* fast_result(const BlockRecord* block, int port) {
    return block ? port_signal(block->inputs, block->num_inputs, port) : nullptr;
  }
};
template <>
struct Traits<sfr_op_output_signal_checked> : NeverPosts {
  static constexpr bool fast = true;
  static double* fast_result(const BlockRecord* block, int port) {
    return block ? port_signal(block->outputs, block->num_outputs, port) : nullptr;
  }
};
}  // namespace sfr_detail

#define SFR_WRAP(ret, name, params, args)                                             \
  extern "C" SFR_API ret sfr_##name params noexcept;                                  \
  inline ret name params {                                                            \
    return ::sfr_detail::Call<sfr_op_##name, ret>::call(                              \
        [&] { return sfr_##name args; },                                              \
        [&] { return ::sfr_detail::Traits<sfr_op_##name>::idle_result args; },        \
        [&] { return ::sfr_detail::Traits<sfr_op_##name>::fast_result args; });      \
  }
SFR_OPERATIONS(SFR_WRAP)
#undef SFR_WRAP

// The runtime's error routine: formats the message and raises it. Under a
// method guard the runtime turns it into the block's error status; elsewhere
// it is a MATLAB error. Does not return.
namespace sfr_detail {
// A printf-style text of any length.
inline std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0u, '\0');
  if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
  return text;
}
}  // namespace sfr_detail

[[noreturn]] inline void raise_chart_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = sfr_detail::vformat(format, args);
  va_end(args);
  mex::raise(text);
}

// MATLAB's math utilities, inline: a chart step uses them at every step, and
// a call into the runtime for one instruction would cost more than the
// instruction. A square is the one rounding of the exact product (what pow
// approximates, at many times the cost); every other power goes to the C
// library.
inline double muDoubleScalarPower(double x, double y) { return y == 2.0 ? x * x : std::pow(x, y); }
inline double muDoubleScalarAbs(double x) { return std::fabs(x); }
inline double muDoubleScalarSqrt(double x) { return std::sqrt(x); }

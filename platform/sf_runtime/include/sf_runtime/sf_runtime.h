// The chart runtime as a chart S-function is built against it: what a chart
// calls and what it hands over.
//
// It holds the runtime shell's block methods, the routing of block methods to
// the machine layer, the debugger and coverage services, conversions between
// chart data and MATLAB arrays, MATLAB calls with error trapping, and the
// model's optimisation information for code generation.
//
// Every operation that a chart calls is exported from the runtime library as
// a boundary-safe function (`sfr_<name>`, noexcept) and reached through the
// inline function `<name>` beside it, its boundary wrapper, which raises the
// runtime's pending error in the caller's module (sf_runtime/wrappers.h).
// Functions that the runtime calls back (machine entry points, chart hooks,
// marshalling callbacks, the debugger's stop callback) are of noexcept
// types, so only a boundary-safe function can be handed over: one written so
// or wrapped, mex::boundary<&f>::fn. What the runtime's tests inspect is in
// sf_runtime/inspection.h.
#pragma once

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mex/mex.h"
#include "mx/mx.h"
#include "sf_runtime/wrappers.h"
#include "simulink/block_record.h"

// ------------------------------------------------------------------ types

// Marshalling callbacks of a chart datum (the debugger's and the prompt's,
// handed over by the chart: boundary-safe).
// Value to array: a new array holding the value at `value`.
typedef mxArray* (*MarshalOut)(void* instance, const void* value) noexcept;
// Array to value: converts `array` (taken: the callback destroys it) into the
// datum at `destination`; `name` names the datum in messages.
typedef void (*MarshalIn)(void* instance, mxArray* array, const char* name,
                          void* destination) noexcept;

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

// A hook of a started chart, called with the chart's instance.
typedef void (*ChartHook)(void* instance) noexcept;

// The record through which the runtime shell drives a started chart block.
// The block's user-data slot holds its address. Field order is fixed. Every
// hook is boundary-safe (noexcept), as are the block methods among them.
struct ChartHooks {
  int32_t is_embedded_matlab;
  void* instance;
  int32_t initialized;
  ChartHook gateway;
  ChartHook ext_mode_exec;
  ChartHook step_prologue;
  ChartHook step_prologue_repeat;
  ChartHook step_epilogue;
  ChartHook initialize;
  ChartHook terminate;
  ChartHook enable;
  ChartHook disable;
  BlockGetSimStateMethod get_sim_state;
  mxArray* (*sim_state_info)(void) noexcept;
  BlockSetSimStateMethod set_sim_state;
  ChartHook zero_crossings;
  int32_t direct_gateway;
  ChartHook derivatives;
  int32_t (*write_rtw)(BlockRecord* block) noexcept;
  BlockMethod set_work_widths;
  BlockMethod start;
};

// The machine layer's entry points, as the runtime shell calls them, every
// one boundary-safe. The chart S-function glue binds them for the length of
// every mexFunction call.
struct MachineEntryPoints {
  // 1 when a chart block of the model took the method, else 0.
  int (*method_dispatcher)(BlockRecord* block, const char* machine_name, uint32_t chart_number,
                           const char* specialization, int method, void* data) noexcept;
  BlockMethod initialize;
  void (*terminate)(void) noexcept;
  // Non-zero (low byte) ends the shell's start or terminate at once.
  int (*intercept_hook)(int is_start) noexcept;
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

}  // extern "C"

// The methods that a chart S-function registers at set-up: set work widths,
// which the simulator sends only to a block that has it, and the
// simulation-state pair, which mexFunction takes from its definition.
// install_shell_methods stores the others (and set work widths again).
inline void set_up_chart_methods(MethodTable& m, MethodTable2& m2) {
  m.set_work_widths = &shell_set_work_widths;
  m2.get_sim_state = &shell_get_sim_state;
  m2.set_sim_state = &shell_set_sim_state;
}

// Installs the runtime shell's methods into a chart block's method slots
// (the machine layer does it at set work widths): every method but set-up
// and the simulation-state pair, which the S-function definition registers.
inline void install_shell_methods(BlockRecord* block) {
  if (!block) return;
  MethodTable& m = block->methods;
  MethodTable2& m2 = block->methods2;
  m.initialize_sample_times = &shell_initialize_sample_times;
  m.initialize_conditions = &shell_initialize_conditions;
  m.outputs = &shell_outputs;
  m.terminate = &shell_terminate;
  m.rtw = &shell_rtw;
  m.set_work_widths = &shell_set_work_widths;
  m.start = &shell_start;
  m2.enable = &shell_enable;
  m2.disable = &shell_disable;
  m2.ext_mode_exec = &shell_ext_mode_exec;
  m.process_parameters = &shell_process_parameters;
  m.zero_crossings = &shell_zero_crossings;
  m.derivatives = &shell_derivatives;
}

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
// Operations that charts and the machine layer call. Each declares
// `sfr_<name>` (exported, boundary-safe) and its wrapper, the inline `<name>`
// that raises the pending error in the caller (sf_runtime/wrappers.h says
// what each kind of wrapper claims).
//
// The debugger is active by default; inactive, every debugger and coverage
// operation does nothing (and records nothing): debug_register_machine
// returns 0, debug_register_chart_instance writes nothing and returns 0,
// browse_data_value and debug_prompt_get_value give null,
// debug_prompt_set_value gives 1. (debug_terminate_machine still drops the
// records of the calling machine, and debug_pop_symbol_scope still closes an
// open scope.) Coverage is not recorded by default; while it is not, the
// coverage declarations and decisions are still recorded as calls
// (sf_runtime/inspection.h) but store nothing.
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
// message is kept for sfr_debug_prompt_error (sf_runtime/inspection.h).

// ---- routing and blocks ----
extern "C" SFR_API int sfr_dispatch_to_machine(BlockRecord* block, int method, void* data) noexcept;
inline constexpr sfr_detail::Checked<&sfr_dispatch_to_machine> dispatch_to_machine{};
extern "C" SFR_API int sfr_block_is_code_generation(BlockRecord* block) noexcept;
inline constexpr sfr_detail::NeverPosts<&sfr_block_is_code_generation> block_is_code_generation{};
extern "C" SFR_API int sfr_block_is_external_mode(BlockRecord* block) noexcept;
inline constexpr sfr_detail::NeverPosts<&sfr_block_is_external_mode> block_is_external_mode{};
// A port's signal buffer; null when the block lacks the port or the port has
// no buffer, which the platform then reports as the block's error status. A
// port in range with a buffer gives its buffer in the wrapper, without a
// call; the runtime is called for the others only, to report the port (it
// never raises).
extern "C" SFR_API const double* sfr_input_signal_checked(BlockRecord* block, int port) noexcept;
extern "C" SFR_API double* sfr_output_signal_checked(BlockRecord* block, int port) noexcept;
namespace sfr_detail {
template <class Port>
inline auto port_signal(const Port* ports, int count, int port) -> decltype(ports[0].signal) {
  return port >= 0 && port < count && port < kMaxPorts ? ports[port].signal : nullptr;
}
}  // namespace sfr_detail
inline const double* input_signal_checked(BlockRecord* block, int port) {
  if (block) {
    if (const double* signal = sfr_detail::port_signal(block->inputs, block->num_inputs, port))
      return signal;
  }
  return sfr_detail::NeverPosts<&sfr_input_signal_checked>{}(block, port);
}
inline double* output_signal_checked(BlockRecord* block, int port) {
  if (block) {
    if (double* signal = sfr_detail::port_signal(block->outputs, block->num_outputs, port))
      return signal;
  }
  return sfr_detail::NeverPosts<&sfr_output_signal_checked>{}(block, port);
}
extern "C" SFR_API double sfr_block_handle_query(BlockRecord* block) noexcept;
inline constexpr sfr_detail::NeverPosts<&sfr_block_handle_query> block_handle_query{};
extern "C" SFR_API void sfr_release_dwork_var_names(BlockRecord* block) noexcept;
inline constexpr sfr_detail::Checked<&sfr_release_dwork_var_names> release_dwork_var_names{};
extern "C" SFR_API void* sfr_chart_instance_of_block(BlockRecord* block) noexcept;
inline constexpr sfr_detail::NeverPosts<&sfr_chart_instance_of_block> chart_instance_of_block{};
// Heap memory of chart instances; heap_alloc gives null when it fails.
extern "C" SFR_API void* sfr_heap_alloc(size_t bytes) noexcept;
inline constexpr sfr_detail::NeverPosts<&sfr_heap_alloc> heap_alloc{};
extern "C" SFR_API void sfr_heap_free(void* p) noexcept;
inline constexpr sfr_detail::NeverPosts<&sfr_heap_free> heap_free{};

// ---- debugger: machines, charts, instances ----
extern "C" SFR_API uint32_t sfr_debug_register_machine(const char* name, const char* target, int a,
                                                       int chart_count, int b, int c,
                                                       int d) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_register_machine> debug_register_machine{};
extern "C" SFR_API void sfr_debug_set_machine_event_bounds(uint32_t m, int lo, int hi) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_machine_event_bounds>
    debug_set_machine_event_bounds{};
extern "C" SFR_API void sfr_debug_set_machine_data_base(uint32_t m, int base) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_machine_data_base>
    debug_set_machine_data_base{};
extern "C" SFR_API void sfr_debug_terminate_machine(void) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_terminate_machine> debug_terminate_machine{};
extern "C" SFR_API int sfr_debug_register_chart_instance(
    uint32_t m, uint32_t chart_file_number, int states, int transitions, int data, int a, int b,
    int c, int d, int e, uint32_t* chart_number, uint32_t* instance_number, const char* path,
    BlockRecord* block) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_register_chart_instance>
    debug_register_chart_instance{};
extern "C" SFR_API void sfr_debug_reset_animation(uint32_t m, uint32_t c, uint32_t i) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_reset_animation> debug_reset_animation{};
extern "C" SFR_API void sfr_debug_set_chart_option(uint32_t m, uint32_t c, int option) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_chart_option> debug_set_chart_option{};
extern "C" SFR_API void sfr_debug_set_chart_event_bounds(uint32_t m, uint32_t c, int a, int b,
                                                         int d) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_chart_event_bounds>
    debug_set_chart_event_bounds{};
extern "C" SFR_API void sfr_debug_declare_data(uint32_t m, uint32_t c, int data, int scope,
                                               int input, int output, const char* name) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_declare_data> debug_declare_data{};
extern "C" SFR_API void sfr_debug_set_state_info(uint32_t m, uint32_t c, int a, int b,
                                                 int d) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_state_info> debug_set_state_info{};
extern "C" SFR_API void sfr_debug_alloc_chart_table(uint32_t m, uint32_t c, int a) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_alloc_chart_table> debug_alloc_chart_table{};
extern "C" SFR_API void sfr_debug_set_chart_setting(uint32_t m, uint32_t c, int a) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_chart_setting> debug_set_chart_setting{};
extern "C" SFR_API void sfr_debug_set_data_properties(uint32_t m, uint32_t c, uint32_t i, int data,
                                                      int type, int ndims, const int* dims,
                                                      int fixpt, int is_signed, int fixpt_word,
                                                      double bias, double slope, int exponent,
                                                      int complex, MarshalOut out,
                                                      MarshalIn in) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_data_properties> debug_set_data_properties{};
extern "C" SFR_API void sfr_debug_set_data_address(uint32_t m, uint32_t c, uint32_t i, int data,
                                                   const void* address,
                                                   const void* size_address) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_set_data_address> debug_set_data_address{};

// ---- debugger: a step ----
extern "C" SFR_API int sfr_debug_event(uint32_t m, uint32_t c, uint32_t i, int a, int b, int phase,
                                       int position, int32_t event, int d, int e, double time,
                                       int f) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_event, kSfrSwitchSlow | kSfrSwitchStop> debug_event{};
extern "C" SFR_API double sfr_debug_data_value(uint32_t m, uint32_t c, uint32_t i, int data,
                                               double value) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_data_value, kSfrSwitchSlow, 4> debug_data_value{};
extern "C" SFR_API void sfr_debug_push_symbol_scope(int kind, int name_count, int symbol_count,
                                                    const char* const* names,
                                                    int32_t* scratch) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_push_symbol_scope, sfr_detail::kPostsAlways>
    debug_push_symbol_scope{};
extern "C" SFR_API void sfr_debug_bind_symbol(void* address, int index, MarshalOut out,
                                              MarshalIn in) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_bind_symbol, sfr_detail::kPostsAlways>
    debug_bind_symbol{};
extern "C" SFR_API void sfr_debug_bind_symbol_readonly(void* address, int index,
                                                       MarshalOut out) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_bind_symbol_readonly, sfr_detail::kPostsAlways>
    debug_bind_symbol_readonly{};
extern "C" SFR_API void sfr_debug_pop_symbol_scope(void) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_pop_symbol_scope, kSfrSwitchSlow>
    debug_pop_symbol_scope{};
extern "C" SFR_API int sfr_debug_script_line(uint32_t m, uint32_t c, uint32_t i, int script,
                                             int32_t event, int line, double time, int a) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_script_line, kSfrSwitchSlow | kSfrSwitchStop>
    debug_script_line{};
extern "C" SFR_API int sfr_debug_check_state_consistency(uint32_t m, uint32_t c,
                                                         uint32_t i) noexcept;
inline constexpr sfr_detail::Step<&sfr_debug_check_state_consistency, kSfrSwitchSlow>
    debug_check_state_consistency{};

// ---- debugger: the data browser and the prompt ----
extern "C" SFR_API mxArray* sfr_browse_data_value(BlockRecord* block, int data) noexcept;
inline constexpr sfr_detail::Checked<&sfr_browse_data_value> browse_data_value{};
extern "C" SFR_API mxArray* sfr_debug_prompt_get_value(const char* name) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_prompt_get_value> debug_prompt_get_value{};
extern "C" SFR_API int sfr_debug_prompt_set_value(const char* name, const mxArray* value) noexcept;
inline constexpr sfr_detail::Checked<&sfr_debug_prompt_set_value> debug_prompt_set_value{};

// ---- coverage ----
extern "C" SFR_API void sfr_coverage_declare_chart(uint32_t m, uint32_t c, uint32_t i, int a, int b,
                                                   int d, int e) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_declare_chart> coverage_declare_chart{};
extern "C" SFR_API void sfr_coverage_declare_state(uint32_t m, uint32_t c, uint32_t i, int state,
                                                   int a, int b, int d, int e, int f, int g,
                                                   int h) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_declare_state> coverage_declare_state{};
extern "C" SFR_API void sfr_coverage_declare_transition(uint32_t m, uint32_t c, uint32_t i,
                                                        int transition, int a, int b, int d, int e,
                                                        int f) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_declare_transition>
    coverage_declare_transition{};
extern "C" SFR_API void sfr_coverage_declare_script(uint32_t m, uint32_t c, uint32_t i, int script,
                                                    int on_state, int functions, int ifs, int a,
                                                    int b, int d, int e, int f, int g) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_declare_script> coverage_declare_script{};
extern "C" SFR_API void sfr_coverage_declare_script_function(uint32_t m, uint32_t c, uint32_t i,
                                                             int script, int function,
                                                             const char* name, int start, int a,
                                                             int end) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_declare_script_function>
    coverage_declare_script_function{};
extern "C" SFR_API void sfr_coverage_declare_script_if(uint32_t m, uint32_t c, uint32_t i,
                                                       int script, int a, int index, int o1, int o2,
                                                       int o3, int o4) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_declare_script_if> coverage_declare_script_if{};
extern "C" SFR_API void sfr_coverage_alloc_object_counters(uint32_t m, uint32_t c, uint32_t i,
                                                           int a, int b, int d, int e,
                                                           int f) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_alloc_object_counters>
    coverage_alloc_object_counters{};
extern "C" SFR_API void sfr_coverage_set_object_spans(uint32_t m, uint32_t c, int object, int n0,
                                                      const int* a0, const int* b0, int n1,
                                                      const int* a1, const int* b1, int n2,
                                                      const int* a2, const int* b2, int n3,
                                                      const int* a3, const int* b3) noexcept;
inline constexpr sfr_detail::Checked<&sfr_coverage_set_object_spans> coverage_set_object_spans{};
extern "C" SFR_API int sfr_coverage_decision(uint32_t m, uint32_t c, uint32_t i, int kind, int a,
                                             int b, int index, int outcome) noexcept;
inline constexpr sfr_detail::Step<&sfr_coverage_decision, kSfrSwitchSlow | kSfrSwitchCoverage, 7>
    coverage_decision{};

// ---- conversion between chart data and arrays ----
extern "C" SFR_API mxArray* sfr_native_to_mx(const char* name, const void* value, int type,
                                             int complex, int order, int element_size, int ndims,
                                             const size_t* dims) noexcept;
inline constexpr sfr_detail::Checked<&sfr_native_to_mx> native_to_mx{};
extern "C" SFR_API void sfr_mx_to_native(const EmlIdentifier* id, mxArray* source,
                                         void* destination, int shape_check, int type, int complex,
                                         int order, int element_size, int ndims,
                                         const size_t* dims) noexcept;
inline constexpr sfr_detail::Checked<&sfr_mx_to_native> mx_to_native{};
extern "C" SFR_API mxArray* sfr_mx_reference(const mxArray* array) noexcept;
inline constexpr sfr_detail::Checked<&sfr_mx_reference> mx_reference{};
extern "C" SFR_API void sfr_mx_slot_assign(mxArray** slot, mxArray* value, int persistent) noexcept;
inline constexpr sfr_detail::Checked<&sfr_mx_slot_assign> mx_slot_assign{};
extern "C" SFR_API void sfr_mx_slot_clear(mxArray** slot) noexcept;
inline constexpr sfr_detail::Checked<&sfr_mx_slot_clear> mx_slot_clear{};
extern "C" SFR_API mxArray* sfr_new_cell_column(size_t n) noexcept;
inline constexpr sfr_detail::Checked<&sfr_new_cell_column> new_cell_column{};
extern "C" SFR_API void sfr_cell_put(mxArray* cell, size_t index, mxArray* value) noexcept;
inline constexpr sfr_detail::Checked<&sfr_cell_put> cell_put{};
extern "C" SFR_API mxArray* sfr_cell_get(const mxArray* cell, size_t index) noexcept;
inline constexpr sfr_detail::Checked<&sfr_cell_get> cell_get{};
extern "C" SFR_API mxArray* sfr_new_struct_array_nd(const char* name, int ndims,
                                                    const size_t* dims) noexcept;
inline constexpr sfr_detail::Checked<&sfr_new_struct_array_nd> new_struct_array_nd{};
extern "C" SFR_API void sfr_struct_put_field(mxArray* array, mxArray* value, const char* field,
                                             const char* struct_name, size_t index) noexcept;
inline constexpr sfr_detail::Checked<&sfr_struct_put_field> struct_put_field{};
extern "C" SFR_API mxArray* sfr_decode_struct_array(const char* const* texts, int count,
                                                    int elements_per_text) noexcept;
inline constexpr sfr_detail::Checked<&sfr_decode_struct_array> decode_struct_array{};

// ---- MATLAB ----
extern "C" SFR_API int sfr_call_matlab_trapped(int nresults, mxArray** results, int nargs,
                                               mxArray** args, const char* name) noexcept;
inline constexpr sfr_detail::Checked<&sfr_call_matlab_trapped> call_matlab_trapped{};
extern "C" SFR_API int sfr_sf_debug_api_handler(int nlhs, mxArray** plhs, int nrhs,
                                                mxArray** prhs) noexcept;
inline constexpr sfr_detail::Checked<&sfr_sf_debug_api_handler> sf_debug_api_handler{};

// ---- optimisation information for code generation ----
extern "C" SFR_API mxArray* sfr_preload_optimization_info(const char* model,
                                                          const char* machine) noexcept;
inline constexpr sfr_detail::Checked<&sfr_preload_optimization_info> preload_optimization_info{};
extern "C" SFR_API uint32_t sfr_query_chart_inlinable(BlockRecord* block, const mxArray* info,
                                                      uint32_t chart) noexcept;
inline constexpr sfr_detail::Checked<&sfr_query_chart_inlinable> query_chart_inlinable{};
extern "C" SFR_API uint32_t sfr_optimization_property(BlockRecord* block, const mxArray* info,
                                                      uint32_t chart,
                                                      const char* property) noexcept;
inline constexpr sfr_detail::Checked<&sfr_optimization_property> optimization_property{};
extern "C" SFR_API void sfr_apply_expressionable_inputs(BlockRecord* block, const mxArray* info,
                                                        uint32_t chart, int count) noexcept;
inline constexpr sfr_detail::Checked<&sfr_apply_expressionable_inputs>
    apply_expressionable_inputs{};
extern "C" SFR_API void sfr_apply_reusable_outputs(BlockRecord* block, const mxArray* info,
                                                   uint32_t chart, int count) noexcept;
inline constexpr sfr_detail::Checked<&sfr_apply_reusable_outputs> apply_reusable_outputs{};
extern "C" SFR_API void sfr_register_chart_dwork(BlockRecord* block, const mxArray* info,
                                                 uint32_t chart) noexcept;
inline constexpr sfr_detail::Checked<&sfr_register_chart_dwork> register_chart_dwork{};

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

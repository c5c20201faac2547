// The runtime's operations on blocks: routing block methods to the machine
// layer, the simulation mode, input and output signals, the block handle, chart heap
// memory, and what the runtime keeps per block record.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "internal.h"
#include "platform/whole_number.h"

namespace sfr {

namespace {

// A chart name in the "not present" message: the block path after its first
// "/", cut to its last 900 characters when it is that long or longer.
constexpr size_t kChartNameLimit = 900;

// An entry appears the first time a name release is counted or names are recorded for a block.
// Until then the query functions answer with zero or null.
struct BlockNotes {
  int released_dwork = 0;
  std::vector<std::string> dwork;
};
// The key is the record's address, and the map does not own the record. An entry stays until
// sfr_forget_block erases it, so a new record at the same address would otherwise inherit the old
// notes.
std::map<const BlockRecord*, BlockNotes> g_blocks;

// The notes of a record go with the record: the runtime hears of its end
// from the simulator's library for as long as the runtime is loaded.
void forget_block(const BlockRecord* block) noexcept { g_blocks.erase(block); }
struct RecordEndHandler {
  RecordEndHandler() { simulink_on_record_end(&forget_block, 1); }
  ~RecordEndHandler() { simulink_on_record_end(&forget_block, 0); }
  RecordEndHandler(const RecordEndHandler&) = delete;
  RecordEndHandler& operator=(const RecordEndHandler&) = delete;
};
const RecordEndHandler g_record_end_handler;

int g_failing_allocations = 0;

std::string text_field(const mxArray* s, const char* field) {
  return mx::string_of(mxGetField_730(s, 0, field));
}

bool number_field(const mxArray* s, const char* field, double* value) {
  const mxArray* f = mxGetField_730(s, 0, field);
  // An empty array has no first element for mxGetScalar to read. On false, *value is left
  // untouched.
  if (!f || mxIsEmpty(f) || !(mxIsNumeric(f) || mxIsLogical(f))) return false;
  *value = mxGetScalar(f);
  return true;
}

// A chart number as the host gave it; a value that no 32-bit chart number
// holds selects no chart.
uint32_t chart_number_of(double x) { return platform::uint32_of(x).value_or(0u); }

// The signal buffer of an input or output port, or null after the platform
// reported the port as the block's error status: a port that the block does
// not have, or one without a buffer. `kind` and `Kind` name the direction
// ("input", "Input").
template <class Port>
auto checked_signal(BlockRecord* block, const Port* ports, int count, int port, const char* kind,
                    const char* Kind) noexcept -> decltype(ports[0].signal) {
  if (!block) return nullptr;
  const bool exists = port >= 0 && port < count && port < kMaxPorts;
  if (exists && ports[port].signal) return ports[port].signal;
  const bool reported = mex::contain([&] {
    const std::string text =
        exists ? format("%s port %d of block '%s' is not connected.", Kind, port, ssGetPath(block))
               : format("Block '%s' has no %s port %d.", ssGetPath(block), kind, port);
    ssSetErrorStatus(block, text.c_str());
  });
  if (!reported) mex_error_clear();  // out of memory for the text: no report
  return nullptr;
}

}  // namespace

void call_matlab(int nresults, mxArray** results, int nargs, mxArray** args, const char* name) {
  mex_call_matlab_posting(nresults, results, nargs, args, name);
  mex::rethrow_pending();
}

// Only an answer that is missing, empty or not a struct is an error. A numeric field that is
// absent or of the wrong type keeps the default in ChartInfo, and such a text field becomes an
// empty string.
ChartInfo query_chart_info(BlockRecord* block) {
  if (!block) internal_error("No block record was given.\n");
  mx::ArrayPtr handle(mxCreateDoubleScalar(block->handle));
  mxArray* args[1] = {handle.get()};
  mxArray* result = nullptr;
  call_matlab(1, &result, 1, args, kSfrChartInfoFunction);
  mx::ArrayPtr answer(result);
  if (!answer || !mxIsStruct(answer.get()) || mxGetNumberOfElements(answer.get()) < 1)
    internal_error("'%s' gave no chart information for block '%s'.\n", kSfrChartInfoFunction,
                   ssGetPath(block));
  ChartInfo info;
  info.machine = text_field(answer.get(), "machine");
  info.specialization = text_field(answer.get(), "specialization");
  double x = 0.0;
  if (number_field(answer.get(), "chart", &x)) info.chart_number = chart_number_of(x);
  if (number_field(answer.get(), "sampleTime", &x)) info.sample_time = x;
  if (number_field(answer.get(), "offsetTime", &x)) info.offset_time = x;
  return info;
}

// The chart information is queried again on each call, so nothing is cached between methods. A
// zero from the machine's dispatcher means that no chart took the call, which is raised as an
// error naming the chart.
int dispatch(BlockRecord* block, int method, void* data) {
  const MachineEntryPoints& machine = current_machine();
  const ChartInfo info = query_chart_info(block);
  const int taken = mex::call_out(machine.method_dispatcher, block, info.machine.c_str(),
                                  info.chart_number, info.specialization.c_str(), method, data);
  if (taken == 0) {
    const std::string path = ssGetPath(block);
    // Only the part before the first slash is dropped: "model/sub/Chart" becomes "sub/Chart". A
    // path without a slash is used whole.
    const size_t slash = path.find('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A name of 1000 characters is shown as "..." and its last 900. One of exactly 900 loses
    // nothing but still gets the dots.
    if (name.size() >= kChartNameLimit) {
      raise_chart_error(
          "The chart name ...%s is not present in the compiled state machine. Cannot continue "
          "simulation.",
          name.substr(name.size() - kChartNameLimit).c_str());
    }
    raise_chart_error(
        "The chart name %s is not present in the compiled state machine. Cannot continue "
        "simulation.",
        name.c_str());
  }
  return taken;
}

}  // namespace sfr

using namespace sfr;

extern "C" {

// An exception leaving a noexcept function would end the process, so dispatch runs inside
// contain_value, with 0 as the fallback result.
int sfr_dispatch_to_machine(BlockRecord* block, int method, void* data) noexcept {
  return mex::contain_value(0, [&] { return dispatch(block, method, data); });
}

int sfr_block_is_code_generation(BlockRecord* block) noexcept {
  const ModelInfo* m = block ? block->model : nullptr;
  if (!m || m->simulation_mode != kSimCodeGeneration) return 0;
  return m->codegen_kind == 1 || m->codegen_kind == 3 || m->codegen_kind == 4 ? 1 : 0;
}

int sfr_block_is_external_mode(BlockRecord* block) noexcept {
  const ModelInfo* m = block ? block->model : nullptr;
  return m && m->simulation_mode == kSimExternal ? 1 : 0;
}

// The platform reports its own error for a port without a buffer; the
// caller gets none.
const double* sfr_input_signal_checked(BlockRecord* block, int port) noexcept {
  return checked_signal(block, block ? block->inputs : nullptr, block ? block->num_inputs : 0, port,
                        "input", "Input");
}

double* sfr_output_signal_checked(BlockRecord* block, int port) noexcept {
  return checked_signal(block, block ? block->outputs : nullptr, block ? block->num_outputs : 0,
                        port, "output", "Output");
}

double sfr_block_handle_query(BlockRecord* block) noexcept {
  if (!block || !block->model || !block->model->generic_callback) return 0.0;
  return block->handle;
}

// Only the count goes up; the recorded names stay readable. The work is contained because a first
// entry for the block may need memory.
void sfr_release_dwork_var_names(BlockRecord* block) noexcept {
  mex::contain([&] { ++g_blocks[block].released_dwork; });
}

void* sfr_chart_instance_of_block(BlockRecord* block) noexcept {
  const ChartHooks* h = hooks_of(block);
  return h ? h->instance : nullptr;
}

// A zero-byte request still asks for one byte, so null always means failure. The caller gives the
// memory back through sfr_heap_free.
void* sfr_heap_alloc(size_t bytes) noexcept {
  if (g_failing_allocations > 0) {
    --g_failing_allocations;
    return nullptr;
  }
  return std::malloc(bytes == 0 ? 1 : bytes);
}

void sfr_heap_free(void* p) noexcept { std::free(p); }

// The count replaces any earlier one rather than adding to it, and zero or less cancels it. After
// a call with 2, the next two requests return null and the third reaches malloc.
void sfr_fail_next_allocations(int count) { g_failing_allocations = count > 0 ? count : 0; }

int sfr_released_dwork_count(const BlockRecord* block) {
  // Uses find because operator[] would create an entry for a block that was merely asked about.
  auto it = g_blocks.find(block);
  return it == g_blocks.end() ? 0 : it->second.released_dwork;
}

int sfr_chart_dwork_count(const BlockRecord* block) {
  auto it = g_blocks.find(block);
  return it == g_blocks.end() ? 0 : static_cast<int>(it->second.dwork.size());
}

// The returned pointer belongs to the stored string, so it is good only until the block's names
// are recorded again or the block is forgotten.
const char* sfr_chart_dwork_name(const BlockRecord* block, int index) {
  auto it = g_blocks.find(block);
  if (it == g_blocks.end() || index < 0 || static_cast<size_t>(index) >= it->second.dwork.size())
    return nullptr;
  return it->second.dwork[static_cast<size_t>(index)].c_str();
}

}  // extern "C"

namespace sfr {

// The DWork names of a chart, recorded for its block (optimisation.cpp).
void record_chart_dwork(const BlockRecord* block, std::vector<std::string> names) {
  // A later recording replaces the whole list and leaves the release count as it was.
  g_blocks[block].dwork = std::move(names);
}

}  // namespace sfr

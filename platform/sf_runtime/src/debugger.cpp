// The debugger and coverage services: machines, charts and instances with
// their data items, events and script lines (with a stop), symbol scopes,
// the data browser and the prompt, coverage declarations and decisions, the
// record of calls, and the "sf_debug_api" command interface.
//
// Numbers: machines are numbered from 1 in registration order, for the life
// of the process (a machine registered again after debug_terminate_machine
// gets a new number); charts from 1 within their machine, in the order in
// which their first instance registers; instances from 1 within their chart.
//
// The inactive debugger, and the active one that records no calls and no
// coverage, do no more per operation than a flag test or two and keep no
// per-step memory: a step's symbol scopes reuse their storage.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "internal.h"
#include "platform/cold.h"

extern "C" {
// Both words start with the values that update_switches computes from the initial state of g:
// active, but with no recording, coverage, stop or open scope, which counts as idle. Change them
// together with the defaults in Debugger.
int sfr_debug_switches = kSfrSwitchIdle;
int sfr_debug_idle = 1;
}

namespace sfr {

namespace {

// One entry per data number of a chart. Declaring data 3 first grows the list to four entries, and
// entries 0 to 2 keep declared false, which is how a gap is told from a declared item with an
// empty name.
struct DataItem {
  bool declared = false;
  int scope = 0;
  int input = 0;
  int output = 0;
  std::string name;
};

// What one instance knows about one data number. The properties and the address arrive through
// separate calls, in either order, so an entry can be half filled: a null address or a null
// callback means that the part has not been given.
struct InstanceData {
  int type = 0;
  int ndims = 0;
  int fixpt = 0;
  int is_signed = 0;
  int fixpt_word = 0;
  double bias = 0.0;
  double slope = 1.0;
  int exponent = 0;
  int complex = 0;
  MarshalOut out = nullptr;
  MarshalIn in = nullptr;
  const void* address = nullptr;
  const void* size_address = nullptr;
};

// The number 0 stands for no instance, since numbering starts at 1. The block is a borrowed
// pointer that instance_of compares by address.
struct Instance {
  uint32_t number = 0;
  std::string path;
  const BlockRecord* block = nullptr;
  // The count given at registration. The data list can grow past it, because instance_data makes
  // room for higher numbers.
  int data_count = 0;
  std::vector<InstanceData> data;
  int animation_resets = 0;
  // Coverage, kept only while it is recorded: (kind, index, outcome) hits.
  std::map<std::tuple<int, int, int>, int> decision_hits;
};

// file_number is the caller's key, by which further instances find their chart again; number is
// the one handed out here, which the lookups use. The counts come from the first instance that
// registers and stay as they are for later ones.
struct Chart {
  uint32_t file_number = 0;
  uint32_t number = 0;
  int states = 0;
  int transitions = 0;
  int data_count = 0;
  std::vector<DataItem> data;
  std::vector<Instance> instances;
  uint32_t next_instance = 1;
};

struct Machine {
  uint32_t number = 0;
  std::string name;
  std::string target;
  int chart_count = 0;
  const MachineEntryPoints* owner = nullptr;  // the binding it registered under
  std::vector<Chart> charts;
  // Counts up and is never taken from the size of the list, as with next_instance and
  // next_machine.
  uint32_t next_chart = 1;
};

// A null in marks a read-only symbol: debug_prompt_set_value refuses to change it.
struct Symbol {
  void* address;
  MarshalOut out;
  MarshalIn in;
};

// names and scratch belong to the caller and must stay valid until the scope is popped. scratch[k]
// holds the position in symbols of the variable called names[k], or -1 while that variable is not
// bound.
struct Scope {
  int kind = 0;
  int name_count = 0;
  int symbol_count = 0;
  const char* const* names = nullptr;
  int32_t* scratch = nullptr;
  std::vector<Symbol> symbols;
};

// The whole state of the services. A change to active, coverage, recording, stop, fail_count or
// depth must be followed by update_switches, or slow and the two exported words go stale.
struct Debugger {
  bool active = true;
  bool coverage = false;
  bool recording = false;
  std::vector<std::string> calls;
  std::vector<Machine> machines;
  uint32_t next_machine = 1;
  std::vector<Scope> scopes;  // scopes[0..depth) are open; the rest keep their storage
  size_t depth = 0;
  SfrStopCallback stop = nullptr;
  void* stop_context = nullptr;
  // How many more calls of the operation fail_name are to fail; 0 means that no failure is forced.
  int fail_count = 0;
  // recording || fail_count > 0: whether an operation does more than its
  // own work (the one test on the common path).
  bool slow = false;
  std::string fail_name;
  std::string fail_message;
  std::string prompt_error;
  // The instance of the last event: the prompt's callbacks get its chart
  // instance.
  uint32_t last_m = 0, last_c = 0, last_i = 0;
};

Debugger g;

// ---------------------------------------------------------- the record

void put(std::string& s, const char* v) {
  if (!v) {
    s += "null";
    return;
  }
  // The quotes keep the text "null" distinct from a null pointer, which is written without them.
  s += '"';
  s += v;
  s += '"';
}
void put(std::string& s, double v) {
  char buf[40];
  // Seventeen significant digits are enough to read back the same double, so 0.1 is recorded as
  // 0.10000000000000001. The longest result has about 24 characters and fits the buffer.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  s += buf;
}
// The restriction to integral types keeps this template away from pointers and doubles, which have
// their own overloads.
template <class T>
std::enable_if_t<std::is_integral_v<T>> put(std::string& s, T v) {
  s += std::to_string(v);
}
template <class T>
void put(std::string& s, T* p) {
  // Writes whether there is a pointer and not its value, so the record does not depend on where
  // things lie in memory. A const char* does not come here: the non-template overload is preferred
  // and writes the text.
  s += p ? "ptr" : "null";
}

template <class... A>
void record(const char* name, const A&... args) {
  // Builds a line in the form of a call: the name debug_set_chart_option with the arguments 1, 2
  // and 5 gives "debug_set_chart_option(1, 2, 5)", and an operation without arguments gives the
  // name and "()".
  std::string line = name;
  line += '(';
  if constexpr (sizeof...(A) > 0) {
    bool first = true;
    auto one = [&](const auto& a) {
      if (!first) line += ", ";
      first = false;
      put(line, a);
    };
    (one(args), ...);
  }
  line += ')';
  g.calls.push_back(std::move(line));
}

// After every change of a switch: whether operations do more than their own
// work, and the word that the inline functions read (sf_runtime.h): whether
// the step's operations may be skipped, and what may make an active
// debugger's operation raise. The inline functions rely on what each
// operation below can raise through: a recorded call or a forced failure
// (before), a stop (debug_event, debug_script_line), the memory of the
// coverage record (coverage_decision) and the checks of the symbol scopes
// (push, bind); the wrapper that each takes (sf_runtime.h) says so, and the
// Debug builds check it.
// While a symbol scope that the runtime opened is open, the debugger is not
// idle: the pop that closes it must reach the runtime whatever the other
// switches have become meanwhile.
void update_switches() {
  g.slow = g.recording || g.fail_count > 0;
  // An active debugger with coverage on is not idle. An inactive one is idle even with coverage
  // on, unless a scope is still open; then idle is 0 and no switch bit is set either, since an
  // inactive operation does not reach the code that raises.
  const bool idle = g.depth == 0 && (!g.active || (!g.slow && !g.coverage && !g.stop));
  int switches = idle ? kSfrSwitchIdle : 0;
  if (g.active) {
    if (g.slow) switches |= kSfrSwitchSlow;
    if (g.stop) switches |= kSfrSwitchStop;
    if (g.coverage) switches |= kSfrSwitchCoverage;
  }
  sfr_debug_switches = switches;
  sfr_debug_idle = idle ? 1 : 0;
}

void check_fail(const char* name) {
  // Calls of other operations pass through unchanged and do not use up the count. With a count of
  // 2 for "debug_event", the next two debug_event calls raise and the third does its work.
  if (g.fail_count > 0 && g.fail_name == name) {
    // The count drops and the switches are refreshed before the raise, because nothing after the
    // raise runs. In the other order the failure would repeat without end.
    --g.fail_count;
    update_switches();
    mex::raise(g.fail_message);
  }
}

// What an operation does before its own work while calls are recorded or a
// failure is forced; kept out of line, off the common path.
template <class... A>
SFB_COLD void before(const char* name, const A&... args) {
  // The record comes first, so a call that is forced to fail still appears in it.
  if (g.recording) record(name, args...);
  if (g.fail_count > 0) check_fail(name);
}

// One operation: nothing while the debugger is inactive; otherwise the
// record, a forced failure, then the body, all contained.
template <class R, class F, class... A>
inline R op(const char* name, R fallback, F&& body, const A&... args) noexcept {
  // fallback is the whole answer of an inactive debugger. It therefore has to be a value that the
  // caller can go on with: coverage_decision passes the outcome itself, so that a branch goes the
  // same way with the debugger on or off.
  if (!g.active) return fallback;
  return mex::contain_value<R>(fallback, [&]() -> R {
    // Recording and forced failures share this one flag, and the branch is marked unlikely to keep
    // the usual path short. A raise in before skips the body.
    if (__builtin_expect(g.slow, 0)) before(name, args...);
    return body();
  });
}

template <class F, class... A>
inline void op_void(const char* name, F&& body, const A&... args) noexcept {
  // The same steps as op, for operations without an answer.
  if (!g.active) return;
  mex::contain([&] {
    if (__builtin_expect(g.slow, 0)) before(name, args...);
    body();
  });
}

// ---------------------------------------------------------- lookups

Machine* find_machine(uint32_t m) {
  for (Machine& x : g.machines)
    if (x.number == m) return &x;
  return nullptr;
}

// The pointers from these lookups lead into vectors. They hold until the next registration or
// termination, so use them at once and keep the numbers instead.
Chart* find_chart(uint32_t m, uint32_t c) {
  Machine* machine = find_machine(m);
  if (!machine) return nullptr;
  for (Chart& x : machine->charts)
    if (x.number == c) return &x;
  return nullptr;
}

Instance* find_instance(uint32_t m, uint32_t c, uint32_t i) {
  Chart* chart = find_chart(m, c);
  if (!chart) return nullptr;
  for (Instance& x : chart->instances)
    if (x.number == i) return &x;
  return nullptr;
}

// The latest registered instance of a block.
Instance* instance_of(const BlockRecord* block) {
  // Walks backwards because a block can be registered more than once: if it is found under
  // machines 1 and 2, the instance under machine 2 is the answer.
  for (auto m = g.machines.rbegin(); m != g.machines.rend(); ++m)
    for (auto c = m->charts.rbegin(); c != m->charts.rend(); ++c)
      for (auto i = c->instances.rbegin(); i != c->instances.rend(); ++i)
        if (i->block == block) return &*i;
  return nullptr;
}

// Gives a writable entry and makes room for it: number 5 in a list of three grows the list to six,
// with default entries between. Growth can move the entries, so a pointer from an earlier call
// must not be used after it. An unknown instance or a negative number gives null.
InstanceData* instance_data(uint32_t m, uint32_t c, uint32_t i, int data) {
  Instance* instance = find_instance(m, c, i);
  if (!instance || data < 0) return nullptr;
  if (static_cast<size_t>(data) >= instance->data.size())
    instance->data.resize(static_cast<size_t>(data) + 1);
  return &instance->data[static_cast<size_t>(data)];
}

// The chart instance that the prompt hands to a callback: the one of the
// last event's block.
void* prompt_instance() {
  // Looks the instance up afresh from its numbers, since the records may have moved or gone since
  // the event. Before the first event the numbers are 0, which match nothing, and the callback
  // gets a null instance.
  const Instance* instance = find_instance(g.last_m, g.last_c, g.last_i);
  const ChartHooks* h = instance ? hooks_of(instance->block) : nullptr;
  return h ? h->instance : nullptr;
}

Scope& open_scope() {
  // Without this check, depth - 1 would wrap around to a huge index.
  if (g.depth == 0) mex::raise("There is no open symbol scope.");
  return g.scopes[g.depth - 1];
}

// The symbol bound to a name in the innermost scope.
const Symbol& bound_symbol(const char* name) {
  const Scope& s = open_scope();
  // Both limits are needed: names has name_count entries, scratch has symbol_count. With the names
  // x and y and only y bound, scratch is {-1, 0}: looking up y gives slot 0 and so symbols[0],
  // while x gives -1 and ends in the raise below.
  for (int j = 0; j < s.name_count && j < s.symbol_count; ++j) {
    if (s.names[j] && name && std::strcmp(s.names[j], name) == 0) {
      const int32_t slot = s.scratch[j];
      if (slot < 0 || static_cast<size_t>(slot) >= s.symbols.size()) break;
      return s.symbols[static_cast<size_t>(slot)];
    }
  }
  mex::raise(format("The variable '%s' is not in scope.", name ? name : ""));
}

// kind tells the callback what the number is: 0 for the phase of an event, 1 for a script line.
void stop(int kind, int phase_or_line) {
  if (!g.stop) return;
  g.stop(g.stop_context, kind, phase_or_line);
  // The callback may have left an error pending; raising it here ends the operation inside its
  // containment.
  mex::rethrow_pending();
}

void bind(void* address, int index, MarshalOut out, MarshalIn in) {
  Scope& s = open_scope();
  // index selects an entry of the caller's scratch array, so it is checked before anything is
  // written.
  if (index < 0 || index >= s.symbol_count || index >= s.name_count)
    internal_error("Symbol index %d is out of range of the open scope.\n", index);
  s.symbols.push_back(Symbol{address, out, in});
  // Symbols are stored in the order of binding, not by index: binding index 1 first puts it in
  // symbols[0] and sets scratch[1] to 0. Binding an index again adds a symbol and points the entry
  // at the new one. The write follows push_back, so if that throws, the entry keeps its old value.
  s.scratch[index] = static_cast<int32_t>(s.symbols.size() - 1);
}

}  // namespace

}  // namespace sfr

using namespace sfr;

extern "C" {

// ------------------------------------------------------------ test access

void sfr_debug_set_active(int active) {
  // Turning the debugger off keeps the registered machines and any open scopes.
  g.active = active != 0;
  update_switches();
}
int sfr_debug_is_active(void) { return g.active ? 1 : 0; }
void sfr_coverage_set_recording(int recording) {
  g.coverage = recording != 0;
  update_switches();
}
int sfr_coverage_is_recording(void) { return g.coverage ? 1 : 0; }
void sfr_debug_set_call_recording(int on) {
  g.recording = on != 0;
  update_switches();
}
// Swapping with an empty vector gives the memory back, which clear() would not promise.
void sfr_debug_clear_calls(void) { std::vector<std::string>().swap(g.calls); }
size_t sfr_debug_call_count(void) { return g.calls.size(); }
// The text belongs to the record: the pointer holds until the next recorded call or until the
// record is cleared. An index past the end gives null.
const char* sfr_debug_call(size_t index) {
  return index < g.calls.size() ? g.calls[index].c_str() : nullptr;
}

void sfr_debug_set_stop_callback(SfrStopCallback callback, void* context) {
  g.stop = callback;
  // Without a callback the context is dropped too, so no stale pointer is kept.
  g.stop_context = callback ? context : nullptr;
  update_switches();
}

void sfr_debug_fail_operation(const char* name, const char* message, int count) {
  // Contained because copying the texts can run out of memory.
  mex::contain([&] {
    g.fail_name = name ? name : "";
    g.fail_message = message ? message : "";
    // A null name or a count of zero or less cancels the forced failure. There is one at a time: a
    // new request replaces the previous one.
    g.fail_count = name && count > 0 ? count : 0;
    update_switches();
  });
}

int sfr_debug_machine_count(void) { return static_cast<int>(g.machines.size()); }

int sfr_debug_instance_count(uint32_t machine, uint32_t chart_number) {
  const Chart* chart = find_chart(machine, chart_number);
  return chart ? static_cast<int>(chart->instances.size()) : 0;
}

const char* sfr_debug_declared_data_name(uint32_t machine, uint32_t chart_number, int data) {
  const Chart* chart = find_chart(machine, chart_number);
  // Null answers an unknown chart and a number past the end; a gap that was never declared gives
  // null further down.
  if (!chart || data < 0 || static_cast<size_t>(data) >= chart->data.size()) return nullptr;
  const DataItem& item = chart->data[static_cast<size_t>(data)];
  return item.declared ? item.name.c_str() : nullptr;
}

const void* sfr_debug_data_address(uint32_t machine, uint32_t chart_number,
                                   uint32_t instance_number, int data) {
  // Reads without making room, unlike instance_data, so asking about an unknown number leaves the
  // instance as it was.
  const Instance* instance = find_instance(machine, chart_number, instance_number);
  if (!instance || data < 0 || static_cast<size_t>(data) >= instance->data.size()) return nullptr;
  return instance->data[static_cast<size_t>(data)].address;
}

// -1 means that the block is not registered, which keeps it apart from a registered block with 0
// data.
int sfr_debug_block_data_count(const BlockRecord* block) {
  const Instance* instance = instance_of(block);
  return instance ? instance->data_count : -1;
}

// The reason for the last failed debug_prompt_set_value, or an empty text after one that
// succeeded. The pointer refers to the stored string, so copy the text before the next attempt.
const char* sfr_debug_prompt_error(void) { return g.prompt_error.c_str(); }

int sfr_coverage_decision_hits(uint32_t machine, uint32_t chart_number, uint32_t instance_number,
                               int kind, int index, int outcome) {
  const Instance* instance = find_instance(machine, chart_number, instance_number);
  if (!instance) return 0;
  // The outcome is reduced to 0 or 1 exactly as coverage_decision does when it counts; otherwise
  // asking for outcome 5 would miss hits stored under 1.
  auto it = instance->decision_hits.find({kind, index, outcome != 0 ? 1 : 0});
  return it == instance->decision_hits.end() ? 0 : it->second;
}

// -------------------------------------------- machines, charts, instances

uint32_t sfr_debug_register_machine(const char* name, const char* target, int a, int chart_count,
                                    int b, int c, int d) noexcept {
  // An inactive debugger answers 0, which is no machine's number. Later calls that use it find
  // nothing and change nothing.
  return op<uint32_t>(
      "debug_register_machine", 0u,
      [&] {
        Machine m;
        m.number = g.next_machine++;
        m.name = name ? name : "";
        m.target = target ? target : "";
        m.chart_count = chart_count;
        // Remembers which binding was current, so that debug_terminate_machine can find the
        // machines of that binding; null when none was bound.
        m.owner = sfr_machine_depth() > 0 ? &current_machine() : nullptr;
        g.machines.push_back(std::move(m));
        return g.machines.back().number;
      },
      name, target, a, chart_count, b, c, d);
}

void sfr_debug_set_machine_event_bounds(uint32_t m, int lo, int hi) noexcept {
  // An empty body means that the call keeps no data: it matters for the record of calls and for
  // forced failures. The same holds for the other operations here with an empty body.
  op_void(
      "debug_set_machine_event_bounds", [] {}, m, lo, hi);
}

void sfr_debug_set_machine_data_base(uint32_t m, int base) noexcept {
  op_void(
      "debug_set_machine_data_base", [] {}, m, base);
}

void sfr_debug_terminate_machine(void) noexcept {
  // Does not go through op_void, which would return at once while the debugger is inactive and
  // leave the records behind.
  mex::contain([] {
    if (g.active && g.slow) before("debug_terminate_machine");
    // The records of the calling machine go (of every machine when no
    // machine is bound), also while the debugger is inactive.
    const MachineEntryPoints* owner = sfr_machine_depth() > 0 ? &current_machine() : nullptr;
    // The machines to keep are moved to a new list in their old order, which the backward search
    // of instance_of relies on. With owners A, B and A, a call from A leaves the one of B.
    // next_machine is not touched, so numbers are not given out again.
    std::vector<Machine> kept;
    for (Machine& m : g.machines)
      if (owner && m.owner != owner) kept.push_back(std::move(m));
    g.machines.swap(kept);
  });
}

int sfr_debug_register_chart_instance(uint32_t m, uint32_t chart_file_number, int states,
                                      int transitions, int data, int a, int b, int c, int d, int e,
                                      uint32_t* chart_number, uint32_t* instance_number,
                                      const char* path, BlockRecord* block) noexcept {
  // Answers 1 if the chart was already known and 0 if this is its first instance. 0 also answers
  // an unknown machine; the two output numbers are then not written, so the caller should set them
  // beforehand.
  return op<int>(
      "debug_register_chart_instance", 0,
      [&] {
        Machine* machine = find_machine(m);
        if (!machine) return 0;
        Chart* chart = nullptr;
        for (Chart& x : machine->charts)
          if (x.file_number == chart_file_number) chart = &x;
        // Taken before the chart is added, after which chart would be non-null in both cases.
        const int known = chart ? 1 : 0;
        if (!chart) {
          Chart fresh;
          fresh.file_number = chart_file_number;
          fresh.number = machine->next_chart++;
          fresh.states = states;
          fresh.transitions = transitions;
          fresh.data_count = data;
          machine->charts.push_back(std::move(fresh));
          // The record was moved into the list, so from here on the pointer must lead to the
          // stored one and not to fresh.
          chart = &machine->charts.back();
        }
        Instance instance;
        instance.number = chart->next_instance++;
        instance.path = path ? path : "";
        instance.block = block;
        instance.data_count = data;
        // One default entry per data item, so the browser can tell an item without an address from
        // a number that does not exist. A negative count gives an empty list.
        instance.data.resize(data > 0 ? static_cast<size_t>(data) : 0u);
        chart->instances.push_back(std::move(instance));
        if (chart_number) *chart_number = chart->number;
        if (instance_number) *instance_number = chart->instances.back().number;
        return known;
      },
      m, chart_file_number, states, transitions, data, a, b, c, d, e, chart_number, instance_number,
      path, block);
}

void sfr_debug_reset_animation(uint32_t m, uint32_t c, uint32_t i) noexcept {
  op_void(
      "debug_reset_animation",
      [&] {
        if (Instance* instance = find_instance(m, c, i)) ++instance->animation_resets;
      },
      m, c, i);
}

void sfr_debug_set_chart_option(uint32_t m, uint32_t c, int option) noexcept {
  op_void(
      "debug_set_chart_option", [] {}, m, c, option);
}

void sfr_debug_set_chart_event_bounds(uint32_t m, uint32_t c, int a, int b, int d) noexcept {
  op_void(
      "debug_set_chart_event_bounds", [] {}, m, c, a, b, d);
}

void sfr_debug_declare_data(uint32_t m, uint32_t c, int data, int scope, int input, int output,
                            const char* name) noexcept {
  op_void(
      "debug_declare_data",
      [&] {
        Chart* chart = find_chart(m, c);
        if (!chart || data < 0) return;
        // Data may be declared in any order; declaring a number again replaces its entry.
        if (static_cast<size_t>(data) >= chart->data.size())
          chart->data.resize(static_cast<size_t>(data) + 1);
        DataItem& item = chart->data[static_cast<size_t>(data)];
        item.declared = true;
        item.scope = scope;
        item.input = input;
        item.output = output;
        item.name = name ? name : "";
      },
      m, c, data, scope, input, output, name);
}

void sfr_debug_set_state_info(uint32_t m, uint32_t c, int a, int b, int d) noexcept {
  op_void(
      "debug_set_state_info", [] {}, m, c, a, b, d);
}

void sfr_debug_alloc_chart_table(uint32_t m, uint32_t c, int a) noexcept {
  op_void(
      "debug_alloc_chart_table", [] {}, m, c, a);
}

void sfr_debug_set_chart_setting(uint32_t m, uint32_t c, int a) noexcept {
  op_void(
      "debug_set_chart_setting", [] {}, m, c, a);
}

void sfr_debug_set_data_properties(uint32_t m, uint32_t c, uint32_t i, int data, int type,
                                   int ndims, const int* dims, int fixpt, int is_signed,
                                   int fixpt_word, double bias, double slope, int exponent,
                                   int complex, MarshalOut out, MarshalIn in) noexcept {
  op_void(
      "debug_set_data_properties",
      [&] {
        InstanceData* item = instance_data(m, c, i, data);
        if (!item) return;
        item->type = type;
        item->ndims = ndims;
        item->fixpt = fixpt;
        // The fixed-point values count only for fixed-point data.
        if (fixpt != 0) {
          item->is_signed = is_signed;
          item->fixpt_word = fixpt_word;
          item->bias = bias;
          item->slope = slope;
          item->exponent = exponent;
        }
        item->complex = complex;
        item->out = out;
        item->in = in;
      },
      m, c, i, data, type, ndims, dims, fixpt, is_signed, fixpt_word, bias, slope, exponent,
      complex, out, in);
}

void sfr_debug_set_data_address(uint32_t m, uint32_t c, uint32_t i, int data, const void* address,
                                const void* size_address) noexcept {
  op_void(
      "debug_set_data_address",
      [&] {
        InstanceData* item = instance_data(m, c, i, data);
        if (!item) return;
        item->address = address;
        item->size_address = size_address;
      },
      m, c, i, data, address, size_address);
}

// --------------------------------------------------------------- a step

int sfr_debug_event(uint32_t m, uint32_t c, uint32_t i, int a, int b, int phase, int position,
                    int32_t event, int d, int e, double time, int f) noexcept {
  return op<int>(
      "debug_event", 0,
      [&] {
        // Stored before the stop, because the callback may use the prompt, and prompt_instance
        // needs the numbers of this event and not of the one before.
        g.last_m = m;
        g.last_c = c;
        g.last_i = i;
        stop(0, phase);
        return 0;
      },
      m, c, i, a, b, phase, position, event, d, e, time, f);
}

double sfr_debug_data_value(uint32_t m, uint32_t c, uint32_t i, int data, double value) noexcept {
  // value is both the fallback and the result, so the caller gets its number back whether or not
  // the debugger is active.
  return op<double>(
      "debug_data_value", value, [&] { return value; }, m, c, i, data, value);
}

void sfr_debug_push_symbol_scope(int kind, int name_count, int symbol_count,
                                 const char* const* names, int32_t* scratch) noexcept {
  op_void(
      "debug_push_symbol_scope",
      [&] {
        // Checked before anything changes: a refused push opens no scope and leaves scratch
        // unwritten. Null arrays are accepted when their count is 0.
        if (symbol_count < 0 || name_count < 0 || (symbol_count > 0 && !scratch) ||
            (name_count > 0 && !names))
          internal_error("A symbol scope needs its names and its scratch entries.\n");
        // A new entry is added only at a depth not reached before; otherwise the entry of a closed
        // scope is used again. Adding one can move the scopes, so a Scope reference must not be
        // held across a push.
        if (g.depth == g.scopes.size()) g.scopes.emplace_back();
        Scope& s = g.scopes[g.depth];
        s.kind = kind;
        s.name_count = name_count;
        s.symbol_count = symbol_count;
        s.names = names;
        s.scratch = scratch;
        // Empties the list but keeps its capacity, so that repeated steps do not allocate again.
        s.symbols.clear();
        // Marks all entries as not bound. Without this, a lookup before the bind would read
        // whatever the caller's array held.
        for (int k = 0; k < symbol_count; ++k) scratch[k] = -1;
        // Counted last, when the scope is complete. The depth is part of the idle test, hence the
        // refresh that follows.
        ++g.depth;
        update_switches();
      },
      kind, name_count, symbol_count, names, scratch);
}

void sfr_debug_bind_symbol(void* address, int index, MarshalOut out, MarshalIn in) noexcept {
  op_void(
      "debug_bind_symbol", [&] { bind(address, index, out, in); }, address, index, out, in);
}

void sfr_debug_bind_symbol_readonly(void* address, int index, MarshalOut out) noexcept {
  // The null setter is what makes the symbol read-only at the prompt.
  op_void(
      "debug_bind_symbol_readonly", [&] { bind(address, index, out, nullptr); }, address, index,
      out);
}

void sfr_debug_pop_symbol_scope(void) noexcept {
  // A scope that the runtime opened closes here whatever the switches say
  // now (also while the debugger is inactive) and before a forced failure
  // raises: the scope holds addresses in the frame of a step that is ending.
  if (g.depth > 0) {
    --g.depth;
    update_switches();
  }
  // Left for the record and a forced failure; the scope is already closed. A pop with no scope
  // open comes straight here.
  op_void("debug_pop_symbol_scope", [] {});
}

int sfr_debug_script_line(uint32_t m, uint32_t c, uint32_t i, int script, int32_t event, int line,
                          double time, int a) noexcept {
  return op<int>(
      "debug_script_line", 0,
      [&] {
        // The numbers of the last event are left alone, so a prompt used at this stop works with
        // the instance of the latest debug_event.
        stop(1, line);
        return 0;
      },
      m, c, i, script, event, line, time, a);
}

int sfr_debug_check_state_consistency(uint32_t m, uint32_t c, uint32_t i) noexcept {
  return op<int>(
      "debug_check_state_consistency", 0, [] { return 0; }, m, c, i);
}

// ------------------------------------------------ the browser and the prompt

mxArray* sfr_browse_data_value(BlockRecord* block, int data) noexcept {
  return op<mxArray*>(
      "browse_data_value", nullptr,
      [&]() -> mxArray* {
        const Instance* instance = instance_of(block);
        if (!instance)
          internal_error("Block '%s' is not registered with the debugger.\n", ssGetPath(block));
        if (data < 0 || static_cast<size_t>(data) >= instance->data.size())
          internal_error("Block '%s' has no data %d.\n", ssGetPath(block), data);
        const InstanceData& item = instance->data[static_cast<size_t>(data)];
        // No address has been set for this item: the caller gets an empty 0-by-0 matrix instead of
        // an error. Testing this before the callback means that such an item needs no callback
        // either.
        if (!item.address) {
          mxArray* empty = mxCreateDoubleMatrix_730(0, 0, mxREAL);
          if (!empty) mex::raise("Out of memory.");
          return empty;
        }
        if (!item.out)
          internal_error("Data %d of block '%s' cannot be shown.\n", data, ssGetPath(block));
        return mex::call_out(item.out, sfr_chart_instance_of_block(block), item.address);
      },
      block, data);
}

mxArray* sfr_debug_prompt_get_value(const char* name) noexcept {
  return op<mxArray*>(
      "debug_prompt_get_value", nullptr,
      [&]() -> mxArray* {
        // Looks in the innermost open scope and no further out, so a name from an enclosing scope
        // is not found.
        const Symbol& s = bound_symbol(name);
        if (!s.out) internal_error("The variable '%s' cannot be shown.\n", name);
        return mex::call_out(s.out, prompt_instance(), static_cast<const void*>(s.address));
      },
      name);
}

int sfr_debug_prompt_set_value(const char* name, const mxArray* value) noexcept {
  // Handled before op, whose fallback would also answer 1 but leave an old text in prompt_error.
  if (!g.active) {
    g.prompt_error = "The debugger is not active.";
    return 1;
  }
  return op<int>(
      "debug_prompt_set_value", 1,
      [&] {
        // The debugger's own error trap: whatever fails is the answer.
        g.prompt_error.clear();
        // Turns a failure into an answer, with 1 as the result and the reason in prompt_error. A
        // forced failure is raised before this body starts, so it goes through the containment of
        // op instead.
        try {
          // A copy, so that the entry stays usable through the callback whatever happens to the
          // scope's list.
          const Symbol s = bound_symbol(name);
          if (!s.in)
            mex::raise(format("The variable '%s' is read-only and cannot be changed.", name));
          if (!value) mex::raise(format("No value was given for '%s'.", name));
          // The callback receives an array of its own; the caller's value is const and stays
          // untouched.
          mxArray* fresh = mxDuplicateArray(value);
          if (!fresh) mex::raise("Out of memory.");
          mex::call_out(s.in, prompt_instance(), fresh, name, s.address);
          return 0;
        } catch (const std::exception& e) {
          // The failure is reported through the result and prompt_error, so it must not also stay
          // pending as an error of the call.
          mex_error_clear();
          g.prompt_error = e.what();
          return 1;
        }
      },
      name, value);
}

// ------------------------------------------------------------- coverage

void sfr_coverage_declare_chart(uint32_t m, uint32_t c, uint32_t i, int a, int b, int d,
                                int e) noexcept {
  // The declarations store nothing, and coverage_decision does not need them: a counter comes into
  // being with its first hit.
  op_void(
      "coverage_declare_chart", [] {}, m, c, i, a, b, d, e);
}

void sfr_coverage_declare_state(uint32_t m, uint32_t c, uint32_t i, int state, int a, int b, int d,
                                int e, int f, int g_, int h) noexcept {
  op_void(
      "coverage_declare_state", [] {}, m, c, i, state, a, b, d, e, f, g_, h);
}

void sfr_coverage_declare_transition(uint32_t m, uint32_t c, uint32_t i, int transition, int a,
                                     int b, int d, int e, int f) noexcept {
  op_void(
      "coverage_declare_transition", [] {}, m, c, i, transition, a, b, d, e, f);
}

void sfr_coverage_declare_script(uint32_t m, uint32_t c, uint32_t i, int script, int on_state,
                                 int functions, int ifs, int a, int b, int d, int e, int f,
                                 int g_) noexcept {
  op_void(
      "coverage_declare_script", [] {}, m, c, i, script, on_state, functions, ifs, a, b, d, e, f,
      g_);
}

void sfr_coverage_declare_script_function(uint32_t m, uint32_t c, uint32_t i, int script,
                                          int function, const char* name, int start, int a,
                                          int end) noexcept {
  op_void(
      "coverage_declare_script_function", [] {}, m, c, i, script, function, name, start, a, end);
}

void sfr_coverage_declare_script_if(uint32_t m, uint32_t c, uint32_t i, int script, int a,
                                    int index, int o1, int o2, int o3, int o4) noexcept {
  op_void(
      "coverage_declare_script_if", [] {}, m, c, i, script, a, index, o1, o2, o3, o4);
}

void sfr_coverage_alloc_object_counters(uint32_t m, uint32_t c, uint32_t i, int a, int b, int d,
                                        int e, int f) noexcept {
  op_void(
      "coverage_alloc_object_counters", [] {}, m, c, i, a, b, d, e, f);
}

void sfr_coverage_set_object_spans(uint32_t m, uint32_t c, int object, int n0, const int* a0,
                                   const int* b0, int n1, const int* a1, const int* b1, int n2,
                                   const int* a2, const int* b2, int n3, const int* a3,
                                   const int* b3) noexcept {
  // The span arrays are not read; the record shows whether each pointer is null, not the values
  // behind it.
  op_void(
      "coverage_set_object_spans", [] {}, m, c, object, n0, a0, b0, n1, a1, b1, n2, a2, b2, n3, a3,
      b3);
}

int sfr_coverage_decision(uint32_t m, uint32_t c, uint32_t i, int kind, int a, int b, int index,
                          int outcome) noexcept {
  // The outcome comes back unchanged in both the active and the inactive case: 5 is returned as 5
  // although it is counted under 1. The caller can therefore branch on the result directly.
  return op<int>(
      "coverage_decision", outcome,
      [&] {
        if (g.coverage) {
          // A decision of an unregistered instance is not counted. The map creates a missing
          // counter at 0 before the increment, and that allocation is what can fail here.
          if (Instance* instance = find_instance(m, c, i))
            ++instance->decision_hits[{kind, index, outcome != 0 ? 1 : 0}];
        }
        return outcome;
      },
      m, c, i, kind, a, b, index, outcome);
}

// ------------------------------------------------------ the command interface

int sfr_sf_debug_api_handler(int nlhs, mxArray** plhs, int nrhs, mxArray** prhs) noexcept {
  // Answers 0 when the call is not for this command, so that the caller can tell it from a handled
  // one, which gives 1. It does not go through op, because "on" has to work while the debugger is
  // inactive.
  return mex::contain_value(0, [&] {
    if (nrhs < 2 || !prhs || !mxIsChar(prhs[0])) return 0;
    // "sf_debug_api" needs 13 characters with its end mark. A longer text is cut to 19 characters
    // and still differs from it, so the cut cannot cause a false match.
    char command[20];
    mxGetString_730(prhs[0], command, sizeof command);
    if (std::strcmp(command, "sf_debug_api") != 0) return 0;
    char what[32];
    if (!mxIsChar(prhs[1])) mex::raise("sf_debug_api: the command must be a text.");
    mxGetString_730(prhs[1], what, sizeof what);
    bool answer = false;
    if (std::strcmp(what, "status") == 0) {
      answer = g.active;
    } else if (std::strcmp(what, "on") == 0 || std::strcmp(what, "off") == 0) {
      // The second letter decides: 'n' in "on", 'f' in "off".
      g.active = what[1] == 'n';
      answer = g.active;
    } else if (std::strcmp(what, "coverage_on") == 0 || std::strcmp(what, "coverage_off") == 0) {
      g.coverage = std::strcmp(what, "coverage_on") == 0;
      answer = g.coverage;
    } else {
      // Raised before any switch has changed, so an unknown command leaves the state as it was.
      mex::raise(format("sf_debug_api: unknown command '%s'.", what));
    }
    // Needed after the switches that were set directly above; after "status" it computes the same
    // values again.
    update_switches();
    // The answer goes into the first left-hand slot, as every command's does.
    (void)nlhs;
    // By now the switch has taken effect, so a failure to allocate the answer does not undo it.
    if (plhs) plhs[0] = mex::allocated(mxCreateDoubleScalar(answer ? 1.0 : 0.0));
    return 1;
  });
}

}  // extern "C"

// The MATLAB command line of a chart S-function: a call with nlhs >= 0 is
// offered, unchanged, to a fixed chain of command processors, and the first
// one that takes it ends the chain.
//
// A processor takes the mexFunction arguments and returns 1 when it handled
// the call, 0 when the call is not its command, is for another model or
// carries a selector that it does not know. No processor looks at nlhs: an
// answer always goes into plhs[0] and belongs to the caller from then on.
// An answer that cannot be made for want of memory ends the call with the
// MATLAB error "Out of memory."; no processor reports it handled a call
// whose answer is missing.
// The processors and the model's queries are written once over the
// deliverable's ModelConfig.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

#include "charts/charts.h"
#include "machine/machine.h"
#include "mex/mex.h"
#include "mx/array_ptr.h"
#include "platform/whole_number.h"

namespace sfb::machine {

namespace {

// The commands, byte for byte.
constexpr const char kChecksumCommand[] = "sf_get_check_sum";
constexpr const char kUnlockCommand[] = "sf_mex_unlock";
constexpr const char kAutoinheritanceCommand[] = "get_autoinheritance_info";
constexpr const char kResolvedFunctionsCommand[] = "get_eml_resolved_functions_info";

// A string argument copied into a fixed buffer of Size bytes. The copy's own
// result is not looked at, and the last byte is then set to the terminator,
// so at most Size - 1 characters remain: a longer text is cut, not refused.
// The buffer starts zero-filled; an argument that is not a char array reads
// as the empty text (the matrix library leaves "" in the buffer).
template <std::size_t Size>
class ArgumentText {
 public:
  explicit ArgumentText(const mxArray* argument) { read(argument); }

  // Reads another argument into the same buffer.
  void read(const mxArray* argument) {
    mxGetString_730(argument, text_.data(), Size);
    text_[Size - 1] = '\0';
  }
  // Exact and case-sensitive, as strcmp compares.
  bool is(const char* expected) const { return std::strcmp(text_.data(), expected) == 0; }

 private:
  std::array<char, Size> text_{};
};

// The chart number that a chart-number argument gives: x = mxGetScalar(arg),
// whatever the argument's class, selects the chart N with N <= x < N + 1.
// Only values in [0, 2^32) have a 32-bit number, which truncation toward
// zero then gives; every other double (negative values, NaN, which fails
// both comparisons, infinities, 2^32 and more) gives none, and is never
// converted. Values below 1 give 0, which no model serves.
std::optional<std::uint32_t> chart_number_of(const mxArray* argument) {
  return platform::uint32_of(mxGetScalar(argument));
}

// The model's chart that the argument selects, or null.
const ChartConfig* selected_chart(const mxArray* argument) {
  const std::optional<std::uint32_t> number = chart_number_of(argument);
  return number ? find_chart(deliverable_model(), *number) : nullptr;
}

// Writes a checksum set into the 1x4 answer, element 0 first. Every word is
// exact in a double.
void write_checksum(mxArray* answer, const ChecksumWords& words) {
  double* destination = mxGetPr(answer);
  for (std::size_t k = 0; k < words.size(); ++k) destination[k] = static_cast<double>(words[k]);
}

constexpr ChecksumWords kNoChecksum{0u, 0u, 0u, 0u};

// The answer of a record query for a chart that it does not give.
mxArray* empty_answer() { return mex::allocated(mxCreateDoubleMatrix_730(0, 0, mxREAL)); }

// "sf_debug_api", answered by the runtime's debugger interface.
int offer_to_debugger(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  return sf_debug_api_handler(nlhs, plhs, nrhs, prhs);
}

using CommandProcessor = int (*)(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]);

// The chain, in the order in which a call is offered.
constexpr CommandProcessor kCommandProcessors[] = {
    &offer_to_debugger,
    &process_checksum_command,
    &process_unlock_command,
    &process_autoinheritance_command,
    &process_resolved_functions_command,
};

}  // namespace

int process_command_line_call(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  for (CommandProcessor processor : kCommandProcessors) {
    if (processor(nlhs, plhs, nrhs, prhs) != 0) return 1;
  }
  mexErrMsgTxt("Unsuccessful command.");
}

// ------------------------------------------------------------ checksums

int process_checksum_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  return checksum_query(nlhs, plhs, nrhs, prhs) != 0 ? 1 : 0;
}

int checksum_query(int /*nlhs*/, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  if (nrhs < 1 || !mxIsChar(prhs[0])) return 0;
  ArgumentText<20> text(prhs[0]);
  if (!text.is(kChecksumCommand)) return 0;

  // The answer exists before the selector is looked at. When the selector is
  // unknown it stays in plhs[0], the caller's like every answer, and the
  // call fails: no later processor takes this command.
  mxArray* answer = mex::allocated(mxCreateDoubleMatrix_730(1, 4, mxREAL));
  plhs[0] = answer;

  const ModelConfig& model = deliverable_model();
  if (nrhs <= 1 || !mxIsChar(prhs[1])) {
    write_checksum(answer, model.overall_checksum);
    return 1;
  }
  text.read(prhs[1]);
  if (text.is("machine")) {
    write_checksum(answer, model.machine_checksum);
    return 1;
  }
  if (text.is("exportedFcn")) {
    write_checksum(answer, kNoChecksum);
    return 1;
  }
  if (text.is("makefile")) {
    write_checksum(answer, model.makefile_checksum);
    return 1;
  }
  if (nrhs == 3 && text.is("chart")) {
    if (const ChartConfig* chart = selected_chart(prhs[2])) {
      charts::chart_checksum(*chart, plhs);
    } else {
      write_checksum(answer, kNoChecksum);
    }
    return 1;
  }
  if (text.is("target")) {
    write_checksum(answer, model.target_checksum);
    return 1;
  }
  return 0;
}

// --------------------------------------------------------------- unlock

int process_unlock_command(int /*nlhs*/, mxArray* /*plhs*/[], int nrhs, mxArray* prhs[]) {
  if (nrhs < 1 || !mxIsChar(prhs[0])) return 0;
  const ArgumentText<20> command(prhs[0]);
  if (!command.is(kUnlockCommand)) return 0;
  // The test comes first: an unlocked library is left alone.
  while (mexIsLocked()) mexUnlock();
  return 1;
}

// ------------------------------------------------ autoinheritance record

int process_autoinheritance_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  if (nrhs < 4) return 0;
  if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[1])) return 0;
  const ArgumentText<64> command(prhs[0]);
  if (!command.is(kAutoinheritanceCommand)) return 0;
  const ArgumentText<128> model_name(prhs[1]);
  if (!model_name.is(deliverable_model().model_name)) return 0;
  // Command, chart number, chart checksum string: handles only, nothing is
  // copied.
  std::array<mxArray*, 3> args{prhs[0], prhs[2], prhs[3]};
  return autoinheritance_query(nlhs, plhs, static_cast<int>(args.size()), args.data());
}

int autoinheritance_query(int /*nlhs*/, mxArray* plhs[], int n, mxArray* args[]) {
  if (n < 3 || !mxIsChar(args[0])) return 0;
  const ArgumentText<32> command(args[0]);
  if (!command.is(kAutoinheritanceCommand)) return 0;
  // Read without a char test: an argument that is not a char array compares
  // as the empty text, which no chart checksum string is, and so ends like
  // any other mismatch, with the empty answer.
  const ArgumentText<64> checksum_string(args[2]);
  const ChartConfig* chart = selected_chart(args[1]);
  if (chart && checksum_string.is(chart->variant->chart_checksum_string)) {
    plhs[0] = charts::autoinheritance_info(*chart);
  } else {
    plhs[0] = empty_answer();
  }
  return 1;
}

// --------------------------------------------- resolved-functions record

int process_resolved_functions_command(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) {
  if (nrhs < 3) return 0;
  if (!mxIsChar(prhs[0]) || !mxIsChar(prhs[1])) return 0;
  const ArgumentText<64> command(prhs[0]);
  if (!command.is(kResolvedFunctionsCommand)) return 0;
  const ArgumentText<128> model_name(prhs[1]);
  if (!model_name.is(deliverable_model().model_name)) return 0;
  // Command and chart number: handles only, nothing is copied.
  std::array<mxArray*, 2> args{prhs[0], prhs[2]};
  return resolved_functions_query(nlhs, plhs, static_cast<int>(args.size()), args.data());
}

int resolved_functions_query(int /*nlhs*/, mxArray* plhs[], int n, mxArray* args[]) {
  if (n < 2 || !mxIsChar(args[0])) return 0;
  const ArgumentText<64> command(args[0]);
  if (!command.is(kResolvedFunctionsCommand)) return 0;
  const ChartConfig* chart = selected_chart(args[1]);
  if (!chart) {
    plhs[0] = empty_answer();
    return 1;
  }
  // The builder's record is held so that it is destroyed on every road; the
  // answer is a copy of it.
  mx::ArrayPtr record(charts::resolved_functions_info(*chart));
  plhs[0] = mex::allocated(mxDuplicateArray(record.get()));
  record.reset();
  return 1;
}

}  // namespace sfb::machine

// Fuzzes the MATLAB command-line road of a chart S-function: arbitrary
// argument lists of arbitrary arrays. Every call must end in an answer or an
// error, never a crash, and leave no array alive.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "array_decoder.h"
#include "host/matlab_functions.h"
#include "host/mex_file.h"

namespace {

const char* const kWords[] = {"sf_get_check_sum",
                              "machine",
                              "exportedFcn",
                              "makefile",
                              "chart",
                              "target",
                              "Machine",
                              "sf_mex_unlock",
                              "get_autoinheritance_info",
                              "get_eml_resolved_functions_info",
                              "sf_debug_api",
                              "Tovrin",
                              "Palvek",
                              "tovrin",
                              "status",
                              "on",
                              "off",
                              "",
                              "sf_get_check_sum_and_more_than_twenty"};

host::MexFile& library() {
  static std::unique_ptr<host::MexFile> file = [] {
    host::install_matlab_functions();
    return std::make_unique<host::MexFile>(std::string(SFB_MEX_DIR) +
                                           "/Tovrin_sfun" SFB_MEX_SUFFIX);
  }();
  return *file;
}

}  // namespace

// The chart S-function is loaded before the fuzzing starts, so that its
// coverage counts from the first input on.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  library();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  host::MexFile& file = library();
  const long live = mx_live_array_count();
  {
    fuzz::ByteReader in(data, size);
    const size_t nargs = in.byte() % 6;
    std::vector<mx::ArrayPtr> owned;
    std::vector<const mxArray*> args;
    for (size_t i = 0; i < nargs; ++i) {
      owned.push_back(fuzz::decode_array(in, kWords, sizeof kWords / sizeof kWords[0]));
      args.push_back(owned.back().get());
    }
    try {
      mx::ArrayPtr answer = file.call_command_line(args, in.byte() % 2);
    } catch (const host::Error&) {
      // An error is a valid answer.
    }
  }
  if (mx_live_array_count() != live) {
    std::fprintf(stderr, "live arrays changed: %ld -> %ld\n", live, mx_live_array_count());
    std::abort();
  }
  return 0;
}

// The MEX library: raises across module boundaries, locks, named functions.
#include <gtest/gtest.h>

#include "mex/mex.h"
#include "mx/array_ptr.h"

namespace {

void raising(int) { mexErrMsgTxt("it failed"); }
int answer(int x) { return x * 2; }

TEST(MexBoundary, ARaiseCrossesAsAPendingErrorAndIsRaisedAgainByTheCaller) {
  auto fn = &mex::boundary<&raising>::fn;
  // The wrapper has the plain signature of raising, so the caller learns of the failure from the
  // pending flag alone.
  fn(1);  // returns: the raise is pending, not thrown
  ASSERT_TRUE(mex_error_pending);
  EXPECT_STREQ(mex_error_message(), "it failed");
  try {
    // Turns the pending error back into an exception and clears the flag, as the check after the
    // catch confirms.
    mex::rethrow_pending();
    FAIL() << "expected a raise";
  } catch (const mex::Error& e) {
    EXPECT_STREQ(e.what(), "it failed");
  }
  EXPECT_FALSE(mex_error_pending);
  // call_out joins both steps: it calls through the boundary and raises whatever was left pending.
  // Without a raise the result comes through, 21 giving 42 below.
  EXPECT_THROW(mex::call_out(fn, 1), mex::Error);
  EXPECT_FALSE(mex_error_pending);
  EXPECT_EQ(mex::call_out(&mex::boundary<&answer>::fn, 21), 42);
}

TEST(MexLock, LocksBelongToTheCurrentFile) {
  // A file is identified by an address only, so two distinct objects stand for two files.
  const int a = 0, b = 0;
  mex_enter_file(&a);
  EXPECT_FALSE(mexIsLocked());
  mexLock();
  mexLock();
  mex_enter_file(&b);  // a nested call into another file
  EXPECT_FALSE(mexIsLocked());
  mexUnlock();  // unlocking an unlocked file does nothing
  EXPECT_EQ(mex_lock_count(&b), 0);
  mex_leave_file();
  EXPECT_EQ(mex_lock_count(&a), 2);
  // Three unlocks against a count of two: it goes 2, 1, 0 and the last changes nothing.
  mexUnlock();
  mexUnlock();
  mexUnlock();
  EXPECT_FALSE(mexIsLocked());
  mex_leave_file();
  EXPECT_EQ(mex_current_file(), nullptr);
}

// A mexFunction that notes the current file, calls the file in prhs[0]
// (itself again, one level down) and raises when asked by nlhs.
const void* g_seen[2] = {nullptr, nullptr};
// The argument count doubles as the nesting level: 0 is the outer call, 1 the nested one, and it
// indexes g_seen. Since the function is noexcept, contain has to stop a raise here, or the program
// would terminate.
void noting_function(int nlhs, mxArray*[], int nrhs, const mxArray* prhs[]) noexcept {
  mex::contain([&] {
    g_seen[nrhs] = mex_current_file();
    if (nrhs == 0) {
      // Static, so the address noted in g_seen[1] is still valid when the test compares it after
      // the call.
      static const int inner = 0;
      mex_call_file(&inner, &noting_function, nlhs, nullptr, 1, prhs);
      // The nested raise comes back only as a pending error. Raising it again ends the outer level
      // too, whose contain leaves it pending for the test.
      mex::rethrow_pending();
    }
    if (nlhs == 1 && nrhs == 1) mexErrMsgTxt("inner raised");
  });
}

TEST(MexLock, ACallIntoAFileMakesItTheCurrentFileForTheLengthOfTheCall) {
  const int outer = 0;
  mex_call_file(&outer, &noting_function, 0, nullptr, 0, nullptr);
  EXPECT_EQ(g_seen[0], &outer);
  EXPECT_NE(g_seen[1], nullptr);  // the nested call saw its own file
  EXPECT_NE(g_seen[1], &outer);
  EXPECT_EQ(mex_current_file(), nullptr);
  EXPECT_FALSE(mex_error_pending);
  // A raise inside is left pending; the files are left all the same.
  mex_call_file(&outer, &noting_function, 1, nullptr, 0, nullptr);
  ASSERT_TRUE(mex_error_pending);
  EXPECT_STREQ(mex_error_message(), "inner raised");
  mex_error_clear();
  EXPECT_EQ(mex_current_file(), nullptr);
}

int twice(void* context, int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[]) noexcept {
  // Counted before the argument check, so a failing call counts too.
  ++*static_cast<int*>(context);
  if (nrhs < 1 || !mxGetPr(prhs[0])) {
    mex_error_post("twice needs a number");
    return 1;
  }
  if (nlhs > 0) plhs[0] = mxCreateDoubleScalar(2 * mxGetPr(prhs[0])[0]);
  return 0;
}

TEST(MexMatlab, NamedFunctionsAreCalledWithErrorsTrapped) {
  const long live = mx_live_array_count();
  int calls = 0;
  mex_register_function("twice", &twice, &calls, nullptr, nullptr);
  mx::ArrayPtr x = mx::scalar(4.0);
  mxArray* args[] = {x.get()};
  mxArray* result = nullptr;
  EXPECT_EQ(mexCallMATLABTrapped(1, &result, 1, args, "twice"), 0);
  EXPECT_EQ(mxGetScalar(result), 8.0);
  mxDestroyArray(result);

  mx::ArrayPtr s = mx::text("no");
  mxArray* bad[] = {s.get()};
  EXPECT_NE(mexCallMATLABTrapped(1, &result, 1, bad, "twice"), 0);
  // The pointer still held the destroyed array's address before this call; a failed call leaves it
  // null.
  EXPECT_EQ(result, nullptr);
  EXPECT_STREQ(mex_last_trapped_message(), "twice needs a number");
  EXPECT_FALSE(mex_error_pending);
  EXPECT_NE(mexCallMATLABTrapped(1, &result, 1, args, "nosuchfunction"), 0);
  // One success and one failure on the text; the unknown name never reached twice.
  EXPECT_EQ(calls, 2);

  // A null function removes the name, so the registry no longer refers to the local counter.
  mex_register_function("twice", nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(mexCallMATLABTrapped(1, &result, 1, args, "twice"), 0);
  EXPECT_EQ(calls, 2);
  // Released by hand because the count is compared before the end of the scope.
  x.reset();
  s.reset();
  EXPECT_EQ(mx_live_array_count(), live);
}

TEST(MexPersistent, MakeArrayPersistentSetsTheFlag) {
  mx::ArrayPtr a = mx::scalar(1.0);
  EXPECT_FALSE(mx_is_persistent(a.get()));
  mexMakeArrayPersistent(a.get());
  EXPECT_TRUE(mx_is_persistent(a.get()));
  // A duplicate starts without the flag, so each array has to be made persistent itself.
  mx::ArrayPtr copy(mxDuplicateArray(a.get()));
  EXPECT_FALSE(mx_is_persistent(copy.get()));
}

}  // namespace

// The mark of a function off the common road: an error's report, a raise,
// a slow path that the common one tests for and rarely takes. The compiler
// keeps it out of line and lays it out apart, so that the road that calls it
// stays short.
#pragma once

#if defined(__GNUC__)
#define SFB_COLD __attribute__((noinline, cold))
#else
#define SFB_COLD
#endif

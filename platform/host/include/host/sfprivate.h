// The MATLAB function "sfprivate" as the chart blocks use it: conversion of
// a chart's raw simulation state to the high-level form that the simulator
// saves, and back.
//
//   sfprivate('chart_simctx_raw2high', handle, raw, info) -> high
//   sfprivate('chart_simctx_high2raw', handle, high, info) -> raw
//
// raw is the chart's n-by-1 cell array of values; info its description, a
// struct with "chartChecksum" (1x4 double) and "varInfo" (a struct array
// with one element per value, whose "name" names it). The high-level state
// is a 1x1 struct: "chartChecksum", then one field per value under its
// name. high2raw refuses a state whose chart checksum differs from the
// description's, and one that lacks a described value.
#pragma once

#include "mex/mex.h"

namespace host {

// The registered form of the function (see mex_register_function).
int sfprivate_function(void* context, int nlhs, mxArray* plhs[], int nrhs,
                       mxArray* prhs[]) noexcept;

}  // namespace host

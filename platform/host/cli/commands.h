// The commands of the sfsim CLI, as functions over streams so that tests can
// run them in-process.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "mx/mx.h"

namespace sfsim {

// Exit status of a command: 0 success, 1 an error of the block or the MEX
// file while it ran, or a failed write to standard output, 2 bad input
// (nothing was printed on out, but for a bad row further down an input
// table: then the output of the rows before it).
enum ExitStatus { kOk = 0, kRunError = 1, kBadInput = 2 };

// Every command takes its arguments (those after its name), standard input
// (read by the commands whose table is "-"), standard output and standard
// error.

// sfsim run-block MEXFILE --params P0,P1,... --inputs FILE
int run_block(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err);

// sfsim query MEXFILE ARG...
int query(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
          std::ostream& err);
// The printed form of a query's answer.
void print_answer(std::ostream& out, const mxArray* answer);

// sfsim closed-loop [--block Jastel|Zentor|Kolvar] [--speed W] [--time T] [--load TL]
//                   [--csv FILE] [--mex-dir DIR] [--params FILE] [--motor FILE]
int closed_loop(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                std::ostream& err);
// The closed loop's defaults: the speed reference [rad/s], the run time [s],
// the load torque stepped in at half the run time [N m], the acceleration of
// the reference ramp from standstill [rad/s^2]; the longest run accepted [s]
// and the most samples a run may have.
inline constexpr double kClosedLoopDefaultSpeed = 200.0;
inline constexpr double kClosedLoopDefaultTime = 1.0;
inline constexpr double kClosedLoopDefaultLoad = 0.05;
inline constexpr double kClosedLoopAcceleration = 1000.0;
inline constexpr double kClosedLoopMaxTime = 100.0;
inline constexpr long kClosedLoopMaxSamples = 10000000;

// sfsim run-chart MEXFILE --chart N --inputs FILE [--step H]
int run_chart(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
              std::ostream& err);

// sfsim COMMAND ARG...: runs the command; a failed write to out makes its
// status 1.
int main(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
         std::ostream& err);

}  // namespace sfsim

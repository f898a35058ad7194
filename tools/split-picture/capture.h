// SPDX-License-Identifier: MIT
// A run of fork-demo as split-picture keeps it: its lines, whose each one is,
// in the order they came, with their times.  capture() accepts only a run that
// fork-demo makes when it works: both processes' 52 lines, each beginning
// "pid N: " with the id of one of them (and no tab, which fork-demo never
// writes and the record keeps for itself), nothing on standard error, and
// both processes ended with status 0.  On a kind of output the kernel stamps,
// each line is also written by the process it names, and takes the stamp of
// the write that carried it.  Anything else is refused with the reason.  A
// run tells times only where its stamps keep the order its writes came in,
// each later than the other process's write before it, so that its lines
// mixed exactly when its two windows overlap (tally.h); a clock set back
// during the run, or too coarse to tell two writers apart, leaves it
// without times.
//
// A stream that writes a full buffer wherever a line ends (musl's) lets the
// other process's write land inside a line.  Such a run is accepted when its
// bytes are exactly fork-demo's lines for the two processes, each process's
// in its order, interleaved: a line then comes when its last byte did, and
// is marked as cut when the other process's bytes came between its first
// and its last.
#pragma once

#include "harness.h"
#include "kinds.h"

#include <sys/types.h>

#include <string>
#include <vector>

namespace picture {

constexpr int lines_per_process = 52;
constexpr int lines_per_run = 2 * lines_per_process;

struct Line {
    bool by_parent;
    long long nanos;   // when the kernel took its write, after the parent's first; 0 in a run without times
    std::string text;  // the whole line, even when it was cut
    bool cut = false;  // the other process's bytes came inside it
};

struct Captured {
    int number = 0;  // 1, 2, ... within its kind
    pid_t parent = -1;
    pid_t child = -1;
    bool timed = false;       // each line has the kernel's stamp, and the stamps keep the lines' order
    std::string who;          // a letter per line in the order they came: P the parent's, C the child's
    std::vector<Line> lines;  // in the order they came
    int cut_lines = 0;        // how many of them were cut
};

// The run's lines, or, with `why` set, what made it not a correct run of
// fork-demo.
Captured capture(const harness::Run& run, Timing timing, int number, std::string& why);

// The id in a line's leading "pid N: ", or -1 when it has none.
pid_t pid_of(const std::string& line);

}  // namespace picture

// SPDX-License-Identifier: MIT
// Running fork-demo: a run on one kind of output, and a batch of them, round
// by round, each kind once a round, so that whatever else the machine does
// falls on every kind alike.  A run that is not a correct run of fork-demo, or
// one the harness cannot make, stops the batch with a Failure that says which
// run and why; nothing of a failed batch is kept.
#pragma once

#include "capture.h"
#include "kinds.h"

#include <string>
#include <vector>

namespace picture {

// The runs of one kind of output, in the order they ran.  The record, the
// tallies and the panels all go by series, so that runs of one kind under
// other conditions (pinned to some CPUs, say) can be series of their own.
struct Series {
    const Kind* kind = nullptr;
    std::string cpus;    // the CPUs its runs were pinned to, as "3" or "3,4"; empty: not pinned
    std::string source;  // the record it was read from, where several are compared; empty otherwise
    std::vector<Captured> runs;
};

// "socket, stdbuf -oL", "socket, stdbuf -oL, on CPU 3", "..., on CPUs 3,4",
// and "(FILE)" after it where it is one of several records'.
std::string series_label(const Series& series);
// "not pinned", "on CPU 3", "on CPUs 3,4", and "(FILE)" as above.
std::string pinning_of(const Series& series);

// What a series runs: a kind of output, its runs pinned to some CPUs or not.
struct Plan {
    const Kind* kind;
    std::vector<int> cpus;  // empty: not pinned
};

// Every kind, not pinned; then the kind a learner pins, the socket through
// stdbuf -oL, on the first of `allowed` and on its first two.  With only one
// CPU allowed, the two-CPU series is left out and `left_out` says why.
std::vector<Plan> plans_for(const std::vector<int>& allowed, std::string& left_out);

// "3", "3,4".
std::string cpu_list(const std::vector<int>& cpus);

Captured run_once(const Plan& plan, const std::string& program, int number);

// `runs` runs of each of `plans`; with `progress`, how far it has come and
// how long is left, on standard error.
std::vector<Series> run_batch(const std::vector<Plan>& plans, const std::string& program, int runs, bool progress);

}  // namespace picture

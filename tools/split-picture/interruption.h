// SPDX-License-Identifier: MIT
// A batch stopped by a signal (Ctrl-C, a kill, a hang-up) is a batch that
// failed: the signal is noted, the run under way ends as every run does
// (within milliseconds, or at the harness's deadline), and then the batch
// stops with Interrupted, so that the files being written are removed on the
// way out; main then ends by the same signal, as the shell expects.
#pragma once

#include <stdexcept>

namespace picture {

struct Interrupted : std::runtime_error {
    int signal;
    explicit Interrupted(int number);
};

// From now on SIGINT, SIGTERM and SIGHUP stop the batch between runs.
void stop_between_runs_on_signals();

// Throws Interrupted if one of them came.
void stop_if_interrupted();

// Ends the process by the signal, as if it had not been caught.
[[noreturn]] void end_by(int signal);

}  // namespace picture

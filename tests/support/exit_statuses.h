// SPDX-License-Identifier: MIT
// The exit statuses that the tests hold fork-demo to, in one place, so that
// the README's and the manual page's tables can be held to the same ones.
#pragma once

#include <csignal>

namespace exit_statuses {

constexpr int success = 0;         // each process, once all its lines are written
constexpr int write_error = 1;     // each process whose lines could not be written
constexpr int failed_split = 255;  // the one process, when fork() fails: main's -1
// Into a pipe whose reader has gone, each process is ended by this signal; a
// shell shows that as 128 + the signal's number.
constexpr int broken_pipe_signal = SIGPIPE;
constexpr int shown_by_a_shell(int signal) { return 128 + signal; }

}  // namespace exit_statuses

// SPDX-License-Identifier: MIT
// Standard output that cannot take the lines: each process says so on
// standard error and fails, or ends by SIGPIPE like any other filter.
#include "c_library.h"
#include "exit_statuses.h"
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <vector>

namespace {

using harness::Output;

struct WriteErrorCase {
    Output output;
    int status;              // how each process is to end, as waitpid() reports it
    const char* diagnostic;  // the line each process writes on standard error, or "" for none
};

void PrintTo(const WriteErrorCase& c, std::ostream* out) { *out << harness::name(c.output); }

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, EndsBothProcessesWithTheRightStatusAndDiagnostic)
{
    const auto& expected = GetParam();
    const auto run = harness::run({expected.output});
    ASSERT_EQ(run.setup_error, "");
    ASSERT_EQ(run.fault, "");

    std::string diagnostics;
    if (*expected.diagnostic != '\0')
        diagnostics = std::string(expected.diagnostic) + "\n" + expected.diagnostic + "\n";
    EXPECT_EQ(run.err, diagnostics);

    ASSERT_EQ(run.processes.size(), 2U) << expectations::describe_processes(run);
    for (const auto& p : run.processes)
        EXPECT_EQ(harness::describe_status(p.status), harness::describe_status(expected.status)) << "pid " << p.pid;
}

INSTANTIATE_TEST_SUITE_P(OnStandardOutput, WriteError,
                         testing::Values(WriteErrorCase{Output::dev_full, W_EXITCODE(exit_statuses::write_error, 0),
                                                        "fork-demo: write error: No space left on device"},
                                         WriteErrorCase{Output::closed, W_EXITCODE(exit_statuses::write_error, 0),
                                                        "fork-demo: write error: Bad file descriptor"},
                                         WriteErrorCase{Output::broken_pipe,
                                                        W_EXITCODE(0, exit_statuses::broken_pipe_signal), ""}),
                         [](const auto& test) { return harness::name(test.param.output); });

// A terminal is line buffered, so each line is written as it is printed and a
// failure can come in the middle of the run.  Here the terminal is hung up
// once each process has written its first line: every later write fails, and
// each process must still say so and fail, though its last line's write is
// long past when it ends.
TEST(OnATerminalHungUpMidRun, EachProcessReportsItsFailedWritesAndExitsOne)
{
    harness::Invocation invocation{Output::terminal};
    invocation.trace_writes = true;
    invocation.hang_up_after_writes = 1;
    const auto run = harness::run(invocation);
    ASSERT_EQ(run.setup_error, "");
    ASSERT_EQ(run.fault, "");

    ASSERT_EQ(run.processes.size(), 2U) << expectations::describe_processes(run);
    for (const auto& p : run.processes)
        EXPECT_EQ(harness::describe_status(p.status), "exit " + std::to_string(exit_statuses::write_error))
            << "pid " << p.pid;
    const std::string diagnostic = std::string("fork-demo: write error: ") + c_library::input_output_error + "\n";
    EXPECT_EQ(run.err, diagnostic + diagnostic);

    // The hang-up came where it was meant to: each process's first write went
    // through and the ones after it failed.
    std::map<pid_t, std::vector<long>> results;
    for (const auto& write : run.traced)
        results[write.pid].push_back(write.result);
    ASSERT_EQ(results.size(), 2U);
    for (const auto& [pid, each] : results) {
        ASSERT_GE(each.size(), 2U) << "pid " << pid;
        EXPECT_GT(each.front(), 0) << "pid " << pid;
        EXPECT_EQ(std::count(each.begin() + 1, each.end(), -EIO), static_cast<long>(each.size() - 1)) << "pid " << pid;
    }
}

}  // namespace

// Standard output that cannot take the lines: each process says so on
// standard error and fails, or ends by SIGPIPE like any other filter.
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>

namespace {

using harness::Output;

struct WriteErrorCase {
    Output output;
    int exit_status;         // of each process; -1 when they are to die by a signal
    int signal;              // when exit_status is -1
    const char* diagnostic;  // the line each process writes on standard error, or "" for none
};

void PrintTo(const WriteErrorCase& c, std::ostream* out) { *out << harness::name(c.output); }

class WriteError : public testing::TestWithParam<WriteErrorCase> {};

TEST_P(WriteError, EndsBothProcessesWithTheRightStatusAndDiagnostic)
{
    const auto& expected = GetParam();
    const auto run = harness::run({expected.output});
    ASSERT_EQ(run.setup_error, "");
    EXPECT_EQ(run.out, "");

    std::string diagnostics;
    if (*expected.diagnostic != '\0')
        diagnostics = std::string(expected.diagnostic) + "\n" + expected.diagnostic + "\n";
    EXPECT_EQ(run.err, diagnostics);

    ASSERT_EQ(run.processes.size(), 2U) << expectations::describe_processes(run);
    for (const auto& p : run.processes) {
        if (expected.exit_status >= 0) {
            EXPECT_TRUE(WIFEXITED(p.status) && WEXITSTATUS(p.status) == expected.exit_status)
                << "pid " << p.pid << ": " << harness::describe_status(p.status);
        } else {
            EXPECT_TRUE(WIFSIGNALED(p.status) && WTERMSIG(p.status) == expected.signal)
                << "pid " << p.pid << ": " << harness::describe_status(p.status);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    OnStandardOutput, WriteError,
    testing::Values(WriteErrorCase{Output::dev_full, 1, 0, "fork-demo: write error: No space left on device"},
                    WriteErrorCase{Output::closed, 1, 0, "fork-demo: write error: Bad file descriptor"},
                    WriteErrorCase{Output::broken_pipe, -1, SIGPIPE, ""}),
    [](const auto& test) { return harness::name(test.param.output); });

}  // namespace

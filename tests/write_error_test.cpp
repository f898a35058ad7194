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
    EXPECT_EQ(run.out, "");

    std::string diagnostics;
    if (*expected.diagnostic != '\0')
        diagnostics = std::string(expected.diagnostic) + "\n" + expected.diagnostic + "\n";
    EXPECT_EQ(run.err, diagnostics);

    ASSERT_EQ(run.processes.size(), 2U) << expectations::describe_processes(run);
    for (const auto& p : run.processes)
        EXPECT_EQ(harness::describe_status(p.status), harness::describe_status(expected.status)) << "pid " << p.pid;
}

INSTANTIATE_TEST_SUITE_P(OnStandardOutput, WriteError,
                         testing::Values(WriteErrorCase{Output::dev_full, W_EXITCODE(1, 0),
                                                        "fork-demo: write error: No space left on device"},
                                         WriteErrorCase{Output::closed, W_EXITCODE(1, 0),
                                                        "fork-demo: write error: Bad file descriptor"},
                                         WriteErrorCase{Output::broken_pipe, W_EXITCODE(0, SIGPIPE), ""}),
                         [](const auto& test) { return harness::name(test.param.output); });

}  // namespace

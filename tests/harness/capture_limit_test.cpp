// SPDX-License-Identifier: MIT
// A run that writes without end is stopped at the cap while it writes, on
// every kind of output that takes what it writes, and the run says so.
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <string>

namespace {

using harness::Output;

class EndlessWriter : public testing::TestWithParam<Output> {};

TEST_P(EndlessWriter, IsStoppedAtTheCapWhileItWrites)
{
    // 64 times the cap: read back afterwards, a file would have held it all.
    harness::Invocation invocation{GetParam(), {"flood", std::to_string(64 * harness::capture_limit)}};
    invocation.program = HARNESS_WRITER;
    const auto run = harness::run(invocation);
    ASSERT_EQ(run.setup_error, "");
    EXPECT_EQ(run.fault, "wrote more than " + std::to_string(harness::capture_limit) + " bytes");
    EXPECT_LE(run.out.size(), harness::capture_limit);
    ASSERT_EQ(run.processes.size(), 1U) << expectations::describe_processes(run);
    // Ended before it could write it all: by the harness's kill, or on a
    // file by the kernel, which holds it to the cap.
    const int status = run.processes[0].status;
    ASSERT_TRUE(WIFSIGNALED(status)) << harness::describe_status(status);
    EXPECT_EQ(WTERMSIG(status), GetParam() == Output::file ? SIGXFSZ : SIGKILL) << harness::describe_status(status);
}

INSTANTIATE_TEST_SUITE_P(OnEveryOutputThatIsKept, EndlessWriter,
                         testing::Values(Output::pipe, Output::packet_pipe, Output::file, Output::terminal,
                                         Output::packet_socket),
                         [](const auto& test) { return std::string(harness::name(test.param)); });

// Up to the cap a file run is whole: the limit does not cut a run short.
TEST(FileRun, KeepsEveryByteUpToTheCap)
{
    harness::Invocation invocation{Output::file, {"flood", std::to_string(harness::capture_limit / 2)}};
    invocation.program = HARNESS_WRITER;
    const auto run = harness::run(invocation);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.out, std::string(harness::capture_limit / 2, 'x'));
    ASSERT_EQ(run.processes.size(), 1U);
    EXPECT_EQ(harness::describe_status(run.processes[0].status), "exit 0");
}

}  // namespace

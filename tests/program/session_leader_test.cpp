// SPDX-License-Identifier: MIT
// fork-demo as the first process of a terminal session, as script(1) or a
// terminal window starts it: when the session leader ends, the kernel sends
// SIGHUP to the terminal's foreground process group, which the child shares.
// The child is held before its first instruction until the parent has ended,
// so that the hang-up always finds it alive.
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <string>

namespace {

using harness::Output;

struct SessionCase {
    const char* name;
    void (*hang_up_action)(int);  // SIGHUP's disposition when fork-demo starts, which both processes keep
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class AsSessionLeader : public testing::TestWithParam<SessionCase> {};

TEST_P(AsSessionLeader, TheParentsEndHangsUpTheChildUnlessSighupIsIgnored)
{
    const auto action = GetParam().hang_up_action;
    harness::Invocation invocation{Output::terminal};
    invocation.session_leader = true;
    invocation.trace_writes = true;
    invocation.hold_children_until_parent_ends = true;
    invocation.prepare = [action]() -> const char* {
        return std::signal(SIGHUP, action) == SIG_ERR ? "signal(SIGHUP)" : nullptr;
    };
    const auto run = harness::run(invocation);
    ASSERT_EQ(run.setup_error, "");

    if (action == SIG_IGN) {
        EXPECT_TRUE(expectations::is_exact_normal_run(run));
        return;
    }
    ASSERT_EQ(run.fault, "");
    ASSERT_EQ(run.processes.size(), 2U) << expectations::describe_processes(run);
    const auto& child = run.processes[0].pid == run.pid ? run.processes[1] : run.processes[0];
    std::string parent_lines;
    for (const auto& line : expectations::expected_parent_lines(run.pid, child.pid))
        parent_lines += line + "\n";
    EXPECT_EQ(run.out, parent_lines) << "expected the parent's lines alone";
    EXPECT_EQ(run.err, "");
    for (const auto& p : run.processes)
        EXPECT_EQ(harness::describe_status(p.status),
                  harness::describe_status(p.pid == run.pid ? W_EXITCODE(0, 0) : W_EXITCODE(0, SIGHUP)))
            << (p.pid == run.pid ? "parent" : "child");
}

INSTANTIATE_TEST_SUITE_P(OfItsOwnTerminal, AsSessionLeader,
                         testing::Values(SessionCase{"SighupDefault", SIG_DFL}, SessionCase{"SighupIgnored", SIG_IGN}),
                         [](const auto& test) { return test.param.name; });

}  // namespace

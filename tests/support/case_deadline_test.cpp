// SPDX-License-Identifier: MIT
// The deadline that every test binary's main puts on each case: a case that
// hangs ends its test process at the deadline, named on standard error, with
// every child of it killed and reaped; a case that ends in time is untouched.
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <string>

namespace {

struct DeadlineCase {
    const char* filter;
    bool hangs;
};

void PrintTo(const DeadlineCase& c, std::ostream* out) { *out << c.filter; }

class CaseDeadline : public testing::TestWithParam<DeadlineCase> {};

TEST_P(CaseDeadline, EndsACaseThatHangsAndEveryProcessOfItAndNoOther)
{
    const auto& c = GetParam();
    harness::Invocation invocation{harness::Output::pipe, {std::string("--gtest_filter=") + c.filter}};
    invocation.program = CASE_DEADLINE_STAND_IN;
    invocation.environment = {"FORK_DEMO_CASE_SECONDS=1"};
    // Far above the case's deadline: a hang that the deadline missed, or a
    // child that it left running, is the harness's fault, not a pass.  (A
    // child left would come to the harness as an orphan, and hold the run.)
    invocation.deadline = std::chrono::seconds(20);
    const auto run = harness::run(invocation);

    // How the run ended, in one line: the harness's fault if it had to end
    // it, then each process's status.  The child, killed and reaped by the test
    // process itself, is not the harness's to see.
    std::string ending = run.setup_error + run.fault;
    for (const auto& process : run.processes)
        ending += "[" + harness::describe_status(process.status) + "]";
    EXPECT_EQ(ending, c.hangs ? "[exit 1]" : "[exit 0]");
    EXPECT_EQ(run.err, c.hangs
                           ? std::string(c.filter) + " did not end within 1 s: every process of the test is killed\n"
                           : std::string());
}

INSTANTIATE_TEST_SUITE_P(StandIns, CaseDeadline,
                         testing::Values(DeadlineCase{"Hangs.InItsOwnCode", true},
                                         DeadlineCase{"Hangs.WithAChildRunning", true},
                                         DeadlineCase{"Ends.InTime", false}),
                         [](const auto& test) {
                             std::string name = test.param.filter;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

}  // namespace

// SPDX-License-Identifier: MIT
// The deadline that every test binary's main puts on each case: a case that
// hangs ends its test process at the deadline, named on standard error, with
// every child of it killed and reaped; a case that ends in time is untouched.
#include "harness.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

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

    ASSERT_EQ(run.setup_error, "");
    EXPECT_EQ(run.fault, "") << "the deadline did not end the case";
    EXPECT_EQ(run.err, c.hangs
                           ? std::string(c.filter) + " did not end within 1 s: every process of the test is killed\n"
                           : std::string());
    // Its children, killed and reaped by the test process itself, are not the harness's to see.
    ASSERT_EQ(run.processes.size(), 1U);
    const int status = run.processes.front().status;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (c.hangs ? 1 : 0))
        << "the test process's status " << status;
}

INSTANTIATE_TEST_SUITE_P(StandIns, CaseDeadline,
                         testing::Values(DeadlineCase{"Hangs.InItsOwnCode", true},
                                         DeadlineCase{"Hangs.WithChildrenRunning", true},
                                         DeadlineCase{"Ends.InTime", false}),
                         [](const auto& test) {
                             std::string name = test.param.filter;
                             name.erase(name.find('.'), 1);
                             return name;
                         });

}  // namespace

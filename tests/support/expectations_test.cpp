// SPDX-License-Identifier: MIT
// The suite's own judges of a run, against runs made by hand: each fault that
// their header names, and only those, makes them fail.
#include "expectations.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// No process is started under these ids. They must differ, since the judges tell the two
// processes' lines apart by id.
constexpr pid_t parent = 4100;
constexpr pid_t child = 4101;

// A correct run of the two processes, their lines in stretches such as
// {52, 52}: the parent's first, then the child's, and so on in turn.
harness::Run made_run(const std::vector<std::size_t>& stretches)
{
    harness::Run run;
    run.pid = parent;
    const std::vector<std::string> lines[2] = {expectations::expected_parent_lines(parent, child),
                                               expectations::expected_child_lines(child)};
    // How many lines of each process are used so far, kept across stretches: in {26, 52, 26} the
    // third stretch resumes the parent at its 27th line.
    std::size_t next[2] = {0, 0};
    // Even stretches are the parent's and odd ones the child's, so a leading 0 lets the child
    // begin. Asking for more than a process's 52 lines makes at() throw.
    for (std::size_t s = 0; s < stretches.size(); ++s)
        for (std::size_t i = 0; i < stretches[s]; ++i)
            run.out += lines[s % 2].at(next[s % 2]++) + "\n";
    // A wait status of 0 means exited with 0. The child stands second, which the cases that change
    // processes[1] or drop the last entry rely on.
    run.processes = {{parent, 0}, {child, 0}};
    return run;
}

struct JudgedCase {
    const char* name;
    std::function<void(harness::Run&)> change;
    bool exact;
};

// GoogleTest finds this by argument-dependent lookup and shows the name in place of the object's
// raw bytes.
void PrintTo(const JudgedCase& c, std::ostream* out) { *out << c.name; }

class ExactNormalRun : public testing::TestWithParam<JudgedCase> {};

TEST_P(ExactNormalRun, IsTheOneThatHasNoneOfTheFaultsItsHeaderNames)
{
    auto run = made_run({52, 52});
    GetParam().change(run);
    // AssertionResult converts to bool only explicitly, hence the cast; comparing lets a case
    // expect a failure.
    EXPECT_EQ(static_cast<bool>(expectations::is_exact_normal_run(run)), GetParam().exact);
}

INSTANTIATE_TEST_SUITE_P(
    MadeByHand, ExactNormalRun,
    testing::Values(
        JudgedCase{"AsForkDemoPrintsIt", [](harness::Run&) {}, true},
        JudgedCase{"WithALineOnStandardError", [](harness::Run& run) { run.err = "a warning\n"; }, false},
        JudgedCase{"WithoutItsLastLine",
                   [](harness::Run& run) { run.out.erase(run.out.rfind('\n', run.out.size() - 2) + 1); }, false},
        JudgedCase{"WithItsLastLineTwice",
                   [](harness::Run& run) { run.out += run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1); },
                   false},
        JudgedCase{"WithAChildThatExitedOne", [](harness::Run& run) { run.processes[1].status = W_EXITCODE(1, 0); },
                   false},
        JudgedCase{"WithOneProcessReaped", [](harness::Run& run) { run.processes.pop_back(); }, false}),
    [](const auto& test) { return std::string(test.param.name); });

struct BlocksCase {
    const char* name;
    std::vector<std::size_t> stretches;
    bool one_block_each;
};

void PrintTo(const BlocksCase& c, std::ostream* out) { *out << c.name; }

class OneBlockEach : public testing::TestWithParam<BlocksCase> {};

TEST_P(OneBlockEach, IsEachProcesssLinesInOneStretch)
{
    EXPECT_EQ(static_cast<bool>(expectations::each_process_wrote_one_block(made_run(GetParam().stretches))),
              GetParam().one_block_each);
}

// The judge allows one switch of process: {52, 52} and {0, 52, 52} have one, {26, 52, 26} and {51,
// 52, 1} have two.
INSTANTIATE_TEST_SUITE_P(MadeByHand, OneBlockEach,
                         testing::Values(BlocksCase{"ParentsThenChilds", {52, 52}, true},
                                         BlocksCase{"ChildsThenParents", {0, 52, 52}, true},
                                         BlocksCase{"ChildsInTheParentsMiddle", {26, 52, 26}, false},
                                         BlocksCase{"ALineApart", {51, 52, 1}, false}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

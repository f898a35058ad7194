// SPDX-License-Identifier: MIT
// split-picture drawing runs whose writes cut lines, as musl's stream does
// when it writes its full buffer wherever a line ends: the stand-in cuts
// lines where the test says, so what must be captured is known; and the
// fork-demo under test, glibc's or musl's, is drawn on every kind of output
// without a run refused, whatever its runs happened to cut.
#include "capture.h"
#include "fork_demo_lines.h"
#include "harness.h"
#include "picture.h"
#include "running.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using harness::Output;

harness::Run stand_in_run(Output output, const std::string& order, std::vector<std::string> switches)
{
    harness::Invocation invocation{output};
    invocation.program = SPLIT_PICTURE_STAND_IN;
    invocation.environment = std::move(switches);
    invocation.environment.push_back("STAND_IN_ORDER=" + order);
    return harness::run(invocation);
}

struct CutCase {
    const char* name;
    Output output;
    const char* order;              // the stand-in's, as stretches of lines
    std::vector<std::size_t> cuts;  // where the cut lines come, counted in the order the lines came
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

// The order as a letter per line: "P2 C1" is "PPC".
std::string who_of(const std::string& order)
{
    std::string who;
    std::istringstream words(order);
    for (std::string word; words >> word;)
        who.append(static_cast<std::size_t>(std::stoi(word.substr(1))), word[0]);
    return who;
}

class CutLines : public testing::TestWithParam<CutCase> {};

TEST_P(CutLines, AreCapturedWholeWhereTheyEndedAndMarked)
{
    const auto& c = GetParam();
    const auto run = stand_in_run(c.output, c.order, {"STAND_IN_CUT=1"});
    std::string why;
    const auto timing = c.output == Output::packet_socket ? picture::Timing::kernel_stamps : picture::Timing::none;
    const auto captured = picture::capture(run, timing, 1, why);
    ASSERT_EQ(why, "") << harness::excerpt(run.out);
    EXPECT_EQ(captured.timed, timing == picture::Timing::kernel_stamps);

    // A cut line comes when its last byte does, so the order is the stand-in's.
    EXPECT_EQ(captured.who, who_of(c.order));
    std::vector<std::size_t> cut;
    for (std::size_t i = 0; i < captured.lines.size(); ++i)
        if (captured.lines[i].cut)
            cut.push_back(i);
    EXPECT_EQ(cut, c.cuts);
    EXPECT_EQ(captured.cut_lines, static_cast<int>(c.cuts.size()));

    // Every line whole, each process's in its order, with its process.
    const auto parent = fork_demo_lines::parent(captured.parent, captured.child);
    const auto child = fork_demo_lines::child(captured.child);
    std::size_t next[2] = {0, 0};
    long long before = 0;
    for (const auto& line : captured.lines) {
        const auto& lines = line.by_parent ? parent : child;
        auto& n = next[line.by_parent ? 0 : 1];
        ASSERT_LT(n, lines.size());
        EXPECT_EQ(line.text, lines[n++]);
        // A line takes the stamp of the write that brought its end.
        if (captured.timed) {
            EXPECT_GE(line.nanos, before) << line.text;
        }
        before = line.nanos;
    }
}

INSTANTIATE_TEST_SUITE_P(WhereTheStandInCutsThem, CutLines,
                         testing::Values(CutCase{"OneInAPipe", Output::pipe, "P26 C52 P26", {78}},
                                         CutCase{"ThreeInAFile", Output::file, "P10 C20 P20 C32 P22", {30, 50, 82}},
                                         CutCase{"OneOnATerminal", Output::terminal, "P10 C52 P42", {62}},
                                         CutCase{"OneInAStampedSocket", Output::packet_socket, "P26 C52 P26", {78}}),
                         [](const auto& test) { return test.param.name; });

struct RefusedCase {
    const char* name;
    std::vector<std::string> switches;
    const char* because;  // in the reason given
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class CutRunThatIsNotForkDemos : public testing::TestWithParam<RefusedCase> {};

TEST_P(CutRunThatIsNotForkDemos, IsStillRefused)
{
    auto switches = GetParam().switches;
    switches.push_back("STAND_IN_CUT=1");
    const auto run = stand_in_run(Output::pipe, "P26 C52 P26", switches);
    std::string why;
    picture::capture(run, picture::Timing::none, 1, why);
    EXPECT_NE(why.find(GetParam().because), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(
    ForWhatItIs, CutRunThatIsNotForkDemos,
    testing::Values(RefusedCase{"ChildFailed", {"STAND_IN_CHILD_STATUS=3"}, "ended with exit 3"},
                    RefusedCase{"LineFromNoProcess", {"STAND_IN_UNMARKED=child"}, "a line without"},
                    RefusedCase{"WroteOnStandardError", {"STAND_IN_COMPLAINT=oops"}, "standard error"}),
    [](const auto& test) { return test.param.name; });

// Where a made run's child writes all its lines: so many bytes into one of
// the parent's lines.
struct CutPlace {
    int line;        // the parent's, counted from 0
    std::size_t at;  // bytes into it, at least 1
};

// A run made by hand, as the harness would collect it, so that its bytes can
// be wrong in ways no program is asked to be: the parent's and the child's
// lines, with the child's all inside one of the parent's lines, both ended 0.
harness::Run made_run(const std::function<void(std::string& parent, std::string& child)>& change, CutPlace place)
{
    constexpr pid_t parent_pid = 4100;
    constexpr pid_t child_pid = 4101;
    std::string parent;
    for (const auto& line : fork_demo_lines::parent(parent_pid, child_pid))
        parent += line + "\n";
    std::string child;
    for (const auto& line : fork_demo_lines::child(child_pid))
        child += line + "\n";
    change(parent, child);
    std::size_t cut_at = 0;
    for (int line = 0; line < place.line; ++line)
        cut_at = parent.find('\n', cut_at) + 1;
    cut_at += place.at;
    harness::Run run;
    run.pid = parent_pid;
    run.out = parent.substr(0, cut_at) + child + parent.substr(cut_at);
    run.processes = {{child_pid, 0}, {parent_pid, 0}};
    return run;
}

struct MadeCase {
    const char* name;
    void (*change)(std::string& parent, std::string& child);
    bool accepted;
    CutPlace place;
};

void PrintTo(const MadeCase& c, std::ostream* out) { *out << c.name; }

class MadeCutRun : public testing::TestWithParam<MadeCase> {};

TEST_P(MadeCutRun, IsAcceptedOnlyWhenItsBytesAreBothProcessesLines)
{
    const auto& c = GetParam();
    std::string why;
    const auto captured = picture::capture(made_run(c.change, c.place), picture::Timing::none, 1, why);
    if (c.accepted) {
        EXPECT_EQ(why, "");
        EXPECT_EQ(captured.cut_lines, 1);
        // The cut line comes after all the child's, however few of its bytes came before them.
        const auto cut = static_cast<std::size_t>(c.place.line) + picture::lines_per_process;
        ASSERT_EQ(captured.lines.size(), static_cast<std::size_t>(picture::lines_per_run));
        EXPECT_TRUE(captured.lines[cut].by_parent);
        EXPECT_TRUE(captured.lines[cut].cut);
    } else {
        EXPECT_NE(why, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    ByHand, MadeCutRun,
    testing::Values(MadeCase{"AsForkDemoWritesThem", [](std::string&, std::string&) {}, true, {26, 10}},
                    MadeCase{"CutAfterTheRunsFirstByte", [](std::string&, std::string&) {}, true, {0, 1}},
                    MadeCase{
                        "ALineDoubled",
                        [](std::string& parent, std::string&) { parent += parent.substr(0, parent.find('\n') + 1); },
                        false,
                        {26, 10}},
                    MadeCase{"ALineLost",
                             [](std::string&, std::string& child) { child.erase(0, child.find('\n') + 1); },
                             false,
                             {26, 10}},
                    MadeCase{"AByteChanged",
                             [](std::string& parent, std::string&) { parent[parent.size() - 2] = 'x'; },
                             false,
                             {26, 10}},
                    MadeCase{"TheParentNamesAnotherChild",
                             [](std::string& parent, std::string&) {
                                 for (auto at = parent.find("4101"); at != std::string::npos; at = parent.find("4101"))
                                     parent.replace(at, 4, "4102");
                             },
                             false,
                             {26, 10}}),
    [](const auto& test) { return test.param.name; });

// Cut lines into a pipe come in some runs only: what every run must show is
// that none is refused and each is both processes' lines, whole.
TEST(TheBuildUnderTest, IsDrawnOnEveryKindOfOutputWithoutARunRefused)
{
    const auto not_pinned = [](const picture::Kind& kind) { return picture::Plan{&kind, {}}; };
    std::vector<picture::Plan> every;
    std::transform(picture::kinds().begin(), picture::kinds().end(), std::back_inserter(every), not_pinned);
    constexpr int runs = 20;
    std::vector<picture::Series> batch;
    ASSERT_NO_THROW(batch = picture::run_batch(every, harness::binary(), runs, false));
    for (const auto& series : batch) {
        ASSERT_EQ(series.runs.size(), static_cast<std::size_t>(runs)) << series.kind->name;
        for (const auto& run : series.runs) {
            ASSERT_EQ(run.lines.size(), static_cast<std::size_t>(picture::lines_per_run)) << series.kind->name;
            for (const auto& line : run.lines)
                EXPECT_EQ(picture::pid_of(line.text), line.by_parent ? run.parent : run.child) << line.text;
        }
    }
    const auto drawn = picture::pictures_of(picture::batch_of(runs, "musl.runs", {}, batch));
    for (const auto* svg : {&drawn.fork, &drawn.output, &drawn.why})
        EXPECT_NE(svg->find("</svg>"), std::string::npos);
}

}  // namespace

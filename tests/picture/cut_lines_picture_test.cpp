// SPDX-License-Identifier: MIT
// Lines cut in two by the other process's write, as the pictures draw them:
// the stand-in cuts lines where its order says, so the cells that must be
// marked are known; a record made by hand holds runs whose cuts differ, so
// which run a kind's line of the table draws is known.  Drawn again from the
// record, the picture is the same.
#include "support.h"

#include "categories.h"
#include "fork_demo_lines.h"
#include "kinds.h"
#include "record.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;
using testing::HasSubstr;
using testing::Not;

// The stand-in's order on each kind of output, with STAND_IN_ORDER=by-output.
struct KindOrder {
    const char* kind;
    const char* order;
};
constexpr std::array<KindOrder, 6> by_output = {{
    {"terminal", "P10 C52 P42"},
    {"pipe", "P52 C52"},
    {"file", "C52 P52"},
    {"pipe-stdbuf-oL", "P20 C10 P20 C42 P12"},
    {"socket", "C26 P52 C26"},
    {"socket-stdbuf-oL", "P30 C52 P22"},
}};

// With STAND_IN_CUT=1 each stretch of a process but its last ends halfway
// into its next line, which comes whole when its next stretch begins: the
// cut lines are the first of each stretch that goes on from an earlier one.
std::vector<std::size_t> cut_by(const std::string& order)
{
    std::vector<std::size_t> cut;
    bool began[2] = {false, false};
    std::size_t at = 0;
    std::istringstream words(order);
    for (std::string word; words >> word;) {
        bool& seen = began[word[0] == 'P' ? 0 : 1];
        if (seen)
            cut.push_back(at);
        seen = true;
        at += static_cast<std::size_t>(std::stoi(word.substr(1)));
    }
    return cut;
}

// A picture's elements, one a line, as a failure shows them.
std::string seen_but_the_conditions(const Drawn& drawn)
{
    std::string seen;
    for (const auto& e : all_but_the_conditions(drawn)) {
        seen += e.tag + ":" + e.text;
        for (const auto& [name, value] : e.attributes)
            seen.append(" ").append(name).append("=").append(value);
        seen += "\n";
    }
    return seen;
}

TEST(CutLinesDrawn, EachCutLineIsMarkedUnderItsCellAndTheRunsWithOneAreCounted)
{
    Drawing d;
    draw(d, 3, SPLIT_PICTURE_STAND_IN, {"STAND_IN_CUT=1", "STAND_IN_ORDER=by-output"});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(d.drawn.cut_legend, picture::cut_line);
    EXPECT_THAT(lowered_and_flat(d.drawn.words), HasSubstr("its run with most lines cut in two"));
    ASSERT_EQ(d.drawn.panels.size(), by_output.size());
    std::string counted;
    for (std::size_t k = 0; k < by_output.size(); ++k) {
        const auto& panel = d.drawn.panels[k];
        const picture::Kind* kind = picture::kind_named(by_output[k].kind);
        ASSERT_NE(kind, nullptr) << by_output[k].kind;
        ASSERT_EQ(panel.kind, kind->label);
        EXPECT_EQ(panel.who, blocks(by_output[k].order)) << panel.kind;
        EXPECT_EQ(panel.cut, cut_by(by_output[k].order)) << panel.kind;
        // Every run was cut alike, so each kind whose lines were cut counts all 3.
        if (!cut_by(by_output[k].order).empty())
            counted += (counted.empty() ? "" : "; ") + std::string(kind->label) + " 3";
    }
    EXPECT_EQ(d.drawn.cut_counts, "Runs with a line cut in two: " + counted + ".");
    // The table on standard output, the pinned series after the others.
    EXPECT_THAT(d.tool.out, HasSubstr("\nruns with a line cut in two: " + counted + "; socket, stdbuf -oL, on CPU"));
    // The record marks the same lines, run by run.
    for (const auto& series : d.record)
        for (const auto& run : series.runs) {
            const auto found = std::find_if(by_output.begin(), by_output.end(), [&](const KindOrder& o) {
                return series.kind->name == std::string(o.kind);
            });
            ASSERT_NE(found, by_output.end());
            std::vector<std::size_t> cut;
            for (std::size_t i = 0; i < run.lines.size(); ++i)
                if (run.lines[i].cut)
                    cut.push_back(i);
            EXPECT_EQ(cut, cut_by(found->order)) << series.kind->name << " run " << run.number;
        }

    // Drawn again from the record, the same picture.
    const std::string again = d.scratch.path + "/again.svg";
    const auto tool = run_tool({"--from", d.record_path, "--output", again});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_EQ(seen_but_the_conditions(read_picture(again)), seen_but_the_conditions(read_picture(d.picture_path)));
}

// Where no line was cut, the picture is as it always was: no mark, nothing
// in the legend of one, no count of them; the note under the table says
// what the fully buffered kinds showed: the socket's runs, the last such
// kind's, mixed.
TEST(CutLinesDrawn, WhereNoneWasCutNoneIsMarkedOrNamed)
{
    Drawing d;
    draw(d, 2, SPLIT_PICTURE_STAND_IN, {"STAND_IN_ORDER=by-output"});
    if (HasFatalFailure())
        return;
    EXPECT_EQ(d.drawn.cut_legend, "");
    EXPECT_EQ(d.drawn.cut_counts, "");
    EXPECT_THAT(d.drawn.words, Not(HasSubstr("cut in two")));
    EXPECT_THAT(d.drawn.words,
                HasSubstr("Fully buffered, yet runs mixed or were cut: each process wrote its 52 lines in"));
    for (const auto& panel : d.drawn.panels)
        EXPECT_THAT(panel.cut, testing::IsEmpty()) << panel.kind;
}

// A run of a pipe as a record holds it: its lines in the order they came,
// each marked cut or not; the order and the count of cut lines are read
// back from them.
picture::Captured made_run(int number, const std::string& who, const std::vector<std::size_t>& cut)
{
    picture::Captured run;
    run.number = number;
    run.parent = 4100;
    run.child = 4101;
    const auto parent = fork_demo_lines::parent(run.parent, run.child);
    const auto child = fork_demo_lines::child(run.child);
    std::size_t next[2] = {0, 0};
    for (std::size_t i = 0; i < who.size(); ++i) {
        const bool by_parent = who[i] == 'P';
        const bool is_cut = std::find(cut.begin(), cut.end(), i) != cut.end();
        run.lines.push_back({by_parent, 0, (by_parent ? parent : child).at(next[by_parent ? 0 : 1]++), is_cut});
    }
    return run;
}

// Of runs that switch most often without a cut, and runs cut once and twice,
// the row is the first run cut most, and the counts say how many were cut.
TEST(CutLinesDrawn, AKindsRowIsItsRunWithTheMostCutLines)
{
    std::string alternating;
    for (int i = 0; i < picture::lines_per_process; ++i)
        alternating += "PC";
    picture::Series pipe{picture::kind_named("pipe"), "", "", {}};
    pipe.runs = {made_run(1, alternating, {}), made_run(2, blocks("P26 C52 P26"), {78}),
                 made_run(3, blocks("P10 C20 P20 C32 P22"), {30, 82}), made_run(4, blocks("P30 C52 P22"), {82, 90})};
    Scratch scratch;
    const std::string record = scratch.path + "/made.runs";
    std::ofstream(record) << picture::record_of({pipe});
    const std::string output = scratch.path + "/made.svg";
    const auto tool = run_tool({"--from", record, "--output", output});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const Drawn drawn = read_picture(output);
    ASSERT_EQ(drawn.panels.size(), 1U);
    EXPECT_EQ(drawn.panels[0].who, blocks("P10 C20 P20 C32 P22"));
    EXPECT_EQ(drawn.panels[0].cut, (std::vector<std::size_t>{30, 82}));
    EXPECT_EQ(drawn.cut_counts, "Runs with a line cut in two: pipe 3.");
    EXPECT_EQ(drawn.cut_legend, picture::cut_line);
}

}  // namespace

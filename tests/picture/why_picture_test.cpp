// SPDX-License-Identifier: MIT
// Lesson 3's "why" picture, drawn from a record made by hand, so that where
// each bar must fall is known: the time axis runs from where nine runs in ten
// had begun, so the run that began first of ten is cut at the axis's edge,
// and the strips lie between margins as wide on the right as on the left.
#include "support.h"

#include "capture.h"
#include "fork_demo_lines.h"
#include "kinds.h"
#include "record.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;

// A stamped run in which the child wrote all its lines, 100 ns apart, from
// `child_began` ns, before the parent wrote its own from 0.
picture::Captured child_first(int number, long long child_began)
{
    picture::Captured run;
    run.number = number;
    run.parent = 4100;
    run.child = 4101;
    run.timed = true;
    const auto parent = fork_demo_lines::parent(run.parent, run.child);
    const auto child = fork_demo_lines::child(run.child);
    for (int i = 0; i < picture::lines_per_process; ++i)
        run.lines.push_back({false, child_began + 100LL * i, child.at(static_cast<std::size_t>(i))});
    for (int i = 0; i < picture::lines_per_process; ++i)
        run.lines.push_back({true, 100LL * i, parent.at(static_cast<std::size_t>(i))});
    return run;
}

TEST(WhyPictureDrawn, TheEarliestRunOfTenIsCutAtTheAxissEdgeAndTheMarginsMatch)
{
    // Ten runs whose children began 10, 20, ..., 100 µs before the parent.
    picture::Series series{picture::kind_named("socket-stdbuf-oL"), "", "", {}};
    for (int r = 1; r <= 10; ++r)
        series.runs.push_back(child_first(r, -10000LL * (11 - r)));
    Scratch scratch;
    const std::string record = scratch.path + "/made.runs";
    std::ofstream(record) << picture::record_of({series});
    const std::string output = scratch.path + "/made.svg";
    const auto tool = run_tool({"--from", record, "--output", output});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const Drawn drawn = read_pictures(lesson_paths(output));
    ASSERT_EQ(drawn.columns.size(), 1U);
    const auto& strips = drawn.columns[0].strips;
    ASSERT_EQ(strips.size(), 10U);
    // Sorted by when the child began: the first two children's bars both
    // begin at the axis's left end, the third's after it.
    EXPECT_NEAR(strips[0].child_left, strips[1].child_left, 0.01) << "the earliest run is not cut at the edge";
    EXPECT_LT(strips[1].child_left + 1, strips[2].child_left);
    // Every parent's window ends where the axis does, at the column's right.
    const double width = drawn.sheets.at(2).width;
    for (const auto& strip : strips)
        EXPECT_NEAR(width - strip.parent_right, strips[0].child_left, 0.01)
            << "the strips' right margin is not their left one";
}

}  // namespace

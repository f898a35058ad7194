// SPDX-License-Identifier: MIT
// Lesson 3's "why" picture, drawn from a record made by hand, so that where
// each bar must fall is known: the time axis runs from where nine runs in ten
// had begun, so the run that began first of ten is cut at the axis's edge,
// and the strips lie between margins as wide on the right as on the left.
// Under each column its foot counts its strips, grey and not; the shipped
// picture's too.
#include "support.h"

#include "capture.h"
#include "fork_demo_lines.h"
#include "kinds.h"
#include "record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;

// A run numbered `number` whose writes the kernel stamped, of the processes
// 4100 and 4101, as yet without its lines.
picture::Captured stamped(int number)
{
    picture::Captured run;
    run.number = number;
    run.parent = 4100;
    run.child = 4101;
    run.timed = true;
    return run;
}

// A stamped run in which the child wrote all its lines, 100 ns apart, from
// `child_began` ns, before the parent wrote its own from 0.
picture::Captured child_first(int number, long long child_began)
{
    picture::Captured run = stamped(number);
    const auto parent = fork_demo_lines::parent(run.parent, run.child);
    const auto child = fork_demo_lines::child(run.child);
    for (int i = 0; i < picture::lines_per_process; ++i)
        run.lines.push_back({false, child_began + 100LL * i, child.at(static_cast<std::size_t>(i))});
    for (int i = 0; i < picture::lines_per_process; ++i)
        run.lines.push_back({true, 100LL * i, parent.at(static_cast<std::size_t>(i))});
    return run;
}

// The pictures that split-picture draws again from a record of `series`.
void draw_again(const picture::Series& series, Drawn& drawn)
{
    Scratch scratch;
    const std::string record = scratch.path + "/made.runs";
    std::ofstream(record) << picture::record_of({series});
    const std::string output = scratch.path + "/made.svg";
    const auto tool = run_tool({"--from", record, "--output", output});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    drawn = read_pictures(lesson_paths(output));
}

TEST(WhyPictureDrawn, TheEarliestRunOfTenIsCutAtTheAxissEdgeAndTheMarginsMatch)
{
    // Ten runs whose children began 10, 20, ..., 100 µs before the parent.
    picture::Series series{picture::kind_named("socket-stdbuf-oL"), "", "", {}};
    for (int r = 1; r <= 10; ++r)
        series.runs.push_back(child_first(r, -10000LL * (11 - r)));
    Drawn drawn;
    draw_again(series, drawn);
    ASSERT_EQ(drawn.columns.size(), 1U);
    const auto& strips = drawn.columns[0].strips;
    ASSERT_EQ(strips.size(), 10U);
    // Sorted by when the child began: the first two children's bars both
    // begin at the axis's left end, the third's after it, by the 10 µs that
    // the fourth's begins after the third's.
    EXPECT_NEAR(strips[0].child_left, strips[1].child_left, 0.01) << "the earliest run is not cut at the edge";
    EXPECT_NEAR(strips[2].child_left - strips[1].child_left, strips[3].child_left - strips[2].child_left, 0.02)
        << "the third child's bar does not begin as far past the axis's edge as the fourth's past the third's";
    // Every parent's window ends where the axis does, at the column's right.
    const double width = drawn.sheets.at(2).width;
    for (const auto& strip : strips)
        EXPECT_NEAR(width - strip.parent_right, strips[0].child_left, 0.01)
            << "the strips' right margin is not their left one";
}

// Under each column, how many of its strips are grey, and how many are not.
void expect_feet_count_the_strips(const Drawn& drawn)
{
    ASSERT_FALSE(drawn.columns.empty());
    for (const auto& column : drawn.columns) {
        const auto mixed =
            std::count_if(column.strips.begin(), column.strips.end(), [](const Strip& strip) { return strip.mixed; });
        const auto blocks = static_cast<long>(column.strips.size()) - mixed;
        EXPECT_EQ(column.foot, (std::vector<std::string>{"×" + std::to_string(mixed) + " mixed",
                                                         "×" + std::to_string(blocks) + " two blocks"}))
            << column.title;
    }
}

// A stamped run whose lines mixed by one line only: the child's first line
// came 1 ns before the parent's last.
picture::Captured mixed_at_the_end(int number, long long parent_step)
{
    picture::Captured run = stamped(number);
    const auto parent = fork_demo_lines::parent(run.parent, run.child);
    const auto child = fork_demo_lines::child(run.child);
    const long long parent_last = parent_step * (picture::lines_per_process - 1);
    for (int i = 0; i + 1 < picture::lines_per_process; ++i)
        run.lines.push_back({true, parent_step * i, parent.at(static_cast<std::size_t>(i))});
    run.lines.push_back({false, parent_last - 1, child.at(0)});
    run.lines.push_back({true, parent_last, parent.back()});
    for (int i = 1; i < picture::lines_per_process; ++i)
        run.lines.push_back({false, parent_last + 100LL * i, child.at(static_cast<std::size_t>(i))});
    return run;
}

// However the edges of its bars fall between the hundredths of a pixel that
// the picture writes, a run whose windows overlapped by one nanosecond is
// drawn with bars that meet.
TEST(WhyPictureDrawn, AMixedRunsBarsMeetHoweverTheirEdgesRound)
{
    picture::Series series{picture::kind_named("socket-stdbuf-oL"), "", "", {}};
    // Eleven runs of the hundred begin with the child, so that the axis,
    // from where nine runs in ten had begun, begins before the parent's first
    // write, and the parent's bars at no whole hundredth of a pixel.
    for (int r = 1; r <= 11; ++r)
        series.runs.push_back(child_first(r, -3331LL * (12 - r)));
    for (int r = 12; r <= 100; ++r)
        series.runs.push_back(mixed_at_the_end(r, 20000 + 373LL * r));
    Drawn drawn;
    draw_again(series, drawn);
    ASSERT_EQ(drawn.columns.size(), 1U);
    const auto& strips = drawn.columns[0].strips;
    ASSERT_EQ(strips.size(), 100U);
    for (std::size_t r = 0; r < strips.size(); ++r) {
        const Strip& strip = strips[r];
        EXPECT_EQ(strip.mixed, r >= 11) << "strip " << r + 1;
        if (strip.mixed) {
            EXPECT_LE(strip.child_left, strip.parent_right) << "strip " << r + 1 << " mixed, and its bars do not meet";
        }
    }
    expect_feet_count_the_strips(drawn);
}

// The README's why picture, as shipped, counts what it draws.
TEST(WhyPictureShipped, EachColumnsFootCountsItsStrips)
{
    // Read with the others, whose legend gives the processes' colours.
    expect_feet_count_the_strips(read_pictures(lesson_paths(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg")));
}

}  // namespace

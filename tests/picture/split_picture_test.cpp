// SPDX-License-Identifier: MIT
// split-picture draws what it recorded: every panel, row, count and time in
// the picture is read back and compared with its record of the runs, through
// the tool's own definitions of the kinds of output and of run; stand-ins for
// fork-demo with a fixed order of lines show that each kind of run is counted
// as what it is and drawn in the panel of its own kind; and a part of the
// picture with nothing to show says so; and each kind of output is buffered
// as its panel says.
#include "support.h"

#include "categories.h"
#include "kinds.h"
#include "layout.h"
#include "picture.h"
#include "record.h"
#include "tally.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;
using harness::Output;
using picture::Category;
using testing::AllOf;
using testing::Contains;
using testing::Each;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::Not;
using testing::SizeIs;
using testing::StartsWith;

// What the table's line of a series must say, from the tool's tally of the
// runs it recorded and its choice of the row to draw.
Panel expected_panel(const picture::Series& series)
{
    const picture::Tally t = picture::tally(series);
    Panel p{picture::series_label(series), {t.count.begin(), t.count.end()}, "", {series.kind->buffering_short}, {}};
    if (t.with_cut_lines > 0) {
        p.who = t.most_cut.who;
        p.cut = t.most_cut.cut;
    } else if (const auto* shown = picture::example_of(t))
        p.who = shown->who;
    return p;
}

void expect_panel(const Panel& drawn, const Panel& expected)
{
    EXPECT_EQ(drawn.kind, expected.kind) << "a line of the table is not of the kind of output it ran on";
    EXPECT_EQ(drawn.counts, expected.counts) << "in the line of " << drawn.kind;
    EXPECT_EQ(drawn.who, expected.who) << "the row of " << drawn.kind;
    EXPECT_EQ(drawn.cut, expected.cut) << "the cut lines marked in the row of " << drawn.kind;
    EXPECT_EQ(drawn.notes, expected.notes) << "the buffering of " << drawn.kind;
}

// One batch of real fork-demo runs, drawn once for the tests below, each of
// which compares one part of the picture with the record.
class SplitPictureOfRealRuns : public testing::Test {
  protected:
    static constexpr int runs = 6;
    static Drawing* drawing;
    static void SetUpTestSuite()
    {
        drawing = new Drawing;
        draw(*drawing, runs, harness::binary());
    }
    static void TearDownTestSuite()
    {
        delete drawing;
        drawing = nullptr;
    }
    void SetUp() override { ASSERT_FALSE(drawing->drawn.panels.empty()) << "the batch was not drawn"; }
};
Drawing* SplitPictureOfRealRuns::drawing = nullptr;

TEST_F(SplitPictureOfRealRuns, DrawsEachPanelFromTheRunsItRecorded)
{
    const Drawing& d = *drawing;
    ASSERT_EQ(d.drawn.panels.size(), picture::kinds().size()) << "not one panel for each kind of output";
    ASSERT_GE(d.record.size(), d.drawn.panels.size());
    auto of_kind = d.record.begin();  // the record begins with one series of each kind, in the panels' order
    for (const Panel& panel : d.drawn.panels) {
        const auto& series = *of_kind++;
        SCOPED_TRACE(series.kind->name);
        for (const auto& run : series.runs) {
            EXPECT_EQ(std::count(run.who.begin(), run.who.end(), 'P'), picture::lines_per_process);
            EXPECT_THAT(run.who, SizeIs(picture::lines_per_run)) << "run " << run.number;
            // A fully buffered stream writes each process's lines at once.
            if (series.kind->one_write) {
                EXPECT_EQ(picture::switches(run.who), 1) << "run " << run.number << " of a fully buffered output";
            }
        }
        expect_panel(panel, expected_panel(series));
    }
}

// Only the kernel's stamps are times: a kind of output it does not stamp has
// none, and the pictures say what a time is.
TEST_F(SplitPictureOfRealRuns, TellsTheTimesOfTheRunsItRecorded)
{
    const Drawing& d = *drawing;
    for (const auto& series : d.record) {
        SCOPED_TRACE(picture::series_label(series));
        for (const auto& run : series.runs)
            if (series.kind->timing == picture::Timing::none) {
                EXPECT_FALSE(run.timed) << "run " << run.number << " has times where the kernel stamps no write";
            }
    }
    EXPECT_THAT(lowered_and_flat(d.drawn.words), HasSubstr(lowered_and_flat(picture::kernel_time)));
    EXPECT_THAT(lowered_and_flat(d.drawn.words), HasSubstr(lowered_and_flat(picture::mixing_rule)));
}

// The rule of mixing, on every stamped run: the kernel stamps writes in the
// order it queues them, and the tool keeps no times of a run whose stamps do
// not (its own test has made ones), so a run whose stamps go back, or whose
// kind is not what its windows say, means that the rule or the measurement
// is wrong.
TEST_F(SplitPictureOfRealRuns, AStampedRunMixedExactlyWhenItsWindowsOverlapped)
{
    for (const auto& series : drawing->record)
        for (const auto& run : series.runs) {
            if (!run.timed)
                continue;
            SCOPED_TRACE(picture::series_label(series) + ", run " + std::to_string(run.number));
            for (std::size_t i = 1; i < run.lines.size(); ++i)
                ASSERT_LE(run.lines[i - 1].nanos, run.lines[i].nanos) << "line " << i + 1 << " came stamped earlier";
            const auto parent = picture::window_of(run, true);
            const auto child = picture::window_of(run, false);
            EXPECT_EQ(picture::is_mixed(picture::category_of(run.who)), picture::overlap(parent, child))
                << "the parent wrote from " << parent.first << " to " << parent.last << " ns, the child from "
                << child.first << " to " << child.last << ": " << run.who;
        }
}

// Each series with stamped runs on a line-buffered output is a column of
// strips, one for each stamped run, sorted by when the child began, grey
// exactly behind the runs that mixed, whose bars overlap.
TEST_F(SplitPictureOfRealRuns, DrawsEachStampedRunAsAStripOfItsTwoWindows)
{
    const Drawing& d = *drawing;
    std::vector<std::vector<picture::Captured>> stamped;  // of each column, its stamped runs
    for (const auto& series : d.record) {
        std::vector<picture::Captured> timed;
        std::copy_if(series.runs.begin(), series.runs.end(), std::back_inserter(timed),
                     [](const picture::Captured& run) { return run.timed; });
        if (!series.kind->one_write && !timed.empty())
            stamped.push_back(timed);
    }
    // A column for each: at() throws past the end of the fewer, which fails the test.
    for (std::size_t c = 0; c < std::max(d.drawn.columns.size(), stamped.size()); ++c) {
        const auto& column = d.drawn.columns.at(c);
        SCOPED_TRACE(column.title);
        std::vector<picture::Captured> sorted = stamped.at(c);
        std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
            return picture::window_of(a, false).first < picture::window_of(b, false).first;
        });
        // A strip for each run: at() throws past the end of the fewer.
        for (std::size_t r = 0; r < std::max(column.strips.size(), sorted.size()); ++r) {
            const Strip& strip = column.strips.at(r);
            EXPECT_EQ(strip.mixed, picture::is_mixed(picture::category_of(sorted.at(r).who))) << "strip " << r + 1;
            if (r > 0) {
                EXPECT_LE(column.strips[r - 1].child_left, strip.child_left) << "strip " << r + 1;
            }
            // At the axis's end a slow run's bars are cut, and may meet there.
            const bool bars_overlap = strip.parent_left <= strip.child_right && strip.child_left <= strip.parent_right;
            if (strip.mixed) {
                EXPECT_TRUE(bars_overlap) << "strip " << r + 1 << " mixed, and its bars do not overlap";
            } else {
                // Two blocks: the later bar begins where the earlier ends, or
                // after, but where the earlier, too short to see, is drawn a
                // pixel wide.
                const bool parent_earlier = strip.parent_right <= strip.child_right;
                const double earlier_left = parent_earlier ? strip.parent_left : strip.child_left;
                const double earlier_right = parent_earlier ? strip.parent_right : strip.child_right;
                const double later_left = parent_earlier ? strip.child_left : strip.parent_left;
                const bool a_pixel_wide = std::abs(earlier_right - earlier_left - 1.0) < 0.005;
                EXPECT_TRUE(!bars_overlap || earlier_right == later_left || a_pixel_wide)
                    << "strip " << r + 1 << " in two blocks, and its bars overlap";
            }
        }
    }
}

// The fork picture's one run: each process's id, what fork() returned in it,
// and its counter, the parent's rising and the child's held at 0, in marks
// and in words.
void expect_the_fork_of(const Drawn& drawn, long parent, long child)
{
    EXPECT_THAT(drawn.one_run.at("parent"),
                AllOf(Contains("parent, pid " + std::to_string(parent)),
                      Contains("fork() returned " + std::to_string(child) + ", the child's id")));
    EXPECT_THAT(drawn.one_run.at("child"),
                AllOf(Contains("child, pid " + std::to_string(child)), Contains("fork() returned 0")));
    // What the marks show, in words: the parent's counter from 0 to 49, the child's 0 on every line.
    EXPECT_THAT(drawn.one_run.at("parent"), Contains("counter on its 50 lines: 0, 1, 2 … 49"));
    EXPECT_THAT(drawn.one_run.at("child"), Contains("counter on its 50 lines: 0, 0, 0 … 0"));
    const auto& rising = drawn.counter_heights.at("parent");
    const auto& flat = drawn.counter_heights.at("child");
    ASSERT_THAT(rising, SizeIs(50));
    ASSERT_THAT(flat, SizeIs(50));
    for (std::size_t i = 1; i < 50; ++i) {
        EXPECT_LT(rising[i], rising[i - 1]) << "the parent's counter on its line " << i + 1;
        EXPECT_EQ(flat[i], flat[0]) << "the child's counter on its line " << i + 1;
    }
    EXPECT_EQ(flat[0] - drawn.counter_zero.at("child"), rising[0] - drawn.counter_zero.at("parent"))
        << "both counters start at 0";
}

TEST_F(SplitPictureOfRealRuns, ShowsTheFirstRunsForkAndEachProcesssCounter)
{
    const auto& first = drawing->record[0].runs.at(0);
    expect_the_fork_of(drawing->drawn, first.parent, first.child);
}

// The shipped fork picture, drawn from a run no record keeps, shows its own
// run as a fresh one does: the ids its panels name.
TEST(SplitPicture, TheShippedForkPictureShowsItsRunsForkAndEachProcesssCounter)
{
    const Drawn drawn = read_pictures(lesson_paths(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg"));
    long ids[2] = {0, 0};
    const char* const heads[2] = {"parent, pid ", "child, pid "};
    for (int p = 0; p < 2; ++p)
        for (const auto& text : drawn.one_run.at(p == 0 ? "parent" : "child"))
            if (text.rfind(heads[p], 0) == 0)
                ids[p] = std::stol(text.substr(std::string(heads[p]).size()));
    ASSERT_GT(ids[0], 0) << "the picture names no parent's id";
    ASSERT_GT(ids[1], 0) << "the picture names no child's id";
    EXPECT_NE(ids[0], ids[1]);
    expect_the_fork_of(drawn, ids[0], ids[1]);
}

// Each picture reads on a phone and in a README's column, from its viewBox
// and its fonts' sizes: no text under 12 px shown 380 px wide, nor under a
// README's 16 px shown 880 px wide, and at 880 px no taller than a screen,
// about 1100 px; crisp at every size: shapes and text, no picture inside;
// and no sentence said twice in one picture.
TEST_F(SplitPictureOfRealRuns, EachPictureFitsAPhoneAndAScreen)
{
    const Drawn& drawn = drawing->drawn;
    ASSERT_THAT(drawn.sheets, SizeIs(3));
    EXPECT_THAT(drawn.title, StartsWith("fork-demo: " + std::to_string(runs) + " runs on each kind of output"));
    for (const auto& sheet : drawn.sheets) {
        SCOPED_TRACE(sheet.path);
        ASSERT_GT(sheet.width, 0);
        EXPECT_LE(sheet.height * 880 / sheet.width, 1100) << "taller than a screen at 880 px";
        std::map<std::string, int> said;
        for (const auto& e : sheet.elements) {
            EXPECT_NE(e.tag, "image");
            if (e.tag != "text")
                continue;
            const double size = std::stod(e.attribute("font-size"));
            EXPECT_GE(size * 380 / sheet.width, 12) << e.text;
            EXPECT_GE(size * 880 / sheet.width, 16) << e.text;
            if (std::count(e.text.begin(), e.text.end(), ' ') >= 3) {
                EXPECT_EQ(++said[e.text], 1) << "said again: " << e.text;
            }
        }
    }
    EXPECT_THAT(drawn.svg, Not(HasSubstr("data:")));
}

// The table it prints says what the picture does: runs, then each category.
TEST_F(SplitPictureOfRealRuns, PrintsATableOfTheCountsItDrew)
{
    const Drawing& d = *drawing;
    std::istringstream table(d.tool.out);
    std::string line;
    std::getline(table, line);
    // Its columns line up: each count ends where its column's head ends.
    const std::string head = line;
    std::vector<std::size_t> ends = {head.find(" runs") + 5};
    for (const Category c : picture::all_categories) {
        EXPECT_THAT(head, HasSubstr(picture::name_of(c)));
        ends.push_back(head.find(picture::name_of(c)) + std::strlen(picture::name_of(c)));
    }
    for (const auto& series : d.record) {
        ASSERT_TRUE(std::getline(table, line));
        EXPECT_EQ(line.size(), head.size()) << line;
        for (const std::size_t end : ends)
            EXPECT_TRUE(end <= line.size() && std::isdigit(static_cast<unsigned char>(line[end - 1])) != 0 &&
                        (end == line.size() || line[end] == ' '))
                << "a count does not end under its head, at " << end << ":\n"
                << head << "\n"
                << line;
        const std::string label = picture::series_label(series);
        ASSERT_THAT(line, StartsWith(label + " "));
        std::istringstream numbers(line.substr(label.size()));
        std::vector<int> counts(1 + picture::category_count);
        for (int& n : counts)
            numbers >> n;
        const picture::Tally t = picture::tally(series);
        std::vector<int> expected = {runs};
        expected.insert(expected.end(), t.count.begin(), t.count.end());
        EXPECT_EQ(counts, expected) << line;
    }
    ASSERT_TRUE(std::getline(table, line));
    const auto paths = lesson_paths(d.picture_path);
    EXPECT_EQ(line, "drew " + paths[0] + ", " + paths[1] + " and " + paths[2] + " (" + d.record_path +
                        " has every run's output)");
}

// Stand-ins whose lines come in a fixed order: each panel must count and draw
// exactly that, and the order that depends on the output shows that each
// panel holds the runs of its own kind.
struct FixedOrder {
    const char* name;
    const char* order;                  // STAND_IN_ORDER
    std::vector<std::string> seen;      // for each kind of output, the one order drawn there
    std::vector<std::string> category;  // and the category all its runs are of
};

void PrintTo(const FixedOrder& c, std::ostream* out) { *out << c.name; }

class SplitPictureOfAFixedOrder : public testing::TestWithParam<FixedOrder> {};

TEST_P(SplitPictureOfAFixedOrder, IsCountedAndDrawnAsWhatItIs)
{
    constexpr int runs = 2;
    const auto& c = GetParam();
    Drawing d;
    ASSERT_EQ(c.seen.size(), picture::kinds().size()) << "the case does not say what each kind of output shows";
    ASSERT_EQ(c.category.size(), picture::kinds().size()) << "the case does not say what each kind of output shows";
    draw(d, runs, SPLIT_PICTURE_STAND_IN, {std::string("STAND_IN_ORDER=") + c.order});
    if (HasFatalFailure())
        return;
    for (std::size_t k = 0; k < picture::kinds().size(); ++k) {
        SCOPED_TRACE(picture::kinds()[k].name);
        const Panel& panel = d.drawn.panels[k];
        expect_panel(panel, expected_panel(d.record[k]));
        EXPECT_EQ(panel.who, blocks(c.seen[k]));
        std::vector<int> counts(picture::category_count, 0);
        for (const Category category : picture::all_categories)
            if (c.category[k] == picture::name_of(category))
                counts[picture::index_of(category)] = runs;
        EXPECT_EQ(panel.counts, counts) << "all its runs are " << c.category[k];
        // Its processes write by turns, so that the kernel stamps their writes
        // in their order: each run on a packet socket, where it stamps them,
        // keeps its times, and no other run has any.
        const bool stamped = picture::kinds()[k].output == harness::Output::packet_socket;
        for (const auto& run : d.record[k].runs)
            EXPECT_EQ(run.timed, stamped) << "run " << run.number << (stamped ? " has no times" : " has times");
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, SplitPictureOfAFixedOrder,
    testing::Values(
        FixedOrder{"ThreeBlocksAreMixedAndTheParentBegan", "P26 C52 P26", std::vector<std::string>(6, "P26 C52 P26"),
                   std::vector<std::string>(6, "mixed, the parent began")},
        FixedOrder{"TheChildMayBeginAMixedRun", "C10 P52 C42", std::vector<std::string>(6, "C10 P52 C42"),
                   std::vector<std::string>(6, "mixed, the child began")},
        FixedOrder{"ChildsBlockFirst", "C52 P52", std::vector<std::string>(6, "C52 P52"),
                   std::vector<std::string>(6, "two blocks, the child's first")},
        FixedOrder{"EachKindInItsOwnPanel",
                   "by-output",
                   {"P10 C52 P42", "P52 C52", "C52 P52", "P20 C10 P20 C42 P12", "C26 P52 C26", "P30 C52 P22"},
                   {"mixed, the parent began", "two blocks, the parent's first", "two blocks, the child's first",
                    "mixed, the parent began", "mixed, the child began", "mixed, the parent began"}}),
    [](const auto& test) { return test.param.name; });

// A batch in which no run mixed: every mixed count is 0, no strip is grey,
// and the rest of the pictures are there as always, the rule with them.
TEST(SplitPicture, SaysSoWhereAPartHasNothingToShow)
{
    Drawing d;
    draw(d, 1, SPLIT_PICTURE_STAND_IN, {"STAND_IN_ORDER=P52 C52"});
    if (HasFatalFailure())
        return;
    for (const auto& panel : d.drawn.panels)
        EXPECT_EQ(panel.counts, (std::vector<int>{1, 0, 0, 0})) << panel.kind;
    ASSERT_FALSE(d.drawn.columns.empty());
    for (const auto& column : d.drawn.columns)
        for (const auto& strip : column.strips)
            EXPECT_FALSE(strip.mixed) << column.title;
    EXPECT_THAT(lowered_and_flat(d.drawn.words), HasSubstr(lowered_and_flat(picture::mixing_rule)));
}

// The buffering each panel names is what the program really did there: strace
// sees every write fork-demo's processes make while split-picture runs them.
TEST(SplitPicture, EachKindOfOutputIsBufferedAsItsPanelSays)
{
    Scratch scratch;
    const std::string trace = scratch.path + "/trace";
    harness::Invocation invocation{
        Output::pipe, {"--runs", "1", "--output", scratch.path + "/picture.svg"}, {harness::without_leak_checking()}};
    invocation.program = SPLIT_PICTURE_BINARY;
    invocation.wrapper = {"strace", "-f", "-qq", "-y", "-e", "trace=write", "-e", "signal=none", "-o", trace};
    invocation.deadline = std::chrono::seconds(30);
    const auto tool = harness::run(invocation);
    ASSERT_EQ(tool.fault, "");
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;

    // "PID write(1</dev/pts/3>, ..." for every write to descriptor 1.  A
    // write that a signal stopped under strace is run again by the kernel, and
    // is still one write of the program.
    std::map<std::string, std::pair<int, std::string>> writes;  // by pid: how many, and to what
    std::istringstream lines(slurp(trace));
    std::map<std::string, bool> in_write_to_1;  // by pid: its last write was to descriptor 1
    for (std::string line; std::getline(lines, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        const auto call = line.find(" write(");
        if (call != std::string::npos && line.compare(call, 9, " write(1<") == 0) {
            ++writes[pid].first;
            writes[pid].second = line.substr(call + 9, line.find('>', call) - call - 9);
            in_write_to_1[pid] = true;
        } else if (call != std::string::npos) {
            in_write_to_1[pid] = false;
        }
        if (line.find("write") != std::string::npos && line.find("= ? ERESTART") != std::string::npos &&
            in_write_to_1[pid])
            --writes[pid].first;
    }
    // What descriptor 1 is, as strace names it, on each kind of output.
    const std::map<Output, std::string> to = {{Output::terminal, "/dev/pts/"},
                                              {Output::pipe, "pipe:["},
                                              {Output::file, "/fork-demo-out."},
                                              {Output::packet_socket, "socket:["}};
    const auto record = picture::read_record(slurp(scratch.path + "/picture.runs"), "picture.runs");
    for (const auto& series : record) {
        SCOPED_TRACE(series.kind->name);
        ASSERT_EQ(series.runs.size(), 1U);
        const int expected = series.kind->one_write ? 1 : picture::lines_per_process;
        for (const auto id : {series.runs[0].parent, series.runs[0].child}) {
            const std::string pid = std::to_string(id);
            EXPECT_EQ(writes[pid].first, expected) << "writes by pid " << pid;
            EXPECT_NE(writes[pid].second.find(to.at(series.kind->output)), std::string::npos)
                << "pid " << pid << " wrote to " << writes[pid].second;
        }
    }
}

}  // namespace

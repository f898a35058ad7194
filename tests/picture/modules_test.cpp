// SPDX-License-Identifier: MIT
// split-picture's modules, each against the promise its header makes: which
// category an order of lines is, whose each byte of two processes'
// interleaved output is, how a batch's load is told, how a number is written
// in the picture whatever the locale, how text is broken into lines, which
// mixed orders a panel draws, and which captured runs tell times.
#include "support.h"

#include "capture.h"
#include "categories.h"
#include "conditions.h"
#include "fork_demo_lines.h"
#include "interleaving.h"
#include "layout.h"
#include "svg.h"
#include "tally.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using picture::Category;
using picture_tests::blocks;
using testing::Each;
using testing::ElementsAre;
using testing::SizeIs;

TEST(SplitPictureCategories, AnOrderIsTheCategoryOfItsSwitchesAndItsFirstLine)
{
    struct Case {
        const char* order;
        int switches;
        Category category;
    };
    for (const auto& c :
         {Case{"P52 C52", 1, Category::parent_first}, Case{"C52 P52", 1, Category::child_first},
          Case{"P26 C52 P26", 2, Category::mixed_parent_began}, Case{"C1 P52 C51", 2, Category::mixed_child_began},
          Case{"P1 C1 P51 C51", 3, Category::mixed_parent_began}}) {
        EXPECT_EQ(picture::switches(blocks(c.order)), c.switches) << c.order;
        EXPECT_EQ(picture::category_of(blocks(c.order)), c.category) << c.order;
    }
    for (const Category c : picture::all_categories)
        EXPECT_EQ(picture::is_mixed(c), std::string(picture::name_of(c)).rfind("mixed, ", 0) == 0);
}

// A line's id is the number in its leading "pid N: ", as fork-demo writes
// it: digits without a leading 0; any other line has none (-1).
TEST(SplitPictureCapture, ReadsALinesIdFromItsLeadingPidAndNoOtherLinesOne)
{
    const std::vector<std::pair<std::string, pid_t>> cases{{"pid 12: fork returned 0", 12},
                                                           {"pid 1: x", 1},
                                                           {"pid 9: x", 9},
                                                           {"pid 2147483647: x", 2147483647},
                                                           {"pid 0: x", -1},
                                                           {"pid 012: x", -1},
                                                           {"pid : x", -1},
                                                           {"pid 12 x", -1},
                                                           {"pid 12:x", -1},
                                                           {"pid 12", -1},
                                                           {"pid", -1},
                                                           {"", -1},
                                                           {"Pid 12: x", -1},
                                                           {" pid 12: x", -1},
                                                           {"pid -12: x", -1}};
    for (const auto& [line, pid] : cases)
        EXPECT_EQ(picture::pid_of(line), pid) << "'" << line << "'";
}

// Whose each byte is: a split of the output into the two texts, each in its
// order, with the fewest switches; none where there is no such split.  In
// `whose`, each byte's text: 1 for the first, 2 for the second.
TEST(SplitPictureInterleaving, SplitsTheOutputIntoTheTwoTextsWithTheFewestSwitchesOrNone)
{
    struct Case {
        const char* out;
        const char* first;
        const char* second;
        const char* whose;  // "" for no split
    };
    for (const auto& c : {
             Case{"ab\ncd\n", "ab\n", "cd\n", "111222"},
             Case{"cd\nab\n", "ab\n", "cd\n", "222111"},
             Case{"acbd", "ab", "cd", "1212"},
             Case{"aab", "ab", "a", "211"},  // "121" switches twice
             Case{"xab", "ab", "x", "211"},
             Case{"abx", "ab", "y", ""},   // a byte of neither
             Case{"ba", "ab", "", ""},     // out of its order
             Case{"ab", "ab", "c", ""},    // too short
             Case{"abcd", "ab", "c", ""},  // too long
             Case{"", "", "", ""},
         }) {
        SCOPED_TRACE(std::string("\"") + c.out + "\" from \"" + c.first + "\" and \"" + c.second + "\"");
        std::string whose;
        for (const bool of_first : picture::split_between(c.out, c.first, c.second))
            whose += of_first ? '1' : '2';
        EXPECT_EQ(whose, c.whose);
    }
}

// A batch's load average: the one it began at, and the one it ended at
// where that is another.
TEST(SplitPictureConditions, GivesTheLoadItBeganAtAndWhereItMovedTheLoadItEndedAt)
{
    picture::Conditions conditions;
    conditions.load_began = "5.4";
    conditions.load_ended = "5.4";
    EXPECT_EQ(conditions.load(), "load average 5.4");
    conditions.load_ended = "5.9";
    EXPECT_EQ(conditions.load(), "load average 5.4 to 5.9");
}

TEST(SplitPictureSvg, WritesNumbersWithAPointWhateverTheLocale)
{
    // A locale whose decimal mark is a comma, made here from Debian's
    // sources of it (the locales package), so that no machine need have it.
    const picture_tests::Scratch scratch;
    const std::string localedef = harness::find_on_path("localedef");
    ASSERT_NE(localedef, "") << "no localedef, which comes with the Debian package libc-bin";
    harness::Invocation made{harness::Output::pipe};
    made.wrapper = {localedef, "-i", "de_DE", "-f", "UTF-8"};
    made.program = scratch.path + "/de_DE.utf8";
    // localedef takes a second, and many more on a loaded machine: not a
    // run of fork-demo, whose deadline is the default.
    made.deadline = std::chrono::seconds(20);
    const auto run = harness::run(made);
    ASSERT_EQ(harness::describe_status(run.processes.at(0).status), "exit 0") << run.out << run.err;
    ASSERT_EQ(setenv("LOCPATH", scratch.path.c_str(), 1), 0);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_EQ(picture::number(7.3), "7.3");
    EXPECT_EQ(picture::number(104), "104");
    EXPECT_EQ(picture::number(-0.5), "-0.5");
    EXPECT_EQ(picture::number(0.004), "0");
    EXPECT_EQ(picture::number(-0.004), "0");
    EXPECT_EQ(picture::number(12.345), "12.35");
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    EXPECT_EQ(picture::escaped("a < b & c > d"), "a &lt; b &amp; c &gt; d");
}

TEST(SplitPictureLayout, BreaksTextAtBlanksIntoLinesOfAtMostTheWidthGiven)
{
    const std::string text = "the lines switch between the processes more than once, the parent's first";
    const auto lines = picture::wrapped(text, 30);
    EXPECT_THAT(lines, Each(testing::ResultOf([](const std::string& l) { return l.size() <= 30; }, true)));
    std::string joined;
    for (const auto& line : lines)
        joined += (joined.empty() ? "" : " ") + line;
    EXPECT_EQ(joined, text);
    // A character of several bytes counts once.
    EXPECT_THAT(picture::wrapped("µµµ µµµ", 7), ElementsAre("µµµ µµµ"));
}

TEST(SplitPictureTally, APanelDrawsTheFewestTheMedianAndTheMostSwitchesOfBothMixedCategories)
{
    picture::Series series;
    int number = 0;
    for (const char* order :
         {"P26 C52 P26", "C1 P52 C51", "P1 C1 P51 C51", "P26 C52 P26", "P52 C52", "P1 C1 P1 C1 P50 C50"}) {
        picture::Captured run;
        run.number = ++number;
        run.who = blocks(order);
        series.runs.push_back(run);
    }
    const picture::Tally t = picture::tally(series);
    EXPECT_EQ(t.count, (std::array<int, picture::category_count>{1, 0, 4, 1}));
    const auto drawn = picture::mixed_drawn(t);
    ASSERT_THAT(drawn, SizeIs(3));
    EXPECT_EQ(drawn[0].group->who, blocks("P26 C52 P26"));  // 2 switches, the first run of the two with 2
    EXPECT_EQ(drawn[0].group->count, 2);
    EXPECT_STREQ(drawn[0].of_range, ", the fewest");
    EXPECT_EQ(drawn[1].group->who, blocks("C1 P52 C51"));
    EXPECT_EQ(drawn[1].category, Category::mixed_child_began);
    EXPECT_STREQ(drawn[1].of_range, ", the median");
    EXPECT_EQ(drawn[2].group->who, blocks("P1 C1 P1 C1 P50 C50"));
    EXPECT_STREQ(drawn[2].of_range, ", the most");
    EXPECT_EQ(picture::mixed_not_drawn(t), 1);
}

// Of 3 to 6 mixed orders, each with its own count of switches, the median
// drawn is the middle one, and of an even number the lower of the two.
TEST(SplitPictureTally, TheMedianOfAnEvenNumberOfMixedOrdersIsTheLowerMiddleOne)
{
    // 2 to 7 switches, in that order.
    const std::vector<const char*> by_switches = {
        "P1 C52 P51",          "P1 C1 P51 C51",          "P1 C1 P1 C51 P50",
        "P1 C1 P1 C1 P50 C50", "P1 C1 P1 C1 P1 C50 P49", "P1 C1 P1 C1 P1 C1 P49 C50"};
    for (const auto& [mixed, median] :
         std::vector<std::pair<std::size_t, std::size_t>>{{3, 1}, {4, 1}, {5, 2}, {6, 2}}) {
        picture::Series series;
        for (std::size_t i = 0; i < mixed; ++i) {
            picture::Captured run;
            run.number = static_cast<int>(i) + 1;
            run.who = blocks(by_switches[i]);
            series.runs.push_back(run);
        }
        const picture::Tally t = picture::tally(series);  // which the drawn groups point into
        const auto drawn = picture::mixed_drawn(t);
        ASSERT_THAT(drawn, SizeIs(3)) << mixed << " mixed orders";
        EXPECT_EQ(drawn[1].group->who, blocks(by_switches[median])) << "of " << mixed << " mixed orders";
    }
}

// The row a kind's line of the table draws: its most switched mixed run,
// else its most common order, on a tie the earlier category's.
TEST(SplitPictureTally, AKindsLineDrawsItsMostSwitchedRunElseItsMostCommonOrder)
{
    struct Case {
        std::vector<const char*> orders;
        const char* drawn;
    };
    for (const auto& c : std::vector<Case>{{{"P52 C52", "P26 C52 P26", "P1 C1 P1 C1 P50 C50"}, "P1 C1 P1 C1 P50 C50"},
                                           {{"P52 C52", "C52 P52", "C52 P52"}, "C52 P52"},
                                           {{"C52 P52", "P52 C52"}, "P52 C52"}}) {
        picture::Series series;
        for (const char* order : c.orders) {
            picture::Captured run;
            run.number = static_cast<int>(series.runs.size()) + 1;
            run.who = blocks(order);
            series.runs.push_back(run);
        }
        const picture::Tally t = picture::tally(series);
        ASSERT_NE(picture::example_of(t), nullptr);
        EXPECT_EQ(picture::example_of(t)->who, blocks(c.drawn)) << c.orders.size() << " runs";
    }
    EXPECT_EQ(picture::example_of(picture::tally(picture::Series{})), nullptr);
}

// A window is from a process's first write to its last; two overlap when
// each begins before the other ends, and never when one ends as the other
// begins.
TEST(SplitPictureTally, WindowsOverlapWhenEachBeginsBeforeTheOtherEnds)
{
    picture::Captured run;
    run.who = blocks("P2 C2 P1");
    for (const long long nanos : {0, 10, 20, 30, 40})
        run.lines.push_back({false, nanos, ""});
    EXPECT_EQ(picture::window_of(run, true).first, 0);
    EXPECT_EQ(picture::window_of(run, true).last, 40);
    EXPECT_EQ(picture::window_of(run, false).first, 20);
    EXPECT_EQ(picture::window_of(run, false).last, 30);
    EXPECT_TRUE(picture::overlap({0, 40}, {20, 30}));
    EXPECT_TRUE(picture::overlap({20, 30}, {0, 40}));
    EXPECT_TRUE(picture::overlap({-5, 10}, {0, 40}));
    EXPECT_FALSE(picture::overlap({0, 10}, {10, 20}));
    EXPECT_FALSE(picture::overlap({10, 20}, {0, 10}));
    EXPECT_FALSE(picture::overlap({30, 40}, {0, 20}));
}

// A run made by hand as the harness collects one from a stamped socket, a
// packet for each line, in the order `order` gives ("P51 C1 P1 C51"), each
// stamped 100 ns after the one before but where `stamps` says otherwise.
harness::Run stamped_run(const std::string& order, const std::map<std::size_t, long long>& stamps)
{
    constexpr pid_t parent_pid = 4100;
    constexpr pid_t child_pid = 4101;
    const auto parent = fork_demo_lines::parent(parent_pid, child_pid);
    const auto child = fork_demo_lines::child(child_pid);
    harness::Run run;
    run.pid = parent_pid;
    run.processes = {{child_pid, 0}, {parent_pid, 0}};
    std::size_t next[2] = {0, 0};
    const std::string who = blocks(order);
    for (std::size_t i = 0; i < who.size(); ++i) {
        const bool by_parent = who[i] == 'P';
        const std::string line = (by_parent ? parent : child).at(next[by_parent ? 0 : 1]++) + "\n";
        const auto stamp = stamps.count(i) != 0 ? stamps.at(i) : 1000000 + 100 * static_cast<long long>(i);
        run.packets.push_back({by_parent ? parent_pid : child_pid, std::chrono::nanoseconds(stamp), line});
        run.out += line;
    }
    return run;
}

struct StampCase {
    const char* name;
    const char* order;
    std::map<std::size_t, long long> stamps;  // of the lines, counted in the order they came, where not 100 ns apart
    bool timed;
};

void PrintTo(const StampCase& c, std::ostream* out) { *out << c.name; }

class SplitPictureStampedCapture : public testing::TestWithParam<StampCase> {};

// A run tells times only where its stamps tell the order its lines came in:
// none earlier than the one before it (a clock set back during the run
// stamps later writes earlier), and each later than the other process's
// write before it (a clock too coarse to tell two writers apart gives both
// one stamp).  Then, in every run that tells times, the lines mixed exactly
// when the two windows overlap.
TEST_P(SplitPictureStampedCapture, TellsTimesOnlyWhereTheStampsTellTheOrder)
{
    const auto& c = GetParam();
    std::string why;
    const auto captured = picture::capture(stamped_run(c.order, c.stamps), picture::Timing::kernel_stamps, 1, why);
    ASSERT_EQ(why, "");
    ASSERT_EQ(captured.who, blocks(c.order));
    EXPECT_EQ(captured.timed, c.timed);
    if (captured.timed) {
        EXPECT_EQ(picture::is_mixed(picture::category_of(captured.who)),
                  picture::overlap(picture::window_of(captured, true), picture::window_of(captured, false)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MadeRuns, SplitPictureStampedCapture,
    testing::Values(StampCase{"InTheOrderQueued", "P51 C1 P1 C51", {}, true},
                    StampCase{"OneWritersNeighboursSharingAStamp", "P51 C1 P1 C51", {{1, 1000000}}, true},
                    StampCase{"TwoBlocksWithAStampSetBack", "P52 C52", {{52, 1000}}, false},
                    StampCase{"ALaterLineStampedEarlier", "P51 C1 P1 C51", {{53, 1005000}}, false},
                    StampCase{"TwoWritersNeighboursSharingAStamp", "P51 C1 P1 C51", {{52, 1005100}}, false}),
    [](const auto& test) { return test.param.name; });

}  // namespace

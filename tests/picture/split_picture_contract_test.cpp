// SPDX-License-Identifier: MIT
// split-picture's contract, as its main.cpp states it, clause by clause: its
// options and their mistakes, each error on the stream it belongs to with its
// status, progress only on a terminal, the table and a write error on it,
// --count, the zone of its time and the load it gives.  The files it writes are
// split_picture_files_test.cpp's, the cores it may use
// split_picture_cpus_test.cpp's.
#include "support.h"

#include "categories.h"
#include "kinds.h"
#include "options.h"
#include "record.h"
#include "running.h"

#include <pthread.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace picture_tests;
using harness::Output;
using testing::AllOf;
using testing::HasSubstr;
using testing::StartsWith;

// Written out here and not taken from picture::usage, so the help test, which wants the help to
// start with it, fails when that first line changes.
const char* const usage_line = "usage: split-picture [--runs N] [--output FILE.svg] [--binary PATH]";

struct BadUse {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* status;
    std::string says;  // all it says on standard error, but the usage that follows a mistake
};

// GoogleTest finds this by the argument's type when it prints a parameter. Without it a failing
// case would be shown as the raw bytes of the struct.
void PrintTo(const BadUse& c, std::ostream* out) { *out << c.name; }

// An empty fixture: it gives the tests GetParam and ties them to the list of cases instantiated
// under its name.
class SplitPictureBadUse : public testing::TestWithParam<BadUse> {};

// A mistake in the command line: its one line and the usage, status 2; a
// machine without what it needs: its one line, status 1.  Nothing on
// standard output, no run.
TEST_P(SplitPictureBadUse, IsToldOnStandardErrorWithItsStatusBeforeAnyRun)
{
    const auto& c = GetParam();
    Scratch scratch;
    auto environment = c.environment;
    environment.push_back("STAND_IN_MARK=" + scratch.path + "/ran");
    const auto tool = run_tool(c.arguments, environment);
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), c.status);
    EXPECT_EQ(tool.out, "");
    if (std::string(c.status) == "exit 2")
        EXPECT_EQ(tool.err, "split-picture: " + c.says + "\n" + picture::usage);
    else
        EXPECT_EQ(tool.err, "split-picture: " + c.says + "\n");
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/ran")) << "it ran a program before it refused";
}

// The beginning that the refusals of a bad --runs value share; each case adds the value as it was
// typed, as in ", not '3x'". A --runs with no value at all is told in other words.
std::string runs_refused() { return "--runs takes a whole number from 1 to " + std::to_string(picture::most_runs); }

INSTANTIATE_TEST_SUITE_P(
    WhenUsedWrongly, SplitPictureBadUse,
    testing::Values(
        BadUse{"UnknownOption", {"--colour"}, {}, "exit 2", "unknown option '--colour'"},
        BadUse{"UnknownShortOption", {"-x"}, {}, "exit 2", "unknown option '-x'"},
        BadUse{"AnOperand", {"picture.svg"}, {}, "exit 2", "it takes no operands, not 'picture.svg'"},
        BadUse{"RunsNotANumber", {"--runs", "many"}, {}, "exit 2", runs_refused() + ", not 'many'"},
        BadUse{"RunsWithABlankAndASign", {"--runs", " +3"}, {}, "exit 2", runs_refused() + ", not ' +3'"},
        BadUse{"RunsWithMoreAfterTheNumber", {"--runs", "3x"}, {}, "exit 2", runs_refused() + ", not '3x'"},
        BadUse{"RunsNegative", {"--runs=-3"}, {}, "exit 2", runs_refused() + ", not '-3'"},
        BadUse{"RunsZero", {"--runs", "0"}, {}, "exit 2", runs_refused() + ", not '0'"},
        BadUse{"RunsAboveTheMost",
               {"--runs", std::to_string(picture::most_runs + 1)},
               {},
               "exit 2",
               runs_refused() + ", not '" + std::to_string(picture::most_runs + 1) + "'"},
        BadUse{"RunsOfZerosAlone", {"--runs", "0000"}, {}, "exit 2", runs_refused() + ", not '0000'"},
        BadUse{"RunsTooLongForAnyInteger",
               {"--runs", "0" + std::string(20, '9')},
               {},
               "exit 2",
               runs_refused() + ", not '0" + std::string(20, '9') + "'"},
        BadUse{"RunsWithoutValue", {"--runs"}, {}, "exit 2", "--runs needs a value"},
        BadUse{"NotAnSvg",
               {"--output", "picture.png"},
               {},
               "exit 2",
               "--output must name an .svg file, not 'picture.png'"},
        BadUse{"NoNameBeforeSvg", {"--output", ".svg"}, {}, "exit 2", "--output must name an .svg file, not '.svg'"},
        BadUse{"CountOfNoKind",
               {"--count", "tty"},
               {},
               "exit 2",
               "--count takes a kind of output, one of " + picture::kind_names() + ", not 'tty'"},
        BadUse{"CountWithAnOutput",
               {"--count", "pipe", "--output", "x.svg"},
               {},
               "exit 2",
               "--count draws nothing, so it takes no --output"},
        BadUse{"FromWithRuns",
               {"--from", "x.runs", "--runs", "3"},
               {},
               "exit 2",
               "--from runs nothing, so it takes no --runs"},
        BadUse{"FromWithCount",
               {"--from", "x.runs", "--count", "pipe"},
               {},
               "exit 2",
               "--from runs nothing, so it takes no --count"},
        BadUse{"FromWithABinary",
               {"--binary", SPLIT_PICTURE_STAND_IN, "--from", "x.runs"},
               {},
               "exit 2",
               "--from runs nothing, so it takes no --binary"},
        BadUse{"NoBinary",
               {"--binary", "/nonexistent/fork-demo"},
               {},
               "exit 1",
               "no fork-demo to run at /nonexistent/fork-demo (No such file or directory); build it first: "
               "cmake --build --preset program"},
        BadUse{"NoStdbuf",
               {"--binary", SPLIT_PICTURE_STAND_IN},
               {"PATH=/nonexistent"},
               "exit 1",
               "stdbuf is not installed; it comes with the Debian package coreutils"}),
    [](const auto& test) { return test.param.name; });

// --help prints the help, and does nothing else: no run, no file.
TEST(SplitPicture, HelpsOnStandardOutputAndTheReadmeGivesItsMostRuns)
{
    Scratch scratch;
    const auto help =
        run_tool({"--help", "--binary", SPLIT_PICTURE_STAND_IN}, {}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(help), "exit 0");
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out, picture::help_text());
    EXPECT_THAT(scratch.listing(), testing::IsEmpty());
    EXPECT_THAT(help.out, AllOf(StartsWith(usage_line), HasSubstr("at most " + std::to_string(picture::most_runs)),
                                HasSubstr("default " + std::to_string(picture::default_runs))));
    // Each kind of output a line, its buffering in one column for all, two
    // blanks at least after its name.
    std::set<std::size_t> columns;
    for (const auto& kind : picture::kinds()) {
        const std::string name = std::string("\n  ") + kind.name + "  ";
        const auto at = help.out.find(name);
        ASSERT_NE(at, std::string::npos) << "the help does not name " << kind.name << " in a line of its own";
        columns.insert(help.out.find_first_not_of(' ', at + name.size()) - at);
    }
    EXPECT_EQ(columns.size(), 1U) << "the kinds' buffering is not in one column:\n" << help.out;
    std::string readme = slurp(FORK_DEMO_SOURCE_DIR "/README.md");
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    EXPECT_THAT(readme, HasSubstr("`--runs N` sets another number of runs (at most " +
                                  std::to_string(picture::most_runs) + ")"));
    // At the most it takes, at a number with zeros before it however many,
    // and at numbers of every digit, it goes on to look at its output folder.
    const std::string most = std::to_string(picture::most_runs);
    for (const std::string& runs :
         {most, std::string(20, '0') + most, std::string(20, '0') + "1", std::string("2345"), std::string("6789")}) {
        const auto taken = run_tool({"--runs", runs, "--output", "/nonexistent/p.svg"});
        EXPECT_EQ(status_of(taken) + ", " + taken.err,
                  "exit 1, split-picture: cannot write /nonexistent/p.svg: No such file or directory\n")
            << runs;
    }
}

// Every write to /dev/full fails with ENOSPC, whose text is the end of the expected message. The
// picture itself goes to the scratch folder, so standard output, with the table, is what meets the
// error.
TEST(SplitPicture, ReportsAWriteErrorOnItsTableWithStatus1)
{
    Scratch scratch;
    const auto tool = run_tool({"--runs", "1", "--output", scratch.path + "/p.svg", "--binary", SPLIT_PICTURE_STAND_IN},
                               {}, Output::dev_full);
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: write error: No space left on device\n");
}

// Its two ways of running a batch: drawing the pictures, and --count.
struct ProgressCase {
    const char* name;
    // Chooses the command line in batch_of_three and, where no progress is expected, the words
    // that standard output must start with.
    bool counting;
    const char* shown;  // how its progress tells what it runs, after "run N of 3 "
};

void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class SplitPictureProgress : public testing::TestWithParam<ProgressCase> {};

// The number of runs is fixed at three because the progress test looks for "run 1 of 3" and "run 3
// of 3". The two commands differ in more than --count: counting takes no --output, so only drawing
// is given one.
std::vector<std::string> batch_of_three(const ProgressCase& c, const Scratch& scratch)
{
    if (c.counting)
        return {"--count", "pipe", "--runs", "3", "--binary", SPLIT_PICTURE_STAND_IN};
    return {"--runs", "3", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN};
}

TEST_P(SplitPictureProgress, ShowsOnATerminalHowFarItHasComeAndHowLongIsLeft)
{
    // The function handed to run_tool returns nullptr on success, or the name of the call that
    // failed. Once descriptor 2 is a copy of 1, both streams arrive in tool.out, which is why the
    // messages below print that and not tool.err.
    Scratch scratch;
    // Its progress goes to standard error; here that is the terminal too.
    const auto tool = run_tool(batch_of_three(GetParam(), scratch), {}, Output::terminal,
                               [] { return dup2(1, 2) == 2 ? nullptr : "dup2"; });
    ASSERT_EQ(tool.fault, "");
    ASSERT_EQ(status_of(tool), "exit 0") << tool.out;
    // For the counted case the first text sought is "run 1 of 3 on a pipe, about ". The first and
    // the last run are looked for, as substrings, because the results share the terminal with the
    // progress.
    for (const char* run : {"run 1 of 3 ", "run 3 of 3 "})
        EXPECT_THAT(tool.out, HasSubstr(run + std::string(GetParam().shown) + ", about "));
    EXPECT_THAT(tool.out, HasSubstr(" s left"));
}

// With standard output a terminal and standard error not one, it shows no
// progress on either.
TEST_P(SplitPictureProgress, ShowsNoneWhenStandardErrorIsNoTerminal)
{
    Scratch scratch;
    const auto tool = run_tool(batch_of_three(GetParam(), scratch), {}, Output::terminal);
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_EQ(tool.err, "");
    // Starting with the results rules out progress printed ahead of them, and the absence of
    // "left" rules it out further on.
    EXPECT_THAT(tool.out,
                AllOf(StartsWith(GetParam().counting ? "pipe: 3 runs" : "output "), testing::Not(HasSubstr("left"))));
}

INSTANTIATE_TEST_SUITE_P(OfABatch, SplitPictureProgress,
                         testing::Values(ProgressCase{"Drawn", false, "on each kind of output"},
                                         ProgressCase{"Counted", true, "on a pipe"}),
                         [](const auto& test) { return std::string(test.param.name); });

// One kind with the exact text that --count must print for it. The kind is both the option's value
// and the source of the test's name; runs may be left out of a case and is then 3.
struct Counted {
    const char* kind;
    std::string printed;  // with STAND_IN_ORDER=by-output
    int runs = 3;
};

void PrintTo(const Counted& c, std::ostream* out) { *out << c.kind; }

class SplitPictureCount : public testing::TestWithParam<Counted> {};

// --count KIND runs that kind alone and prints its counts in the pictures'
// words, draws nothing and writes no file.
TEST_P(SplitPictureCount, PrintsEachCategorysCountAndWritesNoFile)
{
    const auto& c = GetParam();
    Scratch scratch;
    // The tool is started in the scratch folder, so that the listing checked below would show a
    // file written under a relative name.
    const auto tool =
        run_tool({"--count", c.kind, "--runs", std::to_string(c.runs), "--binary", SPLIT_PICTURE_STAND_IN},
                 {"STAND_IN_ORDER=by-output"}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 0");
    EXPECT_EQ(tool.err, "");
    EXPECT_EQ(tool.out, c.printed);
    EXPECT_THAT(scratch.listing(), testing::IsEmpty());
}

// A head line, then each category by its name, in their order.
std::string counts(const char* kind, std::array<int, picture::category_count> of_each, const char* runs = "3 runs")
{
    // The array is read through index_of, so its figures stand in the order of the categories'
    // indexes. The number of runs comes as ready text because it has a singular: counts("pipe",
    // {1, 0, 0, 0}, "1 run") begins with "pipe: 1 run", then gives one line for each category,
    // those with 0 too.
    std::string text = std::string(kind) + ": " + runs + "\n";
    for (const picture::Category c : picture::all_categories)
        text += std::string(picture::name_of(c)) + ": " + std::to_string(of_each[picture::index_of(c)]) + "\n";
    return text;
}

INSTANTIATE_TEST_SUITE_P(EachKind, SplitPictureCount,
                         testing::Values(Counted{"terminal", counts("terminal", {0, 0, 3, 0})},
                                         Counted{"pipe", counts("pipe", {3, 0, 0, 0})},
                                         Counted{"file", counts("file", {0, 3, 0, 0})},
                                         Counted{"pipe-stdbuf-oL", counts("pipe-stdbuf-oL", {0, 0, 3, 0})},
                                         Counted{"socket", counts("socket", {0, 0, 0, 3})},
                                         Counted{"socket-stdbuf-oL", counts("socket-stdbuf-oL", {0, 0, 3, 0})},
                                         Counted{"pipe", counts("pipe", {1, 0, 0, 0}, "1 run"), 1}),
                         [](const auto& test) {
                             // GoogleTest does not accept a hyphen in a test's name, so only
                             // letters and digits are kept: "pipe-stdbuf-oL" becomes
                             // "pipestdbufoL".
                             std::string name;
                             // The cast is needed because std::isalnum is undefined for a negative
                             // value other than EOF, which a plain char may hold.
                             for (const char* c = test.param.kind; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0)
                                     name += *c;
                             // The kind "pipe" is in the list twice, with 3 runs and with 1. The
                             // suffix makes the second "pipeOfOneRun"; two equal names in one
                             // suite would be refused.
                             return test.param.runs == 1 ? name + "OfOneRun" : name;
                         });

TEST(SplitPicture, CountsTheRunsOfAMixedRunThatTheChildBegan)
{
    // The child comes both before and after the parent here, and its 10 and 42 add up to the
    // parent's 52. Both runs are therefore mixed and begun by the child, which gives the 2. The
    // newlines around the expected text hold it to a whole line, so 20 would not pass for 2.
    const auto tool = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                               {"STAND_IN_ORDER=C10 P52 C42"});
    EXPECT_EQ(status_of(tool), "exit 0");
    EXPECT_THAT(tool.out, HasSubstr("\nmixed, the child began: 2\n"));
}

// Runs with a line cut in two are counted too, and only where there are any.
TEST(SplitPicture, CountsTheRunsWithALineCutInTwo)
{
    // The parent begins this order, so the last category stays at 0. Matching the end of the
    // output holds that the line on cut runs comes right after the categories and that nothing
    // follows it.
    const auto cut = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                              {"STAND_IN_ORDER=P26 C52 P26", "STAND_IN_CUT=1"});
    EXPECT_EQ(status_of(cut), "exit 0") << cut.err;
    EXPECT_THAT(cut.out, testing::EndsWith("\nmixed, the child began: 0\nruns with a line cut in two: 2\n"));
    // The same order without STAND_IN_CUT, so the only difference between the two batches is the
    // cut. With none, the line must be left out, not printed with a 0.
    const auto whole = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                                {"STAND_IN_ORDER=P26 C52 P26"});
    EXPECT_EQ(status_of(whole), "exit 0") << whole.err;
    EXPECT_THAT(whole.out, testing::Not(HasSubstr("cut")));
}

// Built with gmtime_r, so the zone of the test process has no effect. The text is 20 characters
// long for a year of four digits, which the buffer holds with room to spare.
std::string minute_in_utc(std::time_t when)
{
    std::tm utc{};
    char text[40];
    gmtime_r(&when, &utc);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc);
    return text;
}

// Its time is UTC, and says so, whatever zone the user is in.
TEST(SplitPicture, DatesTheBatchInUtcAndSaysSo)
{
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    // The clock is read before and after the tool runs, so the time that it writes must fall in
    // between, however long it takes. The zone it is given is 14 hours ahead of UTC, so a local
    // time would match none of the minutes accepted below.
    const std::time_t before = std::time(nullptr);
    const auto tool =
        run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN}, {"TZ=Pacific/Kiritimati"});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    std::vector<std::string> minutes;
    // Rounding down to the minute keeps a batch that crosses into the next one from being missed.
    // With before 179 and after 181, t starts at 179 - 59 = 120 and takes 120 and 180, so both
    // minutes are accepted; starting at 179 it would go on to 239 and miss the second.
    for (std::time_t t = before - before % 60; t <= after; t += 60)
        minutes.push_back("1 runs of each, " + minute_in_utc(t) + "; ");
    const std::string words = read_picture(picture).words;
    // Any one of the minutes will do, since the test cannot tell at which moment between its two
    // readings the tool took the time.
    EXPECT_TRUE(std::any_of(minutes.begin(), minutes.end(), [&](const std::string& minute) {
        return words.find(minute) != std::string::npos;
    })) << words;
}

// A figure written with a point ("5.4", or "5.43" as /proc/loadavg writes its
// first), in hundredths.
long hundredths(std::string figure)
{
    const auto point = figure.find('.');  // none: std::out_of_range, and the test fails
    figure.erase(point, 1);
    figure.append(point + 2 - figure.size(), '0');
    return std::stol(figure);
}

long load_in_hundredths()
{
    std::ifstream file("/proc/loadavg");
    std::string first;
    file >> first;
    return hundredths(first);
}

// The load it gives, as it began and as it ended, is the kernel's, to a
// tenth: one that /proc/loadavg held while it ran, which is read over and
// over meanwhile, so that every value it took is seen.
TEST(SplitPicture, GivesTheLoadAverageThatTheKernelGaveWhileItRan)
{
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    std::set<long> held = {load_in_hundredths()};
    std::atomic<bool> ran{false};
    // Made before the harness's first run, the reader must leave SIGCHLD to
    // it, blocked, as the harness asks.
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &chld, nullptr), 0);
    std::thread reader([&] {
        while (!ran) {
            held.insert(load_in_hundredths());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        held.insert(load_in_hundredths());
    });
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN});
    ran = true;
    reader.join();
    // A split-picture that failed drew no picture, whose load is not found.
    const std::string words = read_picture(picture).words;
    const std::string head = "load average ";
    const auto at = words.find(head);
    ASSERT_NE(at, std::string::npos) << status_of(tool) << ": " << tool.err << words;
    // "5.4." or "5.4 to 5.9.": the figures, without the sentence's point.
    std::istringstream clause(words.substr(at + head.size()));
    std::string began;
    std::string to;
    std::string ended;
    clause >> began >> to >> ended;
    // To a tenth, rounded either way at a reading that ends in 5 (the C
    // library may read the kernel's figure whole, with sysinfo).
    const auto one_held = [&held](std::string word) {
        word.erase(word.find_last_not_of('.') + 1);
        return std::any_of(held.begin(), held.end(),
                           [figure = hundredths(word)](long reading) { return std::labs(figure - reading) <= 5; });
    };
    EXPECT_TRUE(one_held(began)) << words;
    // Only where the kernel's figure moved in the milliseconds the batch took.
    if (to == "to") {
        EXPECT_TRUE(one_held(ended)) << words;
    }
}

}  // namespace

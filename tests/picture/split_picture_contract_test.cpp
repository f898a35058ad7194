// SPDX-License-Identifier: MIT
// split-picture's contract, as its main.cpp states it, clause by clause: its
// options and their mistakes, each error on the stream it belongs to with its
// status, progress only on a terminal, the table and a write error on it,
// --count, the cores it may use and the zone of its time.  The files it
// writes are split_picture_files_test.cpp's.
#include "support.h"

#include "categories.h"
#include "kinds.h"
#include "options.h"
#include "record.h"
#include "running.h"

#include <sched.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <sstream>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace picture_tests;
using harness::Output;
using testing::AllOf;
using testing::EndsWith;
using testing::HasSubstr;
using testing::StartsWith;

const char* const usage_line = "usage: split-picture [--runs N] [--output FILE.svg] [--binary PATH]";

struct BadUse {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* status;
    std::string says;  // all it says on standard error, to the usage
};

void PrintTo(const BadUse& c, std::ostream* out) { *out << c.name; }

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
        EXPECT_THAT(tool.err, AllOf(StartsWith("split-picture: "), HasSubstr(c.says), EndsWith("\n")));
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/ran")) << "it ran a program before it refused";
}

std::string runs_refused() { return "--runs takes a whole number from 1 to " + std::to_string(picture::most_runs); }

INSTANTIATE_TEST_SUITE_P(
    WhenUsedWrongly, SplitPictureBadUse,
    testing::Values(BadUse{"UnknownOption", {"--colour"}, {}, "exit 2", "unknown option '--colour'"},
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
                    BadUse{"RunsWithoutValue", {"--runs"}, {}, "exit 2", "--runs needs a value"},
                    BadUse{"NotAnSvg",
                           {"--output", "picture.png"},
                           {},
                           "exit 2",
                           "--output must name an .svg file, not 'picture.png'"},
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
                    BadUse{"NoBinary", {"--binary", "/nonexistent/fork-demo"}, {}, "exit 1", "build it first"},
                    BadUse{"NoStdbuf",
                           {"--binary", SPLIT_PICTURE_STAND_IN},
                           {"PATH=/nonexistent"},
                           "exit 1",
                           "Debian package coreutils"}),
    [](const auto& test) { return test.param.name; });

TEST(SplitPicture, HelpsOnStandardOutputAndTheReadmeGivesItsMostRuns)
{
    const auto help = run_tool({"--help"});
    ASSERT_EQ(status_of(help), "exit 0");
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, AllOf(StartsWith(usage_line), HasSubstr("at most " + std::to_string(picture::most_runs)),
                                HasSubstr("default " + std::to_string(picture::default_runs))));
    for (const auto& kind : picture::kinds())
        EXPECT_THAT(help.out, HasSubstr(std::string(kind.name) + " ")) << "the help does not name a kind of output";
    std::string readme = slurp(FORK_DEMO_SOURCE_DIR "/README.md");
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    EXPECT_THAT(readme, HasSubstr("`--runs N` sets another number of runs (at most " +
                                  std::to_string(picture::most_runs) + ")"));
    // At the most it takes, it goes on to look at its output folder.
    const auto at_most = run_tool({"--runs", std::to_string(picture::most_runs), "--output", "/nonexistent/p.svg"});
    EXPECT_EQ(status_of(at_most), "exit 1");
    EXPECT_EQ(at_most.err, "split-picture: cannot write /nonexistent/p.svg: No such file or directory\n");
}

TEST(SplitPicture, ReportsAWriteErrorOnItsTableWithStatus1)
{
    Scratch scratch;
    const auto tool = run_tool({"--runs", "1", "--output", scratch.path + "/p.svg", "--binary", SPLIT_PICTURE_STAND_IN},
                               {}, Output::dev_full);
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: write error: No space left on device\n");
}

TEST(SplitPicture, ShowsOnATerminalHowFarItHasComeAndHowLongIsLeft)
{
    Scratch scratch;
    // Its progress goes to standard error; here that is the terminal too.
    const auto tool =
        run_tool({"--runs", "3", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN}, {},
                 Output::terminal, [] { return dup2(1, 2) == 2 ? nullptr : "dup2"; });
    ASSERT_EQ(tool.fault, "");
    ASSERT_EQ(status_of(tool), "exit 0") << tool.out;
    for (const char* shown : {"run 1 of 3 on each kind of output, about ", "run 3 of 3 on each kind of output, about "})
        EXPECT_THAT(tool.out, HasSubstr(shown));
    EXPECT_THAT(tool.out, HasSubstr(" s left"));
}

// With standard output a terminal and standard error not one, it shows no
// progress on either.
TEST(SplitPicture, ShowsNoProgressWhenStandardErrorIsNoTerminal)
{
    Scratch scratch;
    const auto tool =
        run_tool({"--runs", "2", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN}, {},
                 Output::terminal);
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_EQ(tool.err, "");
    EXPECT_THAT(tool.out, AllOf(StartsWith("output "), testing::Not(HasSubstr("left"))));
}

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
                             std::string name;
                             for (const char* c = test.param.kind; *c != '\0'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)) != 0)
                                     name += *c;
                             return test.param.runs == 1 ? name + "OfOneRun" : name;
                         });

TEST(SplitPicture, CountsTheRunsOfAMixedRunThatTheChildBegan)
{
    const auto tool = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                               {"STAND_IN_ORDER=C10 P52 C42"});
    EXPECT_EQ(status_of(tool), "exit 0");
    EXPECT_THAT(tool.out, HasSubstr("\nmixed, the child began: 2\n"));
}

// Runs with a line cut in two are counted too, and only where there are any.
TEST(SplitPicture, CountsTheRunsWithALineCutInTwo)
{
    const auto cut = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                              {"STAND_IN_ORDER=P26 C52 P26", "STAND_IN_CUT=1"});
    EXPECT_EQ(status_of(cut), "exit 0") << cut.err;
    EXPECT_THAT(cut.out, testing::EndsWith("\nmixed, the child began: 0\nruns with a line cut in two: 2\n"));
    const auto whole = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                                {"STAND_IN_ORDER=P26 C52 P26"});
    EXPECT_EQ(status_of(whole), "exit 0") << whole.err;
    EXPECT_THAT(whole.out, testing::Not(HasSubstr("cut")));
}

// The CPUs the test process may use, in order.
std::vector<std::size_t> cpus_of_this_process()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<std::size_t> cpus;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                cpus.push_back(cpu);
    return cpus;
}

class SplitPictureUnderAnAffinityMask : public testing::TestWithParam<int> {};

// The cores it names are those it may run on, as an affinity mask (taskset,
// a container's cpuset) allows, not all that the machine has online.
TEST_P(SplitPictureUnderAnAffinityMask, NamesTheCoresItMayUse)
{
    const int wanted = GetParam();
    const auto cpus = cpus_of_this_process();
    if (static_cast<int>(cpus.size()) < wanted)
        GTEST_SKIP() << "this process may use only " << cpus.size() << " CPUs";
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN}, {},
                               Output::pipe, [cpus, wanted]() -> const char* {
                                   cpu_set_t mask;
                                   CPU_ZERO(&mask);
                                   for (std::size_t i = 0; i < static_cast<std::size_t>(wanted); ++i)
                                       CPU_SET(cpus[i], &mask);
                                   return sched_setaffinity(0, sizeof mask, &mask) == 0 ? nullptr : "sched_setaffinity";
                               });
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_THAT(read_picture(picture).words,
                HasSubstr("; " + std::to_string(wanted) + (wanted == 1 ? " core, Linux " : " cores, Linux ")));
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoCpus, SplitPictureUnderAnAffinityMask, testing::Values(1, 2));

// "0-3,5" as {0, 1, 2, 3, 5}.
std::vector<std::size_t> cpus_in(const std::string& list)
{
    std::vector<std::size_t> cpus;
    std::istringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
        const auto dash = part.find('-');
        const std::size_t first = std::stoul(part.substr(0, dash));
        const std::size_t last = dash == std::string::npos ? first : std::stoul(part.substr(dash + 1));
        for (std::size_t cpu = first; cpu <= last; ++cpu)
            cpus.push_back(cpu);
    }
    return cpus;
}

// What each process of the stand-in's runs found it could run on: its
// Cpus_allowed_list, read by itself, by pid.
std::map<std::string, std::vector<std::size_t>> cpus_each_ran_on(const std::string& path)
{
    std::map<std::string, std::vector<std::size_t>> found;
    std::istringstream lines(slurp(path));
    for (std::string pid, list; lines >> pid >> list;)
        found[pid] = cpus_in(list);
    return found;
}

// The pinned runs ran where the record says, as each process of each run
// found for itself, the child as well as the parent: on one CPU, the first
// it may use, and on two, the first two; the others on all it may use.
TEST(SplitPicture, PinsItsRunsToTheCpusItNames)
{
    const auto cpus = cpus_of_this_process();
    ASSERT_FALSE(cpus.empty());
    Scratch scratch;
    const std::string found = scratch.path + "/cpus";
    const auto tool =
        run_tool({"--runs", "2", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN},
                 {"STAND_IN_CPUS=" + found});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const auto ran_on = cpus_each_ran_on(found);
    const auto record = picture::read_record(slurp(scratch.path + "/picture.runs"), "picture.runs");
    std::vector<std::string> pinned;
    for (const auto& series : record) {
        SCOPED_TRACE(picture::series_label(series));
        if (!series.cpus.empty())
            pinned.push_back(series.cpus);
        const auto expected = series.cpus.empty() ? cpus : cpus_in(series.cpus);
        for (const auto& run : series.runs)
            for (const pid_t pid : {run.parent, run.child}) {
                ASSERT_EQ(ran_on.count(std::to_string(pid)), 1U) << "pid " << pid << " did not say where it ran";
                EXPECT_EQ(ran_on.at(std::to_string(pid)), expected) << "pid " << pid << " of run " << run.number;
            }
    }
    std::vector<std::string> expected = {std::to_string(cpus[0])};
    if (cpus.size() > 1)
        expected.push_back(std::to_string(cpus[0]) + "," + std::to_string(cpus[1]));
    EXPECT_EQ(pinned, expected);
}

// Allowed one CPU, it says once that it cannot pin to two, on standard error
// and in the picture, and draws the rest.
TEST(SplitPicture, AllowedOneCpuItSaysItRunsNothingOnTwo)
{
    const auto cpus = cpus_of_this_process();
    ASSERT_FALSE(cpus.empty());
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    const std::size_t only = cpus.back();
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN}, {},
                               Output::pipe, [only]() -> const char* {
                                   cpu_set_t mask;
                                   CPU_ZERO(&mask);
                                   CPU_SET(only, &mask);
                                   return sched_setaffinity(0, sizeof mask, &mask) == 0 ? nullptr : "sched_setaffinity";
                               });
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const std::string said = "it may use only CPU " + std::to_string(only) + ", so it runs nothing pinned to two CPUs";
    EXPECT_EQ(tool.err, "split-picture: " + said + "\n");
    const Drawn drawn = read_pictures(lesson_paths(picture));
    EXPECT_THAT(lowered_and_flat(drawn.words), HasSubstr(lowered_and_flat(said)));
    const auto record = picture::read_record(slurp(scratch.path + "/picture.runs"), "picture.runs");
    EXPECT_EQ(record.back().cpus, std::to_string(only));
    EXPECT_THAT(drawn.columns, testing::SizeIs(2)) << "the strips not pinned and those on one CPU";
}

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
    const std::time_t before = std::time(nullptr);
    const auto tool =
        run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN}, {"TZ=Pacific/Kiritimati"});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    std::vector<std::string> minutes;
    for (std::time_t t = before - before % 60; t <= after; t += 60)
        minutes.push_back("1 runs of each, " + minute_in_utc(t) + "; ");
    const std::string words = read_picture(picture).words;
    EXPECT_TRUE(std::any_of(minutes.begin(), minutes.end(), [&](const std::string& minute) {
        return words.find(minute) != std::string::npos;
    })) << words;
}

}  // namespace

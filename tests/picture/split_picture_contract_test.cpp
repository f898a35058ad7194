// SPDX-License-Identifier: MIT
// split-picture's contract, as its main.cpp states it, clause by clause: its
// options and their mistakes, each error on the stream it belongs to with its
// status, the files it writes and what a failed batch leaves (the previous
// files as they were, nothing new), runs that are not fork-demo's refused,
// progress only on a terminal, the table and a write error on it, --count,
// the cores it may use and the zone of its time.
#include "support.h"

#include "failure.h"
#include "kinds.h"
#include "options.h"
#include "record.h"

#include <grp.h>
#include <pwd.h>
#include <sched.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace picture_tests;
using harness::Output;
using testing::AllOf;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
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
                           {"--count", "socket"},
                           {},
                           "exit 2",
                           "--count takes a kind of output, one of " + picture::kind_names() + ", not 'socket'"},
                    BadUse{"CountWithAnOutput",
                           {"--count", "pipe", "--output", "x.svg"},
                           {},
                           "exit 2",
                           "--count draws nothing, so it takes no --output"},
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
    std::string readme = slurp(FORK_DEMO_SOURCE_DIR "/README.md");
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    EXPECT_THAT(readme, HasSubstr("`--runs N` sets another number of runs (at most " +
                                  std::to_string(picture::most_runs) + ")"));
    // At the most it takes, it goes on to look at its output folder.
    const auto at_most = run_tool({"--runs", std::to_string(picture::most_runs), "--output", "/nonexistent/p.svg"});
    EXPECT_EQ(status_of(at_most), "exit 1");
    EXPECT_EQ(at_most.err, "split-picture: cannot write /nonexistent/p.svg: No such file or directory\n");
}

// A folder the harness runs split-picture in, so that the files it writes by
// default land there.
harness::Preparation in_folder(const std::string& folder)
{
    return [folder]() -> const char* { return chdir(folder.c_str()) == 0 ? nullptr : "chdir"; };
}

TEST(SplitPicture, WritesThePictureAndItsRecordAndNoOtherFile)
{
    Scratch scratch;
    const auto tool =
        run_tool({"--runs", "1", "--binary", SPLIT_PICTURE_STAND_IN}, {}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_THAT(scratch.listing(), ElementsAre("split-picture.runs", "split-picture.svg"));
    EXPECT_EQ(std::filesystem::status(scratch.path + "/split-picture.svg").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::others_read)
        << "the picture is not readable as a file that the user made";
}

void leave(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

struct FailedBatch {
    const char* name;
    std::vector<std::string> environment;
    std::string says;  // a regular expression for its one line on standard error
};

void PrintTo(const FailedBatch& c, std::ostream* out) { *out << c.name; }

class SplitPictureFailedBatch : public testing::TestWithParam<FailedBatch> {};

// A batch that fails, however, says why in one line, status 1, and leaves the
// previous picture and record as they were, with nothing new beside them.
TEST_P(SplitPictureFailedBatch, SaysWhyAndLeavesThePreviousFilesAsTheyWere)
{
    const auto& c = GetParam();
    Scratch scratch;
    leave(scratch.path + "/picture.svg", "the previous picture");
    leave(scratch.path + "/picture.runs", "the previous record");
    const auto tool = run_tool(
        {"--runs", "2", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN}, c.environment);
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.out, "");
    EXPECT_THAT(tool.err, MatchesRegex("split-picture: " + c.says + "\n"));
    EXPECT_THAT(scratch.listing(), ElementsAre("picture.runs", "picture.svg"));
    EXPECT_EQ(slurp(scratch.path + "/picture.svg"), "the previous picture");
    EXPECT_EQ(slurp(scratch.path + "/picture.runs"), "the previous record");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SplitPictureFailedBatch,
    testing::Values(
        FailedBatch{"TheHarnessCannotMakeARun",
                    {"TMPDIR=/nonexistent"},
                    "cannot make run 1 into a [a-z, -]+: [^\n]+: No such file or directory"},
        FailedBatch{"TheChildEndsWithAFailingStatus",
                    {"STAND_IN_CHILD_STATUS=3"},
                    "run 1 into a terminal was not a correct run of fork-demo: pid [0-9]+ ended with exit 3"},
        FailedBatch{"ALineWithoutItsIdBeforeTheChildsFirst",
                    {"STAND_IN_UNMARKED=child", "STAND_IN_ORDER=P52 C52"},
                    "run 1 into a terminal was not a correct run of fork-demo: a line without the \"pid N: \" that "
                    "begins each of fork-demo's: a line without its process's id"},
        FailedBatch{"ALineWithoutItsIdFirstOfAll",
                    {"STAND_IN_UNMARKED=parent", "STAND_IN_ORDER=P52 C52"},
                    "run 1 into a terminal was not a correct run of fork-demo: a line without the \"pid N: \" that "
                    "begins each of fork-demo's: a line without its process's id"}),
    [](const auto& test) { return test.param.name; });

TEST(SplitPicture, FailsWhenThePictureCannotBeWrittenAndLeavesNoRecord)
{
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    std::filesystem::create_symlink("/dev/full", picture);
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN});
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: write error on " + picture + ": No space left on device\n");
    EXPECT_THAT(scratch.listing(), ElementsAre("picture.svg"));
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
    std::string printed;  // with STAND_IN_ORDER=by-output and 3 runs
};

void PrintTo(const Counted& c, std::ostream* out) { *out << c.kind; }

class SplitPictureCount : public testing::TestWithParam<Counted> {};

// --count KIND runs that kind alone and prints its counts in the pictures'
// words, draws nothing and writes no file.
TEST_P(SplitPictureCount, PrintsEachCategorysCountAndWritesNoFile)
{
    const auto& c = GetParam();
    Scratch scratch;
    const auto tool = run_tool({"--count", c.kind, "--runs", "3", "--binary", SPLIT_PICTURE_STAND_IN},
                               {"STAND_IN_ORDER=by-output"}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 0");
    EXPECT_EQ(tool.err, "");
    EXPECT_EQ(tool.out, c.printed);
    EXPECT_THAT(scratch.listing(), testing::IsEmpty());
}

std::string counts(const char* kind, int parent_first, int child_first, int mixed_parent, int mixed_child)
{
    return std::string(kind) + ": 3 runs\n" + "two blocks, the parent's first: " + std::to_string(parent_first) +
           "\ntwo blocks, the child's first: " + std::to_string(child_first) +
           "\nmixed, the parent began: " + std::to_string(mixed_parent) +
           "\nmixed, the child began: " + std::to_string(mixed_child) + "\n";
}

INSTANTIATE_TEST_SUITE_P(EachKind, SplitPictureCount,
                         testing::Values(Counted{"terminal", counts("terminal", 0, 0, 3, 0)},
                                         Counted{"pipe", counts("pipe", 3, 0, 0, 0)},
                                         Counted{"file", counts("file", 0, 3, 0, 0)},
                                         Counted{"pipe-stdbuf-oL", counts("pipe-stdbuf-oL", 0, 0, 3, 0)}),
                         [](const auto& test) {
                             return std::string(test.param.kind) == "pipe-stdbuf-oL" ? std::string("PipeStdbufOL")
                                                                                     : std::string(test.param.kind);
                         });

TEST(SplitPicture, CountsTheRunsOfAMixedRunThatTheChildBegan)
{
    const auto tool = run_tool({"--count", "pipe", "--runs", "2", "--binary", SPLIT_PICTURE_STAND_IN},
                               {"STAND_IN_ORDER=C10 P52 C42"});
    EXPECT_EQ(status_of(tool), "exit 0");
    EXPECT_THAT(tool.out, HasSubstr("\nmixed, the child began: 2\n"));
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

std::string subtitle_of(const Drawn& drawn)
{
    const auto said = std::find_if(drawn.elements.begin(), drawn.elements.end(), [](const Element& e) {
        return e.text.rfind("on ", 0) == 0 && e.text.find(", Linux ") != std::string::npos;
    });
    return said == drawn.elements.end() ? "" : said->text;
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
    EXPECT_THAT(subtitle_of(read_picture(picture)),
                StartsWith("on " + std::to_string(wanted) + (wanted == 1 ? " core, " : " cores, ")));
}

INSTANTIATE_TEST_SUITE_P(OneAndTwoCpus, SplitPictureUnderAnAffinityMask, testing::Values(1, 2));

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
        minutes.push_back("One batch of 1 runs on each kind of output, " + minute_in_utc(t) + ",");
    const Drawn drawn = read_picture(picture);
    const auto said = std::find_if(drawn.elements.begin(), drawn.elements.end(),
                                   [](const Element& e) { return e.text.rfind("One batch of ", 0) == 0; });
    ASSERT_NE(said, drawn.elements.end());
    EXPECT_THAT(minutes, testing::Contains(said->text));
}

// Root may write anywhere; the folder is to be one that the tool's user cannot.
harness::Preparation as_nobody_if_root()
{
    if (geteuid() != 0)
        return {};
    passwd entry{};
    passwd* nobody = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &nobody) != 0 || nobody == nullptr)
        throw std::runtime_error("no user nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    return [=]() -> const char* {
        if (setgroups(0, nullptr) != 0)
            return "setgroups";
        if (setgid(gid) != 0)
            return "setgid";
        return setuid(uid) != 0 ? "setuid" : nullptr;
    };
}

struct Unwritable {
    const char* name;
    const char* folder;  // under the scratch folder
    bool locked;         // made read-only
    const char* reason;
};

void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.name; }

class SplitPictureOutputFolder : public testing::TestWithParam<Unwritable> {};

TEST_P(SplitPictureOutputFolder, IsRefusedBeforeAnyRunNamingThePathTyped)
{
    const auto& c = GetParam();
    Scratch scratch;
    const std::string folder = scratch.path + "/" + c.folder;
    const std::string mark = scratch.path + "/ran";
    if (c.locked) {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    }
    std::filesystem::permissions(scratch.path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_all);
    // The tool runs as nobody, who may not reach into the build folder (a
    // clone in root's home, or in a folder that mktemp made), so it is given
    // a copy of what it runs from the scratch folder.
    const std::string stand_in = scratch.path + "/stand-in";
    std::filesystem::copy_file(SPLIT_PICTURE_STAND_IN, stand_in);
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
    const std::string typed = folder + "/picture.svg";
    const auto tool = run_tool({"--runs", "2", "--output", typed, "--binary", stand_in}, {"STAND_IN_MARK=" + mark},
                               Output::pipe, as_nobody_if_root());
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: cannot write " + typed + ": " + c.reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(mark)) << "fork-demo ran before the folder was found unwritable";
}

INSTANTIATE_TEST_SUITE_P(WhenItCannotWrite, SplitPictureOutputFolder,
                         testing::Values(Unwritable{"Missing", "no-such-folder", false, "No such file or directory"},
                                         Unwritable{"ReadOnly", "read-only", true, "Permission denied"}),
                         [](const auto& test) { return test.param.name; });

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
    const std::map<Output, std::string> to = {
        {Output::terminal, "/dev/pts/"}, {Output::pipe, "pipe:["}, {Output::file, "/fork-demo-out."}};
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

// A record that does not read is refused with its name and the line.
TEST(SplitPictureRecord, AMalformedLineIsNamedWithItsFileAndLine)
{
    const std::string head = "== pipe run 1 parent 10 child 11 reads 1\n";
    for (const auto& [text, says] : std::vector<std::pair<std::string, std::string>>{
             {"# a comment\n== pipe run one parent 10 child 11 reads 1\n", "r.runs:2: not a run's head"},
             {"== socket run 1 parent 10 child 11 reads 1\n", "r.runs:1: no kind of output is called 'socket'"},
             {"0 pid 10: fork returned 11\n", "r.runs:1: output before any run's head"},
             {head + "x1 pid 10: fork returned 11\n", "r.runs:2: a time that is not a number"},
             {head + "pid-10:\n", "r.runs:2: a line of output without its time"}}) {
        try {
            picture::read_record(text, "r.runs");
            ADD_FAILURE() << "read without a complaint: " << text;
        } catch (const picture::Failure& e) {
            EXPECT_THAT(e.what(), StartsWith(says));
        }
    }
}

}  // namespace

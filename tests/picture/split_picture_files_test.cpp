// SPDX-License-Identifier: MIT
// The files split-picture writes, as its main.cpp states: the picture and
// its record and no other; each replaced only once all of it is written, so
// that a batch that fails for any reason (a run the harness cannot make, a
// run that is not fork-demo's, a file that cannot be written) leaves the
// previous ones as they were and nothing new; a folder it cannot write told
// before any run; and the record read back, or refused with its line.
#include "support.h"
#include "unprivileged.h"

#include "failure.h"
#include "kinds.h"
#include "record.h"

#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <pwd.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace picture_tests;
using harness::Output;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::StartsWith;

TEST(SplitPicture, WritesThePictureAndItsRecordAndNoOtherFile)
{
    Scratch scratch;
    const auto tool =
        run_tool({"--runs", "1", "--binary", SPLIT_PICTURE_STAND_IN}, {}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_THAT(scratch.listing(), ElementsAre("split-picture-fork.svg", "split-picture-why.svg", "split-picture.runs",
                                               "split-picture.svg"));
    EXPECT_EQ(std::filesystem::status(scratch.path + "/split-picture.svg").permissions() &
                  std::filesystem::perms::others_read,
              std::filesystem::perms::others_read)
        << "the picture is not readable as a file that the user made";
}

// --output names the picture; the shortest name it takes is one letter and
// .svg, and the picture's two others are named after it.
TEST(SplitPicture, TakesAnOutputOfOneLetterAndItsSuffix)
{
    Scratch scratch;
    const auto tool = run_tool({"--runs", "1", "--binary", SPLIT_PICTURE_STAND_IN, "--output", "a.svg"}, {},
                               Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_THAT(scratch.listing(), ElementsAre("a-fork.svg", "a-why.svg", "a.runs", "a.svg"));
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
        FailedBatch{"AProcessWritesOnStandardError",
                    {"STAND_IN_COMPLAINT=stand-in: something is wrong"},
                    "run 1 into a terminal was not a correct run of fork-demo: it wrote on standard error: "
                    "stand-in: something is wrong"},
        FailedBatch{"TheChildEndsWithAFailingStatus",
                    {"STAND_IN_CHILD_STATUS=3"},
                    "run 1 into a terminal was not a correct run of fork-demo: pid [[:digit:]]+ ended with exit 3"},
        FailedBatch{"ALineWithoutItsIdBeforeTheChildsFirst",
                    {"STAND_IN_UNMARKED=child", "STAND_IN_ORDER=P52 C52"},
                    "run 1 into a terminal was not a correct run of fork-demo: a line without the \"pid N: \" that "
                    "begins each of fork-demo's: fork returned 0"},
        FailedBatch{"ALineWithoutItsIdFirstOfAll",
                    {"STAND_IN_UNMARKED=parent", "STAND_IN_ORDER=P52 C52"},
                    "run 1 into a terminal was not a correct run of fork-demo: a line without the \"pid N: \" that "
                    "begins each of fork-demo's: fork returned [[:digit:]]+"},
        // Every line names the parent or one child, but that child is not
        // the process that ended beside the parent: no id reaches 4194305,
        // above the highest pid_max that Linux allows.
        FailedBatch{"ALineOfAChildThatNeverRan",
                    {"STAND_IN_CHILD_NAMED=4194305"},
                    "run 1 into a terminal was not a correct run of fork-demo: 2 processes ended, not the parent "
                    "and the child it announced"},
        // The parent writes the child's lines too: on a socket the kernel
        // names the writer, and a line's stamp must be its own process's.
        FailedBatch{"ALineWrittenByTheOtherProcess",
                    {"STAND_IN_AT_ONCE=1"},
                    "run 1 into a socket was not a correct run of fork-demo: pid ([[:digit:]]+) wrote a line of pid "
                    "[[:digit:]]+: pid [[:digit:]]+: C"}),
    [](const auto& test) { return test.param.name; });

class SplitPictureStoppedBy : public testing::TestWithParam<int> {};

// Stopped by a signal in the middle of a batch, it leaves the files as a
// failed batch does, and ends by that signal, as a shell expects.
TEST_P(SplitPictureStoppedBy, ASignalLeavesThePreviousFilesAndEndsByIt)
{
    const int signal = GetParam();
    Scratch scratch;
    leave(scratch.path + "/picture.svg", "the previous picture");
    const std::string mark = scratch.path + "/ran";
    harness::Invocation invocation{
        Output::pipe,
        {"--runs", "10000", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN},
        {"STAND_IN_MARK=" + mark}};
    invocation.program = SPLIT_PICTURE_BINARY;
    invocation.deadline = std::chrono::seconds(30);
    harness::Started started = harness::start(invocation);
    // Once the first run has begun, the batch is under way.
    for (int tries = 0; tries < 1000 && !std::filesystem::exists(mark); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(mark)) << "no run began";
    ASSERT_EQ(kill(started.pid, signal), 0);
    const harness::Run tool = harness::collect(std::move(started));
    ASSERT_EQ(tool.fault, "");
    ASSERT_FALSE(tool.processes.empty());
    EXPECT_TRUE(WIFSIGNALED(tool.processes[0].status) && WTERMSIG(tool.processes[0].status) == signal)
        << status_of(tool);
    EXPECT_THAT(scratch.listing(), ElementsAre("picture.svg", "ran"));
    EXPECT_EQ(slurp(scratch.path + "/picture.svg"), "the previous picture");
}

INSTANTIATE_TEST_SUITE_P(Signals, SplitPictureStoppedBy, testing::Values(SIGINT, SIGTERM, SIGHUP));

// Each file it writes, new or in place of one of another mode, has the mode
// that a new file gets under the user's umask, as any file the user makes.
class SplitPictureUnderUmask : public testing::TestWithParam<mode_t> {};

TEST_P(SplitPictureUnderUmask, GivesEachFileTheModeANewFileGets)
{
    Scratch scratch;
    const mode_t mask = GetParam();
    leave(scratch.path + "/split-picture.svg", "the previous picture");
    std::filesystem::permissions(scratch.path + "/split-picture.svg", std::filesystem::perms::owner_read);
    const auto tool = run_tool({"--runs", "1", "--binary", SPLIT_PICTURE_STAND_IN}, {}, Output::pipe,
                               [folder = scratch.path, mask]() -> const char* {
                                   umask(mask);
                                   return chdir(folder.c_str()) == 0 ? nullptr : "chdir";
                               });
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const auto expected = static_cast<std::filesystem::perms>(0666 & ~mask);
    for (const auto& name : scratch.listing())
        EXPECT_EQ(std::filesystem::status(scratch.path + "/" + name).permissions(), expected) << name;
}

INSTANTIATE_TEST_SUITE_P(Umasks, SplitPictureUnderUmask, testing::Values(022, 002, 077), [](const auto& test) {
    return "Umask0" + std::to_string(test.param / 8) + std::to_string(test.param % 8);
});

// A picture named by a symbolic link replaces the file the link names, in its
// own folder, and the link stays as it was.
TEST(SplitPicture, ReplacesTheFileALinkNamesAndKeepsTheLink)
{
    Scratch scratch;
    std::filesystem::create_directory(scratch.path + "/elsewhere");
    leave(scratch.path + "/elsewhere/real.svg", "the previous picture");
    std::filesystem::create_symlink("elsewhere/real.svg", scratch.path + "/picture.svg");
    const auto tool =
        run_tool({"--runs", "1", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_TRUE(std::filesystem::is_symlink(scratch.path + "/picture.svg"));
    EXPECT_THAT(slurp(scratch.path + "/elsewhere/real.svg"), StartsWith("<svg "));
    EXPECT_THAT(scratch.listing(),
                ElementsAre("elsewhere", "picture-fork.svg", "picture-why.svg", "picture.runs", "picture.svg"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch.path + "/elsewhere"),
                            std::filesystem::directory_iterator()),
              1)
        << "a file was left beside the one the link names";
}

// The scratch folder opened to nobody, who runs the tool when the tests run
// as root, and the copy of the stand-in there that nobody may run: nobody may
// not reach into the build folder (a clone in root's home, or in a folder
// that mktemp made).
std::string open_to_nobody(const Scratch& scratch)
{
    using std::filesystem::perms;
    std::filesystem::permissions(scratch.path,
                                 perms::owner_all | perms::group_read | perms::group_exec | perms::others_all);
    std::string stand_in = scratch.path + "/stand-in";
    std::filesystem::copy_file(SPLIT_PICTURE_STAND_IN, stand_in);
    std::filesystem::permissions(stand_in, perms::owner_all | perms::group_read | perms::group_exec |
                                               perms::others_read | perms::others_exec);
    return stand_in;
}

// Run as nobody, so that a tool that took /dev/full for a file to replace
// could not replace the machine's own.
TEST(SplitPicture, FailsWhenThePictureCannotBeWrittenAndLeavesNoRecord)
{
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    std::filesystem::create_symlink("/dev/full", picture);
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", open_to_nobody(scratch)}, {},
                               Output::pipe, unprivileged::as_nobody_if_root());
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: write error on " + picture + ": No space left on device\n");
    EXPECT_THAT(scratch.listing(), ElementsAre("picture.svg", "stand-in"));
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
    const std::string stand_in = open_to_nobody(scratch);
    const std::string typed = folder + "/picture.svg";
    const auto tool = run_tool({"--runs", "2", "--output", typed, "--binary", stand_in}, {"STAND_IN_MARK=" + mark},
                               Output::pipe, unprivileged::as_nobody_if_root());
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: cannot write " + typed + ": " + c.reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(mark)) << "fork-demo ran before the folder was found unwritable";
}

INSTANTIATE_TEST_SUITE_P(WhenItCannotWrite, SplitPictureOutputFolder,
                         testing::Values(Unwritable{"Missing", "no-such-folder", false, "No such file or directory"},
                                         Unwritable{"ReadOnly", "read-only", true, "Permission denied"}),
                         [](const auto& test) { return test.param.name; });

// A record that does not read is refused with its name and the line.
TEST(SplitPictureRecord, AMalformedLineIsNamedWithItsFileAndLine)
{
    const std::string head = std::string(picture::record_header) + "\n";
    const std::string line = "pipe\t\t1\tparent\t10\t\tno\tpid 10: fork returned 11\n";
    for (const auto& [text, says] : std::vector<std::pair<std::string, std::string>>{
             {"", "r.runs: empty"},
             {line, "r.runs:1: not the head of a record"},
             {"kind\tcpus\trun\tprocess\tpid\tkernel_us\tline\n" + line,
              "r.runs:1: a record from an older split-picture, whose head has no column cut"},
             {head + "pipe\t\t1\tparent\t10\t\tpid 10: fork returned 11\n", "r.runs:2: not 8 fields"},
             {head + "pipe\t\t1\tparent\t10\t\tno\tpid 10: a\tb\n", "r.runs:2: not 8 fields"},
             {head + "sockets\t\t1\tparent\t10\t\tno\tpid 10: x\n", "r.runs:2: no kind of output is called 'sockets'"},
             {head + "pipe\tthree\t1\tparent\t10\t\tno\tpid 10: x\n", "r.runs:2: CPUs that are not numbers"},
             {head + "pipe\t\tone\tparent\t10\t\tno\tpid 10: x\n", "r.runs:2: a run that is not a number"},
             {head + "pipe\t\t0\tparent\t10\t\tno\tpid 10: x\n", "r.runs:2: a run that is not a number"},
             {head + "pipe\t\t1\tmother\t10\t\tno\tpid 10: x\n", "r.runs:2: a process that is neither"},
             {head + "pipe\t\t1\tparent\t12\t\tno\tpid 10: x\n", "r.runs:2: a pid that is not the one its line"},
             {head + "socket\t\t1\tparent\t10\t1,5\tno\tpid 10: x\n", "r.runs:2: a time that is not µs to the ns"},
             {head + "socket\t\t1\tparent\t10\t1.5\tno\tpid 10: x\n", "r.runs:2: a time that is not µs to the ns"},
             {head + "pipe\t\t1\tparent\t10\t\t\tpid 10: x\n", "r.runs:2: a cut that is neither yes nor no: ''"},
             {head + "pipe\t\t1\tparent\t10\t\t1\tpid 10: x\n", "r.runs:2: a cut that is neither yes nor no: '1'"},
             {head + line, "r.runs:2: run 1 of pipe ends with 1 lines from the parent and 0 from the child"}}) {
        try {
            picture::read_record(text, "r.runs");
            ADD_FAILURE() << "read without a complaint: " << text;
        } catch (const picture::Failure& e) {
            EXPECT_THAT(e.what(), StartsWith(says)) << text;
        }
    }
}

// Each column the record's head names is told in --help and in the guide's
// table of them, so that a reader of either knows every field of a line, and
// the guide says of it what the help says, but for its backticks and the
// help's last words where it says more, after a comma or in brackets; where
// the help points to the kinds of output named above, the guide names them all.
TEST(SplitPictureRecord, EachColumnIsToldInTheHelpAndTheGuide)
{
    const auto help = run_tool({"--help"});
    ASSERT_EQ(status_of(help), "exit 0");
    const std::string guide = slurp(FORK_DEMO_SOURCE_DIR "/doc/advanced.md");
    std::istringstream head(picture::record_header);
    for (std::string column; std::getline(head, column, '\t');) {
        EXPECT_THAT(help.out, HasSubstr("\n  " + column + " ")) << "--help does not tell the column " << column;
        EXPECT_THAT(guide, HasSubstr("| `" + column + "` |")) << "doc/advanced.md does not tell the column " << column;
        const auto told = help.out.find("\n  " + column + " ");
        const std::string cell = "| `" + column + "` | ";
        const auto row = guide.find(cell);
        if (told == std::string::npos || row == std::string::npos)
            continue;
        // The help's lines for the column: its own, then those indented under it.
        std::istringstream lines(help.out.substr(told + 1));
        std::string line;
        std::getline(lines, line);
        std::string helps = line.substr(line.find_first_not_of(' ', 2 + column.size()));
        while (std::getline(lines, line) && line.rfind("   ", 0) == 0)
            helps += " " + line.substr(line.find_first_not_of(' '));
        const std::string above = ", as named above";
        const auto points_above = helps.find(above);
        if (points_above != std::string::npos)
            helps.replace(points_above, above.size(), ": " + picture::kind_names());
        const auto from = row + cell.size();
        std::string guides = guide.substr(from, guide.find(" |", from) - from);
        guides.erase(std::remove(guides.begin(), guides.end(), '`'), guides.end());
        const auto more = helps.substr(std::min(guides.size(), helps.size()));
        const bool says_more =
            points_above == std::string::npos && (more.rfind(", ", 0) == 0 || more.rfind(" (", 0) == 0);
        EXPECT_TRUE(helps.rfind(guides, 0) == 0 && (more.empty() || says_more))
            << "of the column " << column << ", doc/advanced.md says \"" << guides << "\", --help \"" << helps << "\"";
    }
}

void expect_same_elements(const std::vector<Element>& drawn, const std::vector<Element>& again)
{
    // Up to the end of the longer: at() throws past the end of the other,
    // which fails the test, naming the element that one of them lacks.
    for (std::size_t i = 0; i < std::max(drawn.size(), again.size()); ++i) {
        EXPECT_EQ(drawn.at(i).tag, again.at(i).tag) << "element " << i;
        EXPECT_EQ(drawn[i].attributes, again[i].attributes) << "element " << i << ": " << drawn[i].text;
        EXPECT_EQ(drawn[i].text, again[i].text) << "element " << i;
        EXPECT_EQ(drawn[i].within, again[i].within) << "element " << i;
    }
}

// Drawn again from its record, a batch is the picture it was as it ran, to
// every element; nothing runs and no record is written.
TEST(SplitPictureFrom, ARecordDrawsAgainThePictureDrawnAsItRan)
{
    Drawing d;
    draw(d, 3, harness::binary());
    if (HasFatalFailure())
        return;
    const std::string again = d.scratch.path + "/again.svg";
    const auto tool = run_tool({"--from", d.record_path, "--output", again});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_EQ(tool.err, "");
    const auto paths = lesson_paths(again);
    EXPECT_EQ(tool.out, "drew " + paths[0] + ", " + paths[1] + " and " + paths[2] + " from the record\n");
    EXPECT_THAT(d.scratch.listing(), ElementsAre("again-fork.svg", "again-why.svg", "again.svg", "picture-fork.svg",
                                                 "picture-why.svg", "picture.runs", "picture.svg"));
    const Drawn redrawn = read_pictures(paths);
    expect_same_elements(all_but_the_conditions(d.drawn), all_but_the_conditions(redrawn));
    EXPECT_THAT(lowered_and_flat(redrawn.words),
                testing::HasSubstr(lowered_and_flat("drawn again from the record " + d.record_path)));
}

// Several records draw one comparison: each one's series, named after it.
TEST(SplitPictureFrom, SeveralRecordsAreDrawnSideBySide)
{
    Drawing d;
    draw(d, 2, SPLIT_PICTURE_STAND_IN, {"STAND_IN_ORDER=by-output"});
    if (HasFatalFailure())
        return;
    const std::string other = d.scratch.path + "/other.runs";
    leave(other, slurp(d.record_path));
    const std::string both = d.scratch.path + "/both.svg";
    const auto tool = run_tool({"--from", d.record_path, "--from", other, "--output", both});
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const Drawn drawn = read_pictures(lesson_paths(both));
    std::vector<std::string> titles;
    std::vector<std::string> expected;
    std::transform(drawn.panels.begin(), drawn.panels.end(), std::back_inserter(titles),
                   [](const Panel& panel) { return panel.kind; });
    for (const auto& source : {d.record_path, other})
        std::transform(picture::kinds().begin(), picture::kinds().end(), std::back_inserter(expected),
                       [&](const picture::Kind& kind) { return std::string(kind.label) + " (" + source + ")"; });
    EXPECT_EQ(drawn.columns.size(), 2 * d.drawn.columns.size()) << "the strips of each record";
    EXPECT_EQ(titles, expected);
}

// A record that does not read, or cannot be read (not there, or a folder
// that opens but does not read): the reason, naming the file and the line,
// status 1, and no picture.  One from before the column
// cut reads as such: drawn again, it would hide its cut lines.
TEST(SplitPictureFrom, ABadRecordIsNamedWithItsLineAndDrawsNothing)
{
    Scratch scratch;
    const std::string bad = scratch.path + "/bad.runs";
    leave(bad, std::string(picture::record_header) + "\npipe\t\t1\tparent\t10\tpid 10: fork returned 11\n");
    const std::string old = scratch.path + "/old.runs";
    leave(old, "kind\tcpus\trun\tprocess\tpid\tkernel_us\tline\npipe\t\t1\tparent\t10\t\tpid 10: fork returned 11\n");
    for (const auto& [from, says] : std::vector<std::pair<std::string, std::string>>{
             {old, old + ":1: a record from an older split-picture, whose head has no column cut: which of its lines "
                         "were cut in two it does not say; draw its runs again"},
             {bad, bad + ":2: not 8 fields separated by tabs: pipe\t\t1\tparent\t10\tpid 10: fork returned 11"},
             {scratch.path + "/none.runs", "cannot read " + scratch.path + "/none.runs: No such file or directory"},
             {scratch.path, "cannot read " + scratch.path + ": Is a directory"}}) {
        const auto tool = run_tool({"--from", from, "--output", scratch.path + "/p.svg"});
        EXPECT_EQ(status_of(tool), "exit 1");
        EXPECT_EQ(tool.out, "");
        EXPECT_EQ(tool.err, "split-picture: " + says + "\n");
        EXPECT_THAT(scratch.listing(), ElementsAre("bad.runs", "old.runs")) << "a picture was left";
    }
}

}  // namespace

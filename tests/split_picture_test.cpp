// SPDX-License-Identifier: MIT
// split-picture draws what it recorded: its data must be the runs it captured,
// line for line, and bad use must be told, not drawn.
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using expectations::lines_of;
using harness::Output;

// A file that is missing or can't be opened gives an empty string rather than an error, so it
// shows up in the callers as a picture without its tag or as too few blocks.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Makes a new folder for one test under TMPDIR, or under /tmp when that is unset or empty. The
// caller removes it.
std::string scratch_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/split-picture.XXXXXX";
    // mkdtemp() writes the name it chose over the six X's, in the string's own storage, so path is
    // the finished name afterwards.
    if (mkdtemp(path.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return path;
}

harness::Run run_tool(std::vector<std::string> arguments, std::vector<std::string> environment = {})
{
    harness::Invocation invocation{Output::pipe, std::move(arguments), std::move(environment)};
    invocation.program = SPLIT_PICTURE_BINARY;
    invocation.deadline = std::chrono::seconds(20);  // a dozen runs and a drawing
    return harness::run(invocation);
}

// One block of the data file. The counts start at -1, which no real count can equal, and the rows
// stay as text to be compared whole.
struct Recorded {
    std::string kind;
    int mixed = -1;
    int child_first = -1;
    std::vector<std::string> rows;
};

TEST(SplitPicture, DrawsExactlyTheRunsItCaptured)
{
    // Three runs for each of the four kinds of output make the dozen that run_tool's deadline
    // allows for.
    constexpr int runs = 3;
    const std::string folder = scratch_folder();
    const auto tool = run_tool({"--runs", std::to_string(runs), "--output", folder + "/picture.svg"});
    ASSERT_EQ(tool.fault, "");
    ASSERT_EQ(tool.err, "");
    ASSERT_FALSE(tool.processes.empty());
    ASSERT_EQ(harness::describe_status(tool.processes[0].status), "exit 0") << harness::excerpt(tool.out);
    EXPECT_NE(slurp(folder + "/picture.svg").find("<svg"), std::string::npos) << "no picture was drawn";

    // The data: a block per kind of output, headed by its counts.
    std::vector<Recorded> recorded;
    for (const auto& line : lines_of(slurp(folder + "/picture.dat"))) {
        if (line.rfind("# output ", 0) == 0) {
            recorded.emplace_back();
            // The nine characters of "# output " are cut off. What remains is the kind, then three
            // pairs of a label and a number; word takes each label in turn and is not checked.
            std::istringstream head(line.substr(9));
            std::string word;
            int count = 0;
            head >> recorded.back().kind >> word >> count >> word >> recorded.back().mixed >> word >>
                recorded.back().child_first;
            // A stream that has failed once stays failed, so this one test covers every extraction
            // above.
            ASSERT_TRUE(head && count == runs) << line;
        } else if (!line.empty() && line[0] != '#') {
            ASSERT_FALSE(recorded.empty()) << "a row before any block: " << line;
            recorded.back().rows.push_back(line);
        }
    }
    // The loop over the kinds indexes recorded by position, so the count must hold before it
    // starts.
    ASSERT_EQ(recorded.size(), 4U);
    const char* kinds[] = {"terminal", "pipe", "file", "pipe-stdbuf-oL"};

    // The transcript: every run's output as the harness captured it.
    std::map<std::string, std::vector<std::vector<std::string>>> captured;
    std::map<std::string, std::vector<std::string>> parents;
    std::vector<std::string>* current = nullptr;
    for (const auto& line : lines_of(slurp(folder + "/picture.runs"))) {
        if (line.rfind("== ", 0) == 0) {
            std::istringstream head(line.substr(3));
            std::string kind;
            std::string word;
            int number = 0;
            std::string parent;
            head >> kind >> word >> number >> word >> parent;
            captured[kind].emplace_back();
            // The pointer is set anew after each emplace_back, which may move the earlier runs of
            // that kind. Adding another kind to the map moves nothing.
            current = &captured[kind].back();
            // Grows in step with captured, so that run r of a kind has its parent's id at the same
            // index.
            parents[kind].push_back(parent);
        } else {
            ASSERT_NE(current, nullptr) << "output before any run: " << line;
            current->push_back(line);
        }
    }

    for (std::size_t k = 0; k < 4; ++k) {
        const auto& block = recorded[k];
        SCOPED_TRACE(kinds[k]);
        ASSERT_EQ(block.kind, kinds[k]);
        ASSERT_EQ(block.rows.size(), static_cast<std::size_t>(runs));
        ASSERT_EQ(captured[block.kind].size(), static_cast<std::size_t>(runs));
        int mixed = 0;
        int child_first = 0;
        for (int r = 0; r < runs; ++r) {
            // The row says, line by line and in the order they arrived, who
            // wrote what the harness captured.
            const auto& lines = captured[block.kind][static_cast<std::size_t>(r)];
            // The colon and the space end the id, so parent 12 does not claim the lines of process
            // 123.
            const std::string head = "pid " + parents[block.kind][static_cast<std::size_t>(r)] + ": ";
            std::string expected;
            // The parent's line gives 0 and any other gives 1, parted by spaces: a parent's line
            // followed by two of the child's gives "0 1 1".
            for (const auto& line : lines)
                expected += std::string(expected.empty() ? "" : " ") + (line.rfind(head, 0) == 0 ? "0" : "1");
            const std::string& row = block.rows[static_cast<std::size_t>(r)];
            EXPECT_EQ(row, expected) << "run " << r + 1;
            EXPECT_EQ(std::count(row.begin(), row.end(), '0'), 52) << "run " << r + 1;
            EXPECT_EQ(std::count(row.begin(), row.end(), '1'), 52) << "run " << r + 1;
            std::size_t blocks = 1;
            // The digits stand at even places, so c - 2 is the line before. In "0 0 1 1 0" the
            // digit changes at 4 and at 8, which makes three blocks.
            for (std::size_t c = 2; c < row.size(); c += 2)
                blocks += row[c] != row[c - 2] ? 1U : 0U;
            // The other two kinds may interleave from run to run, so their block count is only
            // tallied, not fixed.
            if (block.kind == "pipe" || block.kind == "file") {
                EXPECT_EQ(blocks, 2U) << "run " << r + 1 << " of a fully buffered output is not two blocks";
            }
            // Two blocks are one process's lines after the other's; a third means that one
            // process's lines were split by the other's.
            mixed += blocks > 2 ? 1 : 0;
            child_first += !row.empty() && row[0] == '1' ? 1 : 0;
        }
        // The header's counts must agree with those worked out here from the rows.
        EXPECT_EQ(block.mixed, mixed);
        EXPECT_EQ(block.child_first, child_first);
    }
    std::filesystem::remove_all(folder);
}

// status is worded as harness::describe_status() words it, and each entry of environment is a
// NAME=value string.
struct BadUse {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* status;
    const char* says;  // what its one line of complaint must contain
};

void PrintTo(const BadUse& c, std::ostream* out) { *out << c.name; }

class SplitPictureBadUse : public testing::TestWithParam<BadUse> {};

// The complaint is looked for as a part of standard error, while standard output must stay empty.
TEST_P(SplitPictureBadUse, IsToldOnStandardErrorWithAFailingStatus)
{
    const auto& c = GetParam();
    const auto tool = run_tool(c.arguments, c.environment);
    ASSERT_EQ(tool.fault, "");
    ASSERT_FALSE(tool.processes.empty());
    EXPECT_EQ(harness::describe_status(tool.processes[0].status), c.status);
    EXPECT_NE(tool.err.find(c.says), std::string::npos) << tool.err;
    EXPECT_EQ(tool.out, "");
}

// A command line the tool can't accept ends in 2, and something it needs but can't find ends in 1.
// Zero and 10001 are refused with the same words as a value that is no number.
INSTANTIATE_TEST_SUITE_P(
    WhenUsedWrongly, SplitPictureBadUse,
    testing::Values(BadUse{"UnknownOption", {"--colour"}, {}, "exit 2", "unknown option '--colour'"},
                    BadUse{"RunsNotANumber", {"--runs", "many"}, {}, "exit 2", "--runs takes a whole number"},
                    BadUse{"RunsZero", {"--runs", "0"}, {}, "exit 2", "--runs takes a whole number"},
                    BadUse{"RunsTooMany", {"--runs", "10001"}, {}, "exit 2", "--runs takes a whole number"},
                    BadUse{"RunsWithoutValue", {"--runs"}, {}, "exit 2", "--runs needs a value"},
                    BadUse{"NotAnSvg", {"--output", "picture.png"}, {}, "exit 2", "must name an .svg file"},
                    BadUse{"NoBinary", {"--binary", "/nonexistent/fork-demo"}, {}, "exit 1", "build it first"},
                    BadUse{"NoGnuplot", {}, {"PATH=/nonexistent"}, "exit 1", "apt-get install gnuplot-nox"}),
    [](const auto& test) { return test.param.name; });

}  // namespace

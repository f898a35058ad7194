// SPDX-License-Identifier: MIT
// The pictures that split-picture draws from a small record, committed
// beside it once they were looked at: a change to the drawing, meant or
// not, changes them, and shows there.  After a change that is meant, draw
// them again as CONTRIBUTING.md says, look at them, and commit them with it.
// The test draws them with that block's own command, in a copy of the folder.
#include "../documents/prose.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using harness::Output;
using namespace picture_tests;

std::string golden_folder() { return std::string(FORK_DEMO_SOURCE_DIR) + "/tests/picture/golden"; }

// CONTRIBUTING.md's block that draws them again: into this folder, then the
// release build's split-picture, named from here, with its arguments.
std::vector<std::string> redrawing_arguments()
{
    const auto lines = prose::section("The pictures' drawing", FORK_DEMO_SOURCE_DIR "/CONTRIBUTING.md");
    const auto block = std::find(lines.begin(), lines.end(), "```sh whole-tree");
    if (lines.end() - block < 4 || block[1] != "cd tests/picture/golden" || block[3] != "```") {
        ADD_FAILURE() << "CONTRIBUTING.md's pictures' drawing shows no block of a cd into tests/picture/golden "
                         "and one command";
        return {};
    }
    std::istringstream words(block[2]);
    std::vector<std::string> arguments;
    for (std::string word; words >> word;)
        arguments.push_back(word);
    const auto named = (std::filesystem::path(golden_folder()) / arguments.front()).lexically_normal();
    EXPECT_EQ(named, std::filesystem::path(FORK_DEMO_SOURCE_DIR) / "build/release-tests/split-picture")
        << "CONTRIBUTING.md's block runs " << arguments.front() << " from tests/picture/golden";
    arguments.erase(arguments.begin());
    return arguments;
}

TEST(SplitPictureDrawing, ASmallRecordIsDrawnAsTheCommittedPictures)
{
    const std::string golden = golden_folder();
    const auto arguments = redrawing_arguments();
    ASSERT_FALSE(arguments.empty());
    Scratch scratch;
    // Under the name it had when the pictures were drawn, which they give.
    std::filesystem::copy_file(golden + "/batch.runs", scratch.path + "/batch.runs");
    const auto tool = run_tool(arguments, {}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    EXPECT_EQ(scratch.listing(),
              (std::vector<std::string>{"batch-fork.svg", "batch-why.svg", "batch.runs", "batch.svg"}))
        << "not the files of tests/picture/golden";
    for (const char* name : {"batch.svg", "batch-fork.svg", "batch-why.svg"})
        EXPECT_EQ(slurp(scratch.path + "/" + name), slurp(golden + "/" + name))
            << name << " is not drawn as tests/picture/golden/" << name << " was";
}

class SplitPictureWithAHeadingOfThreeRows : public testing::TestWithParam<bool> {};

// A fresh batch's heading takes three rows on a machine whose kernel has a
// long name, whose cores are many and whose load changed ("15 cores, Linux
// 6.12.38+deb13-amd64, load average 13.9 to 14.2"), as the small record's
// does under a long name: each picture still fits a screen at 880 px, with
// cut lines drawn and without.
TEST_P(SplitPictureWithAHeadingOfThreeRows, FitsAScreen)
{
    const bool cut = GetParam();
    Scratch scratch;
    std::string record = slurp(golden_folder() + "/batch.runs");
    for (auto at = record.find("\tyes\t"); !cut && at != std::string::npos; at = record.find("\tyes\t"))
        record.replace(at, 5, "\tno\t");
    const std::string name = "batch-of-a-machine-with-a-long-kernel-name.runs";
    std::ofstream(scratch.path + "/" + name) << record;
    const auto tool = run_tool({"--from", name, "--output", "batch.svg"}, {}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    const Drawn drawn = read_pictures(lesson_paths(scratch.path + "/batch.svg"));
    EXPECT_EQ(drawn.cut_legend.empty(), !cut);
    for (const auto& sheet : drawn.sheets) {
        SCOPED_TRACE(sheet.path);
        ASSERT_EQ(std::count_if(sheet.elements.begin(), sheet.elements.end(),
                                [](const Element& e) { return e.in("conditions") && e.tag == "text"; }),
                  3);
        EXPECT_LE(sheet.height * 880 / sheet.width, 1100) << "taller than a screen at 880 px";
    }
}

INSTANTIATE_TEST_SUITE_P(CutLinesOrNone, SplitPictureWithAHeadingOfThreeRows, testing::Bool(),
                         [](const auto& test) { return test.param ? "LinesCut" : "NoLineCut"; });

}  // namespace

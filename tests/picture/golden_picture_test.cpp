// SPDX-License-Identifier: MIT
// The pictures that split-picture draws from a small record, committed
// beside it once they were looked at: a change to the drawing, meant or
// not, changes them, and shows there.  After a change that is meant, draw
// them again as CONTRIBUTING.md says, look at them, and commit them with it.
#include "support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using harness::Output;
using namespace picture_tests;

TEST(SplitPictureDrawing, ASmallRecordIsDrawnAsTheCommittedPictures)
{
    const std::string golden = std::string(FORK_DEMO_SOURCE_DIR) + "/tests/picture/golden";
    Scratch scratch;
    // Under the name it had when the pictures were drawn, which they give.
    std::filesystem::copy_file(golden + "/batch.runs", scratch.path + "/batch.runs");
    const auto tool =
        run_tool({"--from", "batch.runs", "--output", "batch.svg"}, {}, Output::pipe, in_folder(scratch.path));
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;
    for (const char* name : {"batch.svg", "batch-fork.svg", "batch-why.svg"})
        EXPECT_EQ(slurp(scratch.path + "/" + name), slurp(golden + "/" + name))
            << name << " is not drawn as tests/picture/golden/" << name << " was";
}

}  // namespace

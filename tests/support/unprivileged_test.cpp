// SPDX-License-Identifier: MIT
// The run that root gives to nobody is nobody's alone: nobody's user and
// group, and none of root's supplementary groups, which would let a test of
// permissions pass by a group's rights.
#include "harness.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

TEST(Unprivileged, RunGivenToNobodyHasNobodysIdsAndNoOtherGroup)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root gives a run to another user";
    // Root may have no supplementary group here: for the run it has root's,
    // so that one kept would show.
    std::vector<gid_t> groups(static_cast<std::size_t>(getgroups(0, nullptr)));
    ASSERT_EQ(getgroups(static_cast<int>(groups.size()), groups.data()), static_cast<int>(groups.size()));
    const gid_t roots = 0;
    ASSERT_EQ(setgroups(1, &roots), 0);
    harness::Invocation invocation{harness::Output::pipe, {"-c", "id -u; id -g; id -G"}};
    invocation.program = harness::find_on_path("sh");
    invocation.prepare = unprivileged::as_nobody_if_root();
    const auto run = harness::run(invocation);
    ASSERT_EQ(setgroups(groups.size(), groups.data()), 0);
    const auto nobody = unprivileged::nobody();
    const auto group = std::to_string(nobody.gid);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::to_string(nobody.uid) + "\n" + group + "\n" + group + "\n");
}

}  // namespace

// SPDX-License-Identifier: MIT
// The harness's owning descriptor: one owner, closed exactly once.
#include "descriptor.h"
#include "open_descriptors.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <utility>

namespace {

using harness::Descriptor;

int open_null() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool is_open(int fd) { return fcntl(fd, F_GETFD) >= 0; }

TEST(Descriptor, ClosesWhatItOwnsWhenItEnds)
{
    const auto before = open_descriptors::now();
    int fd = -1;
    {
        const Descriptor owner(open_null());
        fd = owner.get();
        ASSERT_TRUE(owner.is_open());
        EXPECT_TRUE(is_open(fd));
    }
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(open_descriptors::now(), before);
}

TEST(Descriptor, MovedHasOneOwnerWhichClosesItOnce)
{
    Descriptor first(open_null());
    const int fd = first.get();
    Descriptor second(std::move(first));
    // A moved-from one owns nothing, and closes nothing.
    EXPECT_FALSE(first.is_open());  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_EQ(second.get(), fd);
    first.reset();  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    EXPECT_TRUE(is_open(fd));

    Descriptor third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    third.reset();
    EXPECT_FALSE(is_open(fd));
    // A descriptor that reuses the number is someone else's, and stays open.
    const Descriptor other(open_null());
    ASSERT_EQ(other.get(), fd) << "the kernel gives the lowest free number";
    third.reset();
    EXPECT_TRUE(is_open(fd));
}

TEST(Descriptor, AssignedClosesTheOneItHadAndReleasedClosesNone)
{
    Descriptor owner(open_null());
    const int old = owner.get();
    owner = Descriptor(open_null());
    EXPECT_FALSE(is_open(old));
    const int released = owner.release();
    EXPECT_FALSE(owner.is_open());
    EXPECT_TRUE(is_open(released));
    close(released);
    owner.reset(open_null());
    const int now = owner.get();
    owner.reset(now);  // owning the same one again does not close it
    EXPECT_TRUE(is_open(now));
}

}  // namespace

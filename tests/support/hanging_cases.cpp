// SPDX-License-Identifier: MIT
// Cases that hang, and one that does not, for the test of the cases' deadline:
// built with every test binary's main.
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

void spin_forever()
{
    for (volatile unsigned long turns = 0;; turns = turns + 1) {
    }
}

TEST(Hangs, InItsOwnCode) { spin_forever(); }

// The child would sleep on after the test process ended, but for the deadline.
TEST(Hangs, WithAChildRunning)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        for (;;)
            pause();
    spin_forever();
}

TEST(Ends, InTime) { SUCCEED(); }

}  // namespace

// SPDX-License-Identifier: MIT
// Cases that hang, and one that does not, for the test of the cases' deadline,
// and a few for the test of the runner of every test binary (whole_run.sh):
// built with every test binary's main.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

void spin_forever()
{
    for (volatile bool spinning = true; spinning;) {
    }
}

TEST(Hangs, InItsOwnCode) { spin_forever(); }

// The child would sleep on after the test process ended, but for the deadline.
TEST(Hangs, WithAChildRunning)
{
    if (fork() == 0)
        for (;;)
            pause();
    spin_forever();
}

TEST(Ends, InTime) { SUCCEED(); }

// For the runner's test: a case that fails as GoogleTest tells it, and one
// that ends the test process in its middle, with the status of a pass.
TEST(Fails, AsGoogleTestTellsIt) { ADD_FAILURE() << "as it should"; }

TEST(Ends, ByExitingInItsMiddle) { _exit(0); }

// After the last case, the test process lives on for as long as a deadline:
// one left armed once its case ended would end it.
class Lingers : public testing::Environment {
  public:
    void TearDown() override
    {
        const char* seconds = std::getenv("FORK_DEMO_CASE_SECONDS");
        ASSERT_NE(seconds, nullptr) << "the deadline's test gives the deadline";
        std::this_thread::sleep_for(std::chrono::seconds(std::stoul(seconds)));
    }
};

// Registered by the initializer of a static, since main is every test
// binary's; should it throw, the tests end at once.
[[maybe_unused]] testing::Environment* const lingers =  // NOLINT(cert-err58-cpp)
    testing::AddGlobalTestEnvironment(new Lingers);

}  // namespace

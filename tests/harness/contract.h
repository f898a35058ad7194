// SPDX-License-Identifier: MIT
// What the harness's contract tests share: the stand-ins that misbehave, a
// look at every process the test has left, and a fixture that owns them all.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace contract {

// A run of the stand-in of that name, with those arguments and that deadline.
harness::Invocation stand_in(const std::string& name, std::vector<std::string> arguments,
                             std::chrono::milliseconds deadline);

struct Descendant {
    pid_t pid;
    pid_t group;
};

// Every process that descends from this one, zombies included: a process of a
// run that was killed but never reaped is still here.  Read from /proc,
// without touching any of them.
std::vector<Descendant> descendants();
std::vector<pid_t> in_group(const std::vector<Descendant>& processes, pid_t group);

// Waits until that many descendants of this process are in the group.
void wait_for_group(pid_t group, std::size_t count);

// Waits until the process has exited, and leaves it for the harness to reap.
void wait_until_exited(pid_t pid);

// What `caller` reports, run in a child of the test process: a caller of the
// harness of its own, which its first run sets up afresh.  An exception it
// throws is reported as "failed: " and what it says.
std::string reported_by_a_fresh_caller(const std::function<std::string()>& caller);

// How a process of a run ended, as a test expects it.
bool killed(int status);
bool exited_with(int status, int code);

// Every process the test starts is its own: the test process adopts each
// orphan of them, and the test ends by killing and reaping whatever is left
// (and fails, since a run left something).  Should the harness itself hang,
// the test binary's main fails the case at its deadline, and ends everything
// of it, well before CTest's time-out.
class Test : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace contract

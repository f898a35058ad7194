// SPDX-License-Identifier: MIT
// What a correct run looks like, byte for byte and status for status.
#pragma once

#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace expectations {

// 104 whole lines which, split by their leading id, are exactly the parent's
// 52 and the child's 52; nothing on standard error; exactly two processes,
// the one started and the child it announced, both exiting 0.
testing::AssertionResult is_exact_normal_run(const harness::Run& run);

// Each process's lines stand in one unbroken block, as they do when the
// stream is fully buffered and each process writes all of it at once.
testing::AssertionResult each_process_wrote_one_block(const harness::Run& run);

std::vector<std::string> lines_of(const std::string& text);

// Each process's lines in a correct run, in the order it prints them.
std::vector<std::string> expected_parent_lines(pid_t parent, pid_t child);
std::vector<std::string> expected_child_lines(pid_t child);

// For messages: the statuses of every process of a run.
std::string describe_processes(const harness::Run& run);

}  // namespace expectations

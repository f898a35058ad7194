// SPDX-License-Identifier: MIT
// Whose each byte of a run's output is, when the output is two processes'
// bytes interleaved, each in its own order.  A stream that writes a full
// buffer wherever a line ends, as musl's does, lets the kernel put the other
// process's write inside a line, so the output's lines are not each one
// process's; the bytes still are.
#pragma once

#include <string>
#include <vector>

namespace picture {

// For each byte of `out`, whether it is one of `first`'s (else `second`'s),
// in the split of `out` into the two, each in its order, with the fewest
// switches between them; empty when no such split exists.  Meant for texts
// of a few KiB: it takes memory for every pair of lengths.
std::vector<bool> split_between(const std::string& out, const std::string& first, const std::string& second);

}  // namespace picture

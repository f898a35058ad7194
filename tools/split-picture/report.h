// SPDX-License-Identifier: MIT
// What split-picture prints on standard output: after a picture, a table of
// each kind of output's count of each category and the files it wrote; with
// --count, a head line and a line for each category.  Where any run had a
// line cut in two (capture.h), a line more says how many of each kind did.  A write error on
// standard output is a Failure, "write error: <reason>".
#pragma once

#include "options.h"
#include "tally.h"

#include <string>
#include <vector>

namespace picture {

std::string table_of(const std::vector<Series>& batch, const std::vector<Tally>& tallies, const Options& options);

// "terminal: 100 runs", then "two blocks, the parent's first: 81" and so on.
std::string counts_of(const Kind& kind, const Tally& tally);

void print(const std::string& text);

}  // namespace picture

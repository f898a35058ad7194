// SPDX-License-Identifier: MIT
// The picture of a batch, as an SVG document: its parts in the order a
// learner reads them.  Every figure in it comes from the batch's series and
// their tallies, which are those of its record.
#pragma once

#include "layout.h"

#include <string>
#include <vector>

namespace picture {

Batch batch_of(int runs, const std::string& record_path, const Conditions& conditions, std::vector<Series> series);

std::string picture_of(const Batch& batch);

// What the picture's spreads say of one kind of output: a line that names it
// and what it tells, then what the times were.
std::vector<std::string> spread_lines(const Series& series, const Tally& tally);
// "88 µs before the parent's first (100 before to 6637 after)".
std::string spread_text(const Spread& spread, const char* from);

}  // namespace picture

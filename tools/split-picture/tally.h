// SPDX-License-Identifier: MIT
// What a series of runs adds up to: how many of each category, each distinct
// order of lines once with its count and first run, the mixed orders a panel
// draws, and how many of the runs tell times.
#pragma once

#include "categories.h"
#include "running.h"

#include <array>
#include <string>
#include <vector>

namespace picture {

// Runs whose lines came in the same order, drawn once.
struct Group {
    std::string who;
    int count;
    int first_run;
};

// The run of a series with the most cut lines, the first of them where runs
// tie: its order and which of its lines, counted in the order they came, were
// cut.  Run 0: no run had a cut line.
struct MostCut {
    int run = 0;
    std::string who;
    std::vector<std::size_t> cut;
};

struct Tally {
    int runs = 0;
    std::array<int, category_count> count{};
    std::array<std::vector<Group>, category_count> groups;  // in the order of their first run
    bool timed = false;                                     // some run has the kernel's times (capture.h)
    int with_cut_lines = 0;  // runs in which the other process's bytes came inside a line (capture.h)
    MostCut most_cut;        // the run a kind's line of the table draws, where any had a cut line
};

Tally tally(const Series& series);

// A process's writing in a stamped run: from its first write to its last, in
// ns after the parent's first.
struct Window {
    long long first;
    long long last;
};
Window window_of(const Captured& run, bool parent);
// Whether either began before the other had ended: in a stamped run, the
// lines mixed exactly when its two windows overlap.
bool overlap(const Window& a, const Window& b);

// A mixed order a panel draws, with what it is of their range.
struct Chosen {
    const Group* group;
    Category category;
    const char* of_range;  // "", ", the fewest", ", the median", ", the most"
};

// The distinct mixed orders a panel draws, so that it shows their range: of
// both mixed categories together, those with the fewest, the median and the
// most switches (the first run's, when they tie); of an even number of them,
// the median is the lower of the two middle ones.
std::vector<Chosen> mixed_drawn(const Tally& tally);

// The order a kind's line of the table draws: of its mixed runs, the one with
// the most switches; where none mixed, the most common order; nullptr for no
// runs.
const Group* example_of(const Tally& tally);

// The mixed runs a panel counts but does not draw.
int mixed_not_drawn(const Tally& tally);

}  // namespace picture

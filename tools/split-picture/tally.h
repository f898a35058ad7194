// SPDX-License-Identifier: MIT
// What a series of runs adds up to: how many of each category, each distinct
// order of lines once with its count and first run, the mixed orders a panel
// draws, and the spreads of two times over the runs that tell times.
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

struct Spread {
    long long median = 0;
    long long least = 0;
    long long most = 0;
};

struct Tally {
    int runs = 0;
    std::array<int, category_count> count{};
    std::array<std::vector<Group>, category_count> groups;  // in the order of their first run
    bool timed = false;
    int with_cut_lines = 0;  // runs in which the other process's bytes came inside a line (capture.h)
    int told_times = 0;      // the runs the spreads are of: a run whose lines came in one read tells no times
    Spread child_start;      // when the child's first line came
    Spread parent_duration;  // how long after its first line the parent's last one came
};

Tally tally(const Series& series);

// The median (the lower of the middle two), the least and the most.
Spread spread_of(std::vector<long long> values);

// Whether a run's times tell anything: it was read as it ran, in more than
// one read.
bool tells_times(const Captured& run);
long long child_start(const Captured& run);
long long parent_duration(const Captured& run);

// A mixed order a panel draws, with what it is of their range.
struct Chosen {
    const Group* group;
    Category category;
    const char* of_range;  // "", ", the fewest", ", the median", ", the most"
};

// The distinct mixed orders a panel draws, so that it shows their range: of
// both mixed categories together, those with the fewest, the median and the
// most switches (the first run's, when they tie).
std::vector<Chosen> mixed_drawn(const Tally& tally);
constexpr std::size_t most_mixed_drawn = 3;

// The mixed runs a panel counts but does not draw.
int mixed_not_drawn(const Tally& tally);

}  // namespace picture

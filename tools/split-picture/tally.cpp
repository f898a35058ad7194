// SPDX-License-Identifier: MIT
#include "tally.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace picture {

namespace {

MostCut most_cut_of(const Captured& run)
{
    MostCut most{run.number, run.who, {}};
    for (std::size_t i = 0; i < run.lines.size(); ++i)
        if (run.lines[i].cut)
            most.cut.push_back(i);
    return most;
}

}  // namespace

Window window_of(const Captured& run, bool parent)
{
    const char letter = parent ? 'P' : 'C';
    return {run.lines[run.who.find(letter)].nanos, run.lines[run.who.rfind(letter)].nanos};
}

// Windows that only touch don't overlap: 0 to 10 and 10 to 20 give false, 0 to 10 and 5 to 20 give
// true.
bool overlap(const Window& a, const Window& b) { return a.first < b.last && b.first < a.last; }

Tally tally(const Series& series)
{
    Tally result;
    result.runs = static_cast<int>(series.runs.size());
    for (const auto& run : series.runs) {
        const auto c = index_of(category_of(run.who));
        ++result.count[c];
        auto& groups = result.groups[c];
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.who == run.who; });
        if (same != groups.end())
            ++same->count;
        else
            groups.push_back({run.who, 1, run.number});
        result.timed = result.timed || run.timed;
        result.with_cut_lines += run.cut_lines > 0 ? 1 : 0;
        if (run.cut_lines > static_cast<int>(result.most_cut.cut.size()))
            result.most_cut = most_cut_of(run);
    }
    return result;
}

std::vector<Chosen> mixed_drawn(const Tally& tally)
{
    std::vector<Chosen> mixed;
    for (const Category c : all_categories) {
        const auto& groups = tally.groups[index_of(c)];
        const auto chosen = [c](const Group& group) { return Chosen{&group, c, ""}; };
        if (is_mixed(c))
            std::transform(groups.begin(), groups.end(), std::back_inserter(mixed), chosen);
    }
    // Fewest switches first, and equal ones by first run, so the result doesn't depend on the
    // order of the categories.
    std::stable_sort(mixed.begin(), mixed.end(), [](const Chosen& a, const Chosen& b) {
        const int by_switches = switches(a.group->who) - switches(b.group->who);
        return by_switches != 0 ? by_switches < 0 : a.group->first_run < b.group->first_run;
    });
    const std::size_t n = mixed.size();
    if (n <= 1)
        return mixed;
    if (n == 2)
        return {{mixed[0].group, mixed[0].category, ", the fewest"}, {mixed[1].group, mixed[1].category, ", the most"}};
    // The lower middle for an even number: index 1 of 4. From three orders up it is neither the
    // first nor the last, so no order is drawn twice.
    const Chosen& median = mixed[(n - 1) / 2];
    return {{mixed[0].group, mixed[0].category, ", the fewest"},
            {median.group, median.category, ", the median"},
            {mixed[n - 1].group, mixed[n - 1].category, ", the most"}};
}

const Group* example_of(const Tally& tally)
{
    const auto mixed = mixed_drawn(tally);
    // The last one drawn has the most switches, also when it is the only one.
    if (!mixed.empty())
        return mixed.back().group;
    // The first of the most common, in the categories' order.
    const Group* most = nullptr;
    // max_element() gives the first of equals and the comparison below is strict, so a tie goes to
    // the earlier category, then the earlier run.
    for (const auto& groups : tally.groups) {
        const auto top = std::max_element(groups.begin(), groups.end(),
                                          [](const Group& a, const Group& b) { return a.count < b.count; });
        if (top != groups.end() && (most == nullptr || top->count > most->count))
            most = &*top;
    }
    return most;
}

// Counts runs, not orders: with groups of 5, 3, 2 and 1 runs, sorted by switches, the third is
// left out, so 11 - 5 - 3 - 1 = 2.
int mixed_not_drawn(const Tally& tally)
{
    const int mixed = std::accumulate(all_categories.begin(), all_categories.end(), 0, [&](int sum, Category c) {
        return sum + (is_mixed(c) ? tally.count[index_of(c)] : 0);
    });
    const auto drawn = mixed_drawn(tally);
    return std::accumulate(drawn.begin(), drawn.end(), mixed,
                           [](int left, const Chosen& chosen) { return left - chosen.group->count; });
}

}  // namespace picture

// SPDX-License-Identifier: MIT
// Over every run of each kind of output: the median, and the least to the
// most, of when the child's first line came and of when the parent's last
// one did, over the runs that tell times; a kind that tells none says why.
// Then the rule of mixing, which the times bear out.
#include "categories.h"
#include "layout.h"
#include "picture.h"
#include "style.h"

#include <cstdlib>

namespace picture {

namespace {

// A time said as before or after the parent's first line, never as a
// negative number of microseconds.
std::string side(long long micros) { return micros < 0 ? "before" : "after"; }

// Why a kind of output tells no times, or "" when it tells some.
std::string no_times(const Series& series, const Tally& tally)
{
    if (!tally.timed)
        return std::string(series.kind->label) + ": read only after each run: no times";
    if (tally.told_times == 0)
        return std::string(series.kind->label) + ": in all " + std::to_string(tally.runs) + " runs all " +
               std::to_string(lines_per_run) + " lines came in one read: no times";
    return "";
}

}  // namespace

std::string spread_text(const Spread& s, const char* from)
{
    const std::string range =
        side(s.least) == side(s.most)
            ? std::to_string(std::llabs(s.least)) + " to " + std::to_string(std::llabs(s.most)) + " " + side(s.most)
            : std::to_string(-s.least) + " before to " + std::to_string(s.most) + " after";
    return std::to_string(std::llabs(s.median)) + " µs " + side(s.median) + " " + from + " (" + range + ")";
}

std::vector<std::string> spread_lines(const Series& series, const Tally& tally)
{
    const std::string none = no_times(series, tally);
    if (!none.empty())
        return {none};
    return {std::string(series.kind->label) + ", over the " + std::to_string(tally.told_times) + " of " +
                std::to_string(tally.runs) + " runs whose lines came in more than one read:",
            "child's first line: " + spread_text(tally.child_start, "the parent's first"),
            "parent's last line: " + spread_text(tally.parent_duration, "its first")};
}

void draw_spreads(Svg& svg, const Batch& batch)
{
    svg.text(style::left, svg.y, "Over all " + std::to_string(batch.runs) + " runs on each kind of output",
             {style::body, nullptr, nullptr, true});
    svg.text(style::left, svg.y + 23, "the median, and the least to the most, over the runs whose lines came in",
             {style::small});
    svg.text(style::left, svg.y + 44, "more than one read (a run read at once tells no times)", {style::small});
    svg.y += 74;
    for (std::size_t k = 0; k < batch.series.size(); ++k) {
        const auto lines = spread_lines(batch.series[k], batch.tallies[k]);
        svg.begin_group("spread");
        svg.text(style::left, svg.y, lines[0], {style::small, nullptr, nullptr, true});
        for (std::size_t i = 1; i < lines.size(); ++i)
            svg.text(style::left + 24, svg.y + style::line_step * static_cast<double>(i), lines[i], {style::small});
        svg.end_group();
        svg.y += lines.size() == 1 ? 30 : 70;
    }
    svg.y = draw_lines(svg, style::left, svg.y, wrapped(mixing_rule, style::small_line_chars)) + 20;
}

}  // namespace picture

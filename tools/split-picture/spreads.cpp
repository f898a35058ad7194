// SPDX-License-Identifier: MIT
// Over the runs the kernel stamped, of each series: the median, and the
// least to the most, of when the child's first write was and of when the
// parent's last one was; a system that stamps nothing says so.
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
    return {series_label(series) + ", over its " + std::to_string(tally.told_times) + " runs:",
            "child's first write: " + spread_text(tally.child_start, "the parent's first"),
            "parent's last write: " + spread_text(tally.parent_duration, "its first")};
}

void draw_spreads(Svg& svg, const Batch& batch)
{
    svg.text(style::left, svg.y, "When the kernel took the writes, over every stamped run",
             {style::body, nullptr, nullptr, true});
    svg.y = draw_lines(svg, style::left, svg.y + 23,
                       wrapped(std::string(kernel_time) + " Of each: the median, and the least to the most.",
                               style::small_line_chars)) +
            30;
    bool any = false;
    for (std::size_t k = 0; k < batch.series.size(); ++k) {
        if (batch.tallies[k].told_times == 0)
            continue;
        any = true;
        const auto lines = spread_lines(batch.series[k], batch.tallies[k]);
        svg.begin_group("spread");
        svg.text(style::left, svg.y, lines[0], {style::small, nullptr, nullptr, true});
        for (std::size_t i = 1; i < lines.size(); ++i)
            svg.text(style::left + 24, svg.y + style::line_step * static_cast<double>(i), lines[i], {style::small});
        svg.end_group();
        svg.y += 70;
    }
    if (!any) {
        svg.begin_group("spread");
        svg.y = draw_lines(svg, style::left, svg.y, wrapped(no_stamps, style::small_line_chars)) + 30;
        svg.end_group();
    }
}

}  // namespace picture

// SPDX-License-Identifier: MIT
// Why the lines mixed, run by run: for each series of stamped runs on a
// line-buffered output, a column in which each run is a strip, the parent's
// window above the child's on one time axis, grey behind it when its lines
// mixed, the strips sorted by when the child began.  A learner sees that the
// grey strips are exactly those whose two windows overlap.  The columns stand
// side by side on one axis, so that a series pinned to one CPU and one pinned
// to two compare at a glance.
#include "categories.h"
#include "layout.h"
#include "picture.h"
#include "style.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace picture {

namespace {

constexpr double strip_height = 5;
constexpr double bar_height = 2;

struct Column {
    const Series* series;
    const Tally* tally;
    std::vector<const Captured*> runs;  // sorted by when the child began
};

std::vector<Column> columns_of(const Batch& batch)
{
    std::vector<Column> columns;
    for (std::size_t k = 0; k < batch.series.size(); ++k) {
        const Series& series = batch.series[k];
        if (series.kind->one_write || batch.tallies[k].told_times == 0)
            continue;
        Column column{&series, &batch.tallies[k], {}};
        for (const auto& run : series.runs)
            if (run.timed)
                column.runs.push_back(&run);
        std::stable_sort(column.runs.begin(), column.runs.end(), [](const Captured* a, const Captured* b) {
            return window_of(*a, false).first < window_of(*b, false).first;
        });
        columns.push_back(std::move(column));
    }
    return columns;
}

struct Axis {
    long long earliest = 0;  // ns
    long long latest = 1;
    double left = 0;
    double width = 1;
    double x_of(long long nanos) const
    {
        const long long clipped = std::clamp(nanos, earliest, latest);
        return left + width * static_cast<double>(clipped - earliest) / static_cast<double>(latest - earliest);
    }
};

// From the earliest first write to where nine runs in ten have ended, so
// that one slow run does not squeeze the others into a corner.
Axis axis_for(const std::vector<Column>& columns)
{
    Axis axis;
    std::vector<long long> ends;
    for (const auto& column : columns)
        for (const Captured* run : column.runs) {
            axis.earliest = std::min(axis.earliest, window_of(*run, false).first);
            ends.push_back(std::max(window_of(*run, true).last, window_of(*run, false).last));
        }
    std::sort(ends.begin(), ends.end());
    if (!ends.empty())
        axis.latest = std::max(axis.earliest + 1000, ends[ends.size() * 9 / 10]);
    return axis;
}

void draw_strip(Svg& svg, const Axis& axis, double top, const Captured& run)
{
    const Window parent = window_of(run, true);
    const Window child = window_of(run, false);
    svg.begin_group("strip");
    svg.rect(axis.left, top, axis.width, strip_height,
             is_mixed(category_of(run.who)) ? style::mixed_band : style::background);
    for (const bool p : {true, false}) {
        const Window& w = p ? parent : child;
        const double x = axis.x_of(w.first);
        svg.rect(x, top + (p ? 0.5 : 2.5), std::max(axis.x_of(w.last) - x, 1.0), bar_height, style::colour_of(p));
    }
    svg.end_group();
}

// Under a column: how many runs of each category, the mixed ones with the
// range of their switches.
void draw_foot(Svg& svg, double x, double baseline, const Column& column, int chars)
{
    std::vector<std::string> lines;
    for (const Category c : all_categories) {
        const int count = column.tally->count[index_of(c)];
        if (count == 0)
            continue;
        std::string line = count_of(count) + name_of(c);
        if (is_mixed(c)) {
            int least = lines_per_run;
            int most = 0;
            for (const Captured* run : column.runs)
                if (category_of(run->who) == c) {
                    least = std::min(least, switches(run->who));
                    most = std::max(most, switches(run->who));
                }
            line += ", " + (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                    " switches";
        }
        for (const auto& part : wrapped(line, chars))
            lines.push_back(part);
    }
    svg.begin_group("strips-foot");
    draw_lines(svg, x, baseline, lines);
    svg.end_group();
}

}  // namespace

void draw_strips(Svg& svg, const Batch& batch)
{
    const auto columns = columns_of(batch);
    if (columns.empty())
        return;
    svg.text(style::left, svg.y, "Why the lines mixed, run by run", {style::body, nullptr, nullptr, true});
    const std::string caption = "Each strip is one run of the socket through stdbuf -oL: the parent's window above, "
                                "the child's below, sorted by when the child began; grey behind it when its lines "
                                "mixed. " +
                                std::string(window_definition) + " " + mixing_rule;
    svg.y = draw_lines(svg, style::left, svg.y + 24, wrapped(caption, style::small_line_chars)) + 30;
    const double gap = 20;
    const auto n = static_cast<double>(columns.size());
    const double width = (style::width - 2 * style::left - gap * (n - 1)) / n;
    const int chars = static_cast<int>(width / 8.6);
    Axis axis = axis_for(columns);
    std::size_t most = 0;
    for (const auto& column : columns)
        most = std::max(most, column.runs.size());
    const double top = svg.y + 10;
    const double bottom = top + strip_height * static_cast<double>(most);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        axis.left = style::left + static_cast<double>(c) * (width + gap);
        axis.width = width;
        svg.begin_group("strips");
        svg.text(axis.left, svg.y, pinning_of(*columns[c].series),
                 {style::small, nullptr, nullptr, true, "column"});
        for (std::size_t r = 0; r < columns[c].runs.size(); ++r)
            draw_strip(svg, axis, top + strip_height * static_cast<double>(r), *columns[c].runs[r]);
        svg.path("M" + number(axis.x_of(0)) + " " + number(bottom + 2) + "v6M" +
                     number(axis.left + axis.width) + " " + number(bottom + 2) + "v6",
                 std::string("stroke=\"") + style::faint + "\"");
        svg.text(axis.x_of(0), bottom + 24, "0", {style::small, style::quiet_ink, "middle"});
        svg.text(axis.left + axis.width, bottom + 24, std::to_string(axis.latest / 1000) + " µs",
                 {style::small, style::quiet_ink, "end"});
        svg.end_group();
        draw_foot(svg, axis.left, bottom + 50, columns[c], chars);
    }
    svg.y = bottom + 50 + style::line_step * 5 + 20;
    if (!batch.left_out.empty()) {
        std::string said = batch.left_out + ".";
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        svg.begin_group("left-out");
        svg.y = draw_lines(svg, style::left, svg.y, wrapped(said, style::small_line_chars)) + 30;
        svg.end_group();
    }
}

}  // namespace picture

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
#include <numeric>

namespace picture {

namespace {

constexpr double strips_tallest = 190;  // all of a column's strips, however many runs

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
        if (series.kind->one_write || !batch.tallies[k].timed)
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

// From where nine runs in ten had begun to where nine in ten had ended, and
// at least from the parent's first write, so that one slow run does not
// squeeze the others into a corner; a bar beyond is cut at the edge.
Axis axis_for(const std::vector<Column>& columns)
{
    Axis axis;
    std::vector<long long> begins;
    std::vector<long long> ends;
    for (const auto& column : columns)
        for (const Captured* run : column.runs) {
            begins.push_back(window_of(*run, false).first);
            ends.push_back(std::max(window_of(*run, true).last, window_of(*run, false).last));
        }
    std::sort(begins.begin(), begins.end());
    std::sort(ends.begin(), ends.end());
    if (!ends.empty()) {
        axis.earliest = std::min(0LL, begins[begins.size() / 10]);
        axis.latest = std::max(axis.earliest + 1000, ends[ends.size() * 9 / 10]);
    }
    return axis;
}

void draw_strip(Svg& svg, const Axis& axis, double top, double height, const Captured& run)
{
    const Window parent = window_of(run, true);
    const Window child = window_of(run, false);
    svg.begin_group("strip");
    svg.rect(axis.left, top, axis.width, height,
             is_mixed(category_of(run.who)) ? style::mixed_band : style::background);
    for (const bool p : {true, false}) {
        const Window& w = p ? parent : child;
        // Both edges as written, not the left and the width: rounded apart,
        // they could leave a gap between two windows that overlapped.
        const double x = as_written(axis.x_of(w.first));
        const double right = as_written(axis.x_of(w.last));
        svg.rect(x, top + (p ? 0 : height / 2), std::max(right - x, 1.0), height / 2, style::colour_of(p));
    }
    svg.end_group();
}

// Under a column: how many of its runs mixed, and how many came as two
// blocks, either way.
void draw_foot(Svg& svg, double x, double baseline, const Column& column)
{
    const int mixed = std::accumulate(all_categories.begin(), all_categories.end(), 0, [&](int sum, Category c) {
        return sum + (is_mixed(c) ? column.tally->count[index_of(c)] : 0);
    });
    svg.begin_group("strips-foot");
    draw_lines(svg, x, baseline, {count_of(mixed) + "mixed", count_of(column.tally->runs - mixed) + "two blocks"});
    svg.end_group();
}

void draw_columns(Svg& svg, const std::vector<Column>& columns)
{
    const double gap = 14;
    const auto n = static_cast<double>(columns.size());
    const double width = (style::width - 2 * style::left - gap * (n - 1)) / n;
    Axis axis = axis_for(columns);
    const std::size_t most =
        std::accumulate(columns.begin(), columns.end(), std::size_t{0},
                        [](std::size_t so_far, const auto& column) { return std::max(so_far, column.runs.size()); });
    const double height = std::min(4.0, strips_tallest / static_cast<double>(most));
    const double top = svg.y + 10;
    const double bottom = top + height * static_cast<double>(most);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        axis.left = style::left + static_cast<double>(c) * (width + gap);
        axis.width = width;
        svg.begin_group("strips");
        svg.text(axis.left, svg.y, pinning_of(*columns[c].series), {style::small, nullptr, nullptr, true, "column"});
        for (std::size_t r = 0; r < columns[c].runs.size(); ++r)
            draw_strip(svg, axis, top + height * static_cast<double>(r), height, *columns[c].runs[r]);
        svg.path("M" + number(axis.x_of(0)) + " " + number(bottom + 2) + "v6M" + number(axis.left + axis.width) + " " +
                     number(bottom + 2) + "v6",
                 std::string("stroke=\"") + style::faint + "\"");
        // 0 where it has room beside the axis's end, which says how far it goes.
        const std::string end = std::to_string(axis.latest / 1000) + " µs";
        if (axis.x_of(0) + 10 < axis.left + axis.width - 9.0 * static_cast<double>(end.size()))
            svg.text(axis.x_of(0), bottom + 24, "0", {style::small, style::quiet_ink, "middle"});
        svg.text(axis.left + axis.width, bottom + 24, end, {style::small, style::quiet_ink, "end"});
        svg.end_group();
        draw_foot(svg, axis.left, bottom + 48, columns[c]);
    }
    svg.y = bottom + 48 + style::line_step + 30;
}

}  // namespace

std::string why_picture_of(const Batch& batch)
{
    Svg svg;
    draw_title(svg, batch, "Lesson 3, why: when each process wrote");
    const auto columns = columns_of(batch);
    const std::string caption =
        columns.empty() ? std::string(no_stamps)
                        : "Each strip is a run of the socket through stdbuf\u00a0-oL, sorted by when the child began: "
                          "the parent's window above, the child's below, grey where the lines mixed. " +
                              std::string(window_definition) + " " + mixing_rule + " " + kernel_time;
    svg.y = draw_lines(svg, style::left, svg.y, wrapped(caption, style::small_line_chars)) + 36;
    if (!columns.empty())
        draw_columns(svg, columns);
    if (!batch.left_out.empty()) {
        std::string said = batch.left_out + ".";
        said[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(said[0])));
        svg.begin_group("left-out");
        svg.y = draw_lines(svg, style::left, svg.y - 10, wrapped(said, style::small_line_chars)) + 30;
        svg.end_group();
    }
    return svg.document(style::width, svg.y - 14, "fork-demo: lesson 3, why, drawn by split-picture");
}

}  // namespace picture

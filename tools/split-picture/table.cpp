// SPDX-License-Identifier: MIT
// The picture of lesson 3 by kind of output: a table with a line for each
// kind, how many of its runs came in each category, and under the counts the
// run of that kind whose lines switched most often between the processes, or,
// where none mixed, its most common order: a row of a cell for each line.
#include "categories.h"
#include "layout.h"
#include "style.h"

#include <algorithm>

namespace picture {

namespace {

constexpr double numbers_left = 172;  // the kinds' names left of it, the counts right
constexpr double numbers_width = style::width - style::left - numbers_left;
constexpr double column_width = numbers_width / category_count;
constexpr double row_height = 14;

double column_middle(std::size_t c) { return numbers_left + column_width * (static_cast<double>(c) + 0.5); }

// The categories' names as the columns' heads: "two blocks," over the first
// two, "mixed," over the others, and under each the rest of its name.
void draw_head(Svg& svg)
{
    svg.begin_group("table-head");
    double lowest = svg.y;
    for (std::size_t pair = 0; pair < 2; ++pair) {
        const std::string name = name_of(all_categories[2 * pair]);
        const std::string first = name.substr(0, name.find(' ', name.find(',')));
        svg.text((column_middle(2 * pair) + column_middle(2 * pair + 1)) / 2, svg.y, first,
                 {style::small, nullptr, "middle", true});
        for (std::size_t c = 2 * pair; c < 2 * pair + 2; ++c) {
            const std::string own = std::string(name_of(all_categories[c])).substr(first.size() + 1);
            const auto lines = wrapped(own, 8);
            for (std::size_t i = 0; i < lines.size(); ++i)
                svg.text(column_middle(c), svg.y + style::line_step * static_cast<double>(i + 1), lines[i],
                         {style::small, nullptr, "middle", true});
            lowest = std::max(lowest, svg.y + style::line_step * static_cast<double>(lines.size()));
        }
    }
    svg.end_group();
    svg.y = lowest + 24;
}

void draw_kind(Svg& svg, const Series& series, const Tally& tally)
{
    svg.begin_group("kind-row");
    svg.text(style::left, svg.y, series_label(series), {style::small, nullptr, nullptr, true, "kind"});
    svg.text(style::left, svg.y + 18, series.kind->buffering_short, {style::small, style::quiet_ink});
    for (const Category c : all_categories)
        svg.text(column_middle(index_of(c)), svg.y, std::to_string(tally.count[index_of(c)]),
                 {style::small, nullptr, "middle", false, "count"});
    if (const Group* shown = example_of(tally); shown != nullptr)
        draw_row(svg, numbers_left, svg.y + 6, numbers_width, shown->who);
    svg.end_group();
    svg.y += 44;
}

}  // namespace

void draw_row(Svg& svg, double x, double top, double width, const std::string& who)
{
    const double cell = width / static_cast<double>(lines_per_run);
    svg.begin_group("row");
    for (std::size_t start = 0; start < who.size();) {
        std::size_t end = start;
        while (end < who.size() && who[end] == who[start])
            ++end;
        svg.rect(x + cell * static_cast<double>(start), top, cell * static_cast<double>(end - start), row_height,
                 style::colour_of(who[start] == 'P'));
        start = end;
    }
    svg.end_group();
}

std::string count_of(int count) { return "×" + std::to_string(count) + " "; }

std::string output_picture_of(const Batch& batch)
{
    Svg svg;
    draw_title(svg, batch, "Lesson 3: how the lines came");
    draw_swatches(svg);
    svg.y = draw_lines(svg, style::left, svg.y,
                       wrapped("How many runs of each kind came each way; under the counts, its run "
                               "whose lines switched most often between the processes, or else its most "
                               "common order, a cell a line.",
                               style::small_line_chars)) +
            28;
    draw_head(svg);
    for (std::size_t k = 0; k < batch.series.size(); ++k)
        if (batch.series[k].cpus.empty())
            draw_kind(svg, batch.series[k], batch.tallies[k]);
    svg.y = draw_lines(svg, style::left, svg.y - 4,
                       wrapped("Fully buffered, each process wrote its " + std::to_string(lines_per_process) +
                                   " lines in one write(): two blocks, always.",
                               style::small_line_chars)) +
            16;
    return svg.document(style::width, svg.y,
                        "fork-demo: " + std::to_string(batch.runs) +
                            " runs on each kind of output, drawn by split-picture");
}

}  // namespace picture

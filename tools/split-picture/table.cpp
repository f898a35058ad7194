// SPDX-License-Identifier: MIT
// The picture of lesson 3 by kind of output: a table with a line for each
// kind, how many of its runs came in each category, and under the counts the
// run of that kind whose lines switched most often between the processes, or,
// where none mixed, its most common order: a row of a cell for each line.
// Where a kind's runs had lines cut in two (capture.h), its row is the run
// with the most of them, each marked, and how many runs had one is said under
// it; the legend names the mark only in a picture that draws one.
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
constexpr double mark_width = 10;  // a cut line's wedge, wider than its cell, so that it reads on a phone
constexpr double mark_height = 8;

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
    if (tally.with_cut_lines > 0)
        draw_row(svg, numbers_left, svg.y + 6, numbers_width, tally.most_cut.who, tally.most_cut.cut);
    else if (const Group* shown = example_of(tally); shown != nullptr)
        draw_row(svg, numbers_left, svg.y + 6, numbers_width, shown->who);
    svg.end_group();
    svg.y += 44;
}

bool any_cut(const Batch& batch)
{
    for (std::size_t k = 0; k < batch.series.size(); ++k)
        if (batch.series[k].cpus.empty() && batch.tallies[k].with_cut_lines > 0)
            return true;
    return false;
}

// Under the swatches, within the one screen a picture fits: the caption it
// comes with is a line shorter.
void draw_cut_legend(Svg& svg)
{
    const double top = svg.y - 18;
    svg.begin_group("cut-legend");
    draw_cut_mark(svg, style::left + 10, top + 6);
    svg.text(style::left + 26, top + 15.5, cut_line, {style::small});
    svg.end_group();
    svg.y = top + 42;
}

// How many runs of each kind had a cut line, those that had any, where the
// picture says what its fully buffered kinds showed when none had: each
// kind's line of the table has no room for it within one screen.
std::string cuts_said(const Batch& batch)
{
    std::string said;
    for (std::size_t k = 0; k < batch.series.size(); ++k)
        if (batch.series[k].cpus.empty() && batch.tallies[k].with_cut_lines > 0)
            said += (said.empty() ? "" : "; ") + series_label(batch.series[k]) + " " +
                    std::to_string(batch.tallies[k].with_cut_lines);
    return "Runs with a line cut in two: " + said + ".";
}

// What the fully buffered kinds showed: each process's lines in one write()
// where every run came as two blocks, whole; more than one where any mixed
// or was cut, as where the C library's buffer holds fewer than them.
std::string fully_buffered_said(const Batch& batch)
{
    bool apart = true;
    for (std::size_t k = 0; k < batch.series.size(); ++k) {
        const Tally& t = batch.tallies[k];
        if (batch.series[k].kind->one_write)
            apart = apart && t.with_cut_lines == 0 && t.count[index_of(Category::mixed_parent_began)] == 0 &&
                    t.count[index_of(Category::mixed_child_began)] == 0;
    }
    if (apart)
        return "Fully buffered, each process wrote its " + std::to_string(lines_per_process) +
               " lines in one write(): two blocks, always.";
    return "Fully buffered, yet runs mixed or were cut: each process wrote its " + std::to_string(lines_per_process) +
           " lines in more than one write().";
}

}  // namespace

void draw_cut_mark(Svg& svg, double x, double top)
{
    svg.path("M" + number(x) + " " + number(top) + "l" + number(mark_width / 2) + " " + number(mark_height) + "h" +
                 number(-mark_width) + "z",
             std::string("class=\"cut\" fill=\"") + style::ink + "\"");
}

void draw_row(Svg& svg, double x, double top, double width, const std::string& who, const std::vector<std::size_t>& cut)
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
    if (cut.empty())
        return;
    svg.begin_group("cut-marks");
    for (const std::size_t line : cut)
        draw_cut_mark(svg, x + cell * (static_cast<double>(line) + 0.5), top + row_height + 1);
    svg.end_group();
}

std::string count_of(int count) { return "×" + std::to_string(count) + " "; }

std::string output_picture_of(const Batch& batch)
{
    Svg svg;
    draw_title(svg, batch, "Lesson 3: how the lines came");
    draw_swatches(svg);
    const bool cuts = any_cut(batch);
    if (cuts)
        draw_cut_legend(svg);
    // Two rows with the cut legend, three without, so that a heading of
    // three rows (a long kernel's name, many cores, a load that changed)
    // still leaves the picture within one screen.
    svg.y = draw_lines(svg, style::left, svg.y,
                       wrapped(cuts ? "How many runs came each way; a cell a line: its run with most lines cut in "
                                      "two, else most switches."
                                    : "How many runs of each kind came each way; under the counts, its run "
                                      "whose lines switched most often, or else its most common order, a cell "
                                      "a line.",
                               style::small_line_chars)) +
            28;
    draw_head(svg);
    for (std::size_t k = 0; k < batch.series.size(); ++k)
        if (batch.series[k].cpus.empty())
            draw_kind(svg, batch.series[k], batch.tallies[k]);
    if (cuts)
        svg.begin_group("cut-counts");
    // Clear of the wedges under the last row, where any are drawn.
    svg.y = draw_lines(svg, style::left, svg.y - (cuts ? 0 : 4),
                       wrapped(cuts ? cuts_said(batch) : fully_buffered_said(batch), style::small_line_chars)) +
            16;
    if (cuts)
        svg.end_group();
    return svg.document(style::width, svg.y,
                        "fork-demo: " + std::to_string(batch.runs) +
                            " runs on each kind of output, drawn by split-picture");
}

}  // namespace picture

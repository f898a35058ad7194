// SPDX-License-Identifier: MIT
// A panel for each kind of output: its totals, each category of run once
// with its count, and of the distinct mixed runs those with the fewest, the
// median and the most switches.  Every panel is as tall as the others, so
// that the panels line up whatever each draws.
#include "categories.h"
#include "layout.h"
#include "style.h"


namespace picture {

std::string count_of(int count) { return "×" + std::to_string(count) + " "; }

void draw_row(Svg& svg, double top, const std::string& who)
{
    svg.begin_group("row");
    for (std::size_t start = 0; start < who.size();) {
        std::size_t end = start;
        while (end < who.size() && who[end] == who[start])
            ++end;
        const bool parent = who[start] == 'P';
        const double x = style::left + style::cell * static_cast<double>(start);
        const double w = style::cell * static_cast<double>(end - start);
        svg.rect(x, top, w, style::row_height, style::colour_of(parent));
        if (end - start >= 3)
            svg.text(x + w / 2, top + 15.5, parent ? "P" : "C",
                     {style::small, parent ? style::on_parent_colour : nullptr, "middle", true});
        start = end;
    }
    svg.end_group();
}

namespace {

const TextStyle label{style::small, nullptr, nullptr, false, "label"};

std::string none_in(int count, int runs)
{
    return count == 0 ? " (none in " + std::to_string(runs) + (runs == 1 ? " run)" : " runs)") : std::string();
}

void draw_empty_row(Svg& svg, double top)
{
    const std::string dashed = std::string(" stroke=\"") + style::empty_row + "\" stroke-dasharray=\"4 3\"";
    svg.rect(style::left + 0.5, top + 0.5, style::cell * lines_per_run - 1, style::row_height - 1, "none",
             dashed.c_str());
}

// Two lines: the blocks' totals, then the mixed ones'.
double draw_totals(Svg& svg, double y, const Tally& tally)
{
    std::string blocks;
    std::string mixed;
    for (const Category c : all_categories) {
        std::string& line = is_mixed(c) ? mixed : blocks;
        line += (line.empty() ? "" : " · ") + count_of(tally.count[index_of(c)]) + name_of(c);
    }
    const TextStyle totals{style::small, nullptr, nullptr, false, "totals"};
    svg.text(style::left, y, blocks, totals);
    svg.text(style::left, y + style::line_step, mixed, totals);
    return y + style::line_step;
}

// The rows of the mixed runs, or what there was instead; returns how much
// height they took.
double draw_mixed_rows(Svg& svg, double top, const Kind& kind, const Tally& tally)
{
    const auto drawn = mixed_drawn(tally);
    if (drawn.empty()) {
        svg.text(style::left, top + 16, count_of(0) + any_mixed + none_in(0, tally.runs), label);
        if (!kind.one_write)
            return style::slot;
        draw_lines(svg, style::left + 24, top + 40,
                   wrapped("each process wrote all its " + std::to_string(lines_per_process) +
                               " lines in one write(), so they could only come as two blocks",
                           style::small_line_chars - 3));
        return 70;
    }
    for (std::size_t r = 0; r < drawn.size(); ++r) {
        const Group& g = *drawn[r].group;
        const double y = top + static_cast<double>(r) * style::slot;
        svg.text(style::left, y + 16,
                 count_of(g.count) + name_of(drawn[r].category) + ", " + std::to_string(switches(g.who)) + " switches" +
                     drawn[r].of_range + " (run " + std::to_string(g.first_run) + ")",
                 label);
        draw_row(svg, y + 22, g.who);
    }
    return static_cast<double>(drawn.size()) * style::slot;
}

// Marks at the first line, the last of one process's count and the last.
void draw_line_axis(Svg& svg, double axis)
{
    std::string marks;
    for (const int line : {1, lines_per_process, lines_per_run})
        marks += "M" + number(style::left + style::cell * (line - 0.5)) + " " + number(axis) + "v6";
    svg.path(marks, std::string("stroke=\"") + style::faint + "\"");
    svg.text(style::left + style::cell * 0.5, axis + 22, "line 1", {style::small, style::quiet_ink, "start"});
    svg.text(style::left + style::cell * (lines_per_process - 0.5), axis + 22, std::to_string(lines_per_process),
             {style::small, style::quiet_ink, "middle"});
    svg.text(style::left + style::cell * (lines_per_run - 0.5), axis + 22, std::to_string(lines_per_run),
             {style::small, style::quiet_ink, "end"});
}

}  // namespace

void draw_panel(Svg& svg, const Series& series, const Tally& tally, const std::string& record_path)
{
    const Kind& kind = *series.kind;
    svg.begin_group("panel");
    const std::string title = series_label(series);
    svg.text(style::left, svg.y, title, {style::body, nullptr, nullptr, true, "kind"});
    svg.text(style::left + 10.2 * static_cast<double>(title.size()) + 10, svg.y,
             std::string("(") + kind.buffering + ")", {style::small, style::quiet_ink});
    double top = draw_totals(svg, svg.y + 24, tally) + 6;
    for (const Category c : all_categories) {
        if (is_mixed(c))
            continue;
        const int count = tally.count[index_of(c)];
        svg.text(style::left, top + 16, count_of(count) + name_of(c) + none_in(count, tally.runs), label);
        if (count > 0)
            draw_row(svg, top + 22, tally.groups[index_of(c)][0].who);
        else
            draw_empty_row(svg, top + 22);
        top += style::slot;
    }
    // The marks come right under the rows, and the space that fewer rows
    // leave comes after them, so that it reads as the gap between panels.
    const double used = draw_mixed_rows(svg, top, kind, tally);
    const double spare = static_cast<double>(most_mixed_drawn) * style::slot - used;
    top += used;
    const int more = mixed_not_drawn(tally);
    if (more > 0)
        svg.text(style::left, top + 10,
                 "and " + std::to_string(more) + " more mixed " + (more == 1 ? "run" : "runs") +
                     ", not drawn; every run is in " + record_path,
                 {style::small, nullptr, nullptr, false, "more"});
    draw_line_axis(svg, top + 18);
    svg.end_group();
    svg.y = top + 18 + 58 + spare;
}

}  // namespace picture

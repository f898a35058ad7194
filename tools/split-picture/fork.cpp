// SPDX-License-Identifier: MIT
// The picture of lessons 1 and 2, from one run: what fork() returned in each
// process, and each one's copy of the counter, line by line.
#include "layout.h"
#include "style.h"

#include <cstdlib>

namespace picture {

namespace {

// Draws one run as two stacked panels, the parent's above the child's. fork_picture_of() takes the
// first run of the batch's first series, and draw_process() is called once for each process. It
// has what_it_said() pick the numbers out of that process's lines, then draws them with
// draw_counter(). The panels share svg.y as a cursor: each starts where the last one left it, so
// the order of the calls is the order on the page.
struct Said {
    long returned = -1;
    std::vector<long> counter;
};

Said what_it_said(const Captured& run, bool parent)
{
    Said said;
    for (const auto& line : run.lines) {
        if (line.by_parent != parent)
            continue;
        // Only what follows the "pid N: " prefix is examined; a line without a colon and space
        // becomes empty text and matches nothing below.
        const auto colon = line.text.find(": ");
        const std::string text = colon == std::string::npos ? "" : line.text.substr(colon + 2);
        // The 14 skipped characters are the length of "fork returned ", just as the 5 below are
        // that of " i = ". If no such line is found, returned stays -1.
        if (text.rfind("fork returned ", 0) == 0)
            said.returned = std::strtol(text.c_str() + 14, nullptr, 10);
        const auto equals = text.find(" i = ");
        if (equals != std::string::npos)
            said.counter.push_back(std::strtol(text.c_str() + equals + 5, nullptr, 10));
    }
    return said;
}

// Its counter on each of its counting lines: a mark per line, higher for a
// higher value.
void draw_counter(Svg& svg, double x, double base, bool parent, const std::vector<long>& counter)
{
    // Height per unit of the counter: 49 stands 70 above the base line and 0 stands on it. SVG's y
    // grows downwards, so larger values are subtracted from base.
    const double scale = 70.0 / 49;
    const TextStyle axis{style::small, style::quiet_ink, "end"};
    svg.text(x + 24, base - 49 * scale + 5, "49", axis);
    svg.text(x + 24, base + 5, "0", axis);
    std::string marks;
    // Each mark is a 6 by 6 square, and 8.4 from one to the next leaves a gap of 2.4. Starting 3
    // above its value's height centres it there: a value of 0 covers base - 3 to base + 3.
    for (std::size_t i = 0; i < counter.size(); ++i)
        marks += "M" + number(x + 32 + 8.4 * static_cast<double>(i)) + " " +
                 number(base - 3 - scale * static_cast<double>(counter[i])) + "h6v6h-6z";
    svg.path(marks, std::string("class=\"counter\" fill=\"") + style::colour_of(parent) + "\"");
    std::string values;
    // The caption quotes the first three values and the last, so with fewer than four it gives
    // only the number of lines.
    if (counter.size() >= 4)
        values = std::to_string(counter[0]) + ", " + std::to_string(counter[1]) + ", " + std::to_string(counter[2]) +
                 " … " + std::to_string(counter.back());
    svg.text(x, base + 28, "counter on its " + std::to_string(counter.size()) + " lines: " + values, {style::small});
}

void draw_process(Svg& svg, const Captured& run, bool parent)
{
    const TextStyle heading{style::body, nullptr, nullptr, true};
    const Said said = what_it_said(run, parent);
    const double top = svg.y;
    svg.begin_group(parent ? "parent" : "child");
    swatch(svg, style::left, top, parent);
    svg.text(style::left + 28, top + 16,
             std::string(parent ? "parent" : "child") + ", pid " + std::to_string(parent ? run.parent : run.child),
             heading);
    svg.text(style::left, top + 44,
             "fork() returned " + std::to_string(said.returned) + (parent ? ", the child's id" : ""), {style::small});
    draw_counter(svg, style::left, top + 136, parent, said.counter);
    svg.end_group();
    // The counter's caption sits at top + 164, so 198 leaves 34 before the next panel.
    svg.y = top + 198;
}

}  // namespace

std::string fork_picture_of(const Batch& batch)
{
    // at() throws std::out_of_range when the batch has no series or the series has no runs.
    const auto& series = batch.series.at(0);
    const Captured& run = series.runs.at(0);
    Svg svg;
    draw_title(svg, batch, "Lessons 1 and 2: one run, two processes");
    svg.y = draw_lines(svg, style::left, svg.y,
                       wrapped("The first run on a " + std::string(series.kind->label) +
                                   ": fork() returns twice, once in each process, and each process has its own "
                                   "copy of the counter.",
                               style::small_line_chars)) +
            24;
    draw_process(svg, run, true);
    draw_process(svg, run, false);
    return svg.document(style::width, svg.y, "fork-demo: lessons 1 and 2, drawn by split-picture");
}

}  // namespace picture

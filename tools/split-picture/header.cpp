// SPDX-License-Identifier: MIT
// The picture's head: its title and conditions, one run for the first two
// lessons, and the legend that defines every category of run.
#include "categories.h"
#include "layout.h"
#include "style.h"

#include <algorithm>
#include <cstdlib>

namespace picture {

// The conditions of the batch: how busy the machine was changes how often
// the lines mix.
void draw_title(Svg& svg, const Batch& batch)
{
    const auto& c = batch.conditions;
    const TextStyle quiet{style::small, style::quiet_ink};
    svg.text(style::left, 34, "fork-demo: what each process got, what it wrote, and when",
             {style::title, nullptr, nullptr, true});
    svg.begin_group("conditions");
    if (!batch.sources.empty()) {
        // A record keeps the runs, not the machine they ran on.
        std::string from;
        for (const auto& source : batch.sources)
            from += (from.empty() ? "" : ", ") + source;
        const double last = draw_lines(
            svg, style::left, 60,
            wrapped("Batches of " + std::to_string(batch.runs) + " runs on each kind of output, drawn again from " +
                        (batch.sources.size() == 1 ? "the record " : "the records ") + from,
                    style::small_line_chars));
        svg.end_group();
        svg.y = std::max(138.0, last + 36);
        return;
    }
    svg.text(style::left, 60,
             "One batch of " + std::to_string(batch.runs) + " runs on each kind of output, " + c.date + ",", quiet);
    svg.text(style::left, 81,
             "on " + std::to_string(c.cpus) + (c.cpus == 1 ? " core" : " cores") + ", Linux " + c.kernel + ", " +
                 c.load(),
             quiet);
    svg.text(style::left, 102, "(the load average: how many processes ran or waited to run, over the last minute)",
             quiet);
    svg.end_group();
    svg.y = 138;
}

namespace {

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
        const auto colon = line.text.find(": ");
        const std::string text = colon == std::string::npos ? "" : line.text.substr(colon + 2);
        if (text.rfind("fork returned ", 0) == 0)
            said.returned = std::strtol(text.c_str() + 14, nullptr, 10);
        const auto equals = text.find(" i = ");
        if (equals != std::string::npos)
            said.counter.push_back(std::strtol(text.c_str() + equals + 5, nullptr, 10));
    }
    return said;
}

void swatch(Svg& svg, double x, double top, bool parent)
{
    svg.rect(x, top, 22, 22, style::colour_of(parent));
    svg.text(x + 11, top + 17, parent ? "P" : "C",
             {style::small, parent ? style::on_parent_colour : nullptr, "middle", true});
}

// Its counter on each of its counting lines: a mark per line, higher for a
// higher value.
void draw_counter(Svg& svg, double x, double base, bool parent, const std::vector<long>& counter)
{
    const double scale = 90.0 / 49;
    const TextStyle axis{style::small, style::quiet_ink, "end"};
    svg.text(x + 26, base - 49 * scale + 5, "49", axis);
    svg.text(x + 26, base + 5, "0", axis);
    std::string marks;
    for (std::size_t i = 0; i < counter.size(); ++i)
        marks += "M" + number(x + 34 + 6.6 * static_cast<double>(i)) + " " +
                 number(base - 3 - scale * static_cast<double>(counter[i])) + "h5v6h-5z";
    svg.path(marks, std::string("class=\"counter\" fill=\"") + style::colour_of(parent) + "\"");
    std::string values;
    if (counter.size() >= 4)
        values = std::to_string(counter[0]) + ", " + std::to_string(counter[1]) + ", " + std::to_string(counter[2]) +
                 " … " + std::to_string(counter.back());
    svg.text(x, base + 32, "counter on its " + std::to_string(counter.size()) + " lines: " + values, {style::body});
}

}  // namespace

// The first two lessons, from one run: what fork() returned in each process,
// and each one's copy of the counter, line by line.
void draw_one_run(Svg& svg, const Captured& run, const char* kind)
{
    const TextStyle heading{style::body, nullptr, nullptr, true};
    svg.text(style::left, svg.y, "One run (the first on a " + std::string(kind) + "): fork() returns twice,", heading);
    svg.text(style::left, svg.y + 24, "and each process has its own copy of the counter", heading);
    const double top = svg.y + 44;
    for (const bool parent : {true, false}) {
        const double x = parent ? style::left : style::left + 400;
        const Said said = what_it_said(run, parent);
        svg.begin_group(parent ? "parent" : "child");
        swatch(svg, x, top, parent);
        svg.text(x + 30, top + 18,
                 std::string(parent ? "parent" : "child") + ", pid " + std::to_string(parent ? run.parent : run.child),
                 heading);
        svg.text(x, top + 48, "fork() returned " + std::to_string(said.returned) + (parent ? ", the child's id" : ""),
                 {style::body});
        draw_counter(svg, x, top + 160, parent, said.counter);
        svg.end_group();
    }
    svg.y = top + 226;
}

// Every category of run, by its name and its definition.
void draw_legend(Svg& svg)
{
    const TextStyle heading{style::body, nullptr, nullptr, true};
    svg.text(style::left, svg.y,
             "Each run as a row: a cell for each of its " + std::to_string(lines_per_run) + " lines, in the order",
             heading);
    svg.text(style::left, svg.y + 23, "they arrived", heading);
    const double top = svg.y + 37;
    svg.begin_group("legend");
    swatch(svg, style::left, top, true);
    svg.text(style::left + 30, top + 17, "a line the parent wrote", {style::body});
    swatch(svg, style::left + 300, top, false);
    svg.text(style::left + 330, top + 17, "a line the child wrote", {style::body});
    double y = top + 52;
    for (const Category c : all_categories) {
        svg.text(style::left, y, std::string(name_of(c)) + ":", {style::small, nullptr, nullptr, true, "term"});
        y = draw_lines(svg, style::left + 24, y + style::line_step,
                       wrapped(words_for(c).definition, style::small_line_chars - 3)) +
            style::line_step + 1;
    }
    y = draw_lines(svg, style::left, y, wrapped(std::string(switch_definition) + ".", style::small_line_chars));
    svg.end_group();
    svg.y = y + 40;
}

}  // namespace picture

// SPDX-License-Identifier: MIT
// The picture's foot: for a few runs, when their lines came, a lane for each
// process on one time axis; then, over every run of each kind of output, the
// spread of two times; then the rule of mixing.  A part with nothing to show
// says so, in place of what it would have drawn.
#include "categories.h"
#include "layout.h"
#include "style.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace picture {

namespace {

struct Shown {
    const Kind* kind;
    const Captured* run;
    Category category;
};

// Of each category on each kind of output, among the runs that tell times,
// the one whose child began at the median time, as the spreads are.
std::vector<Shown> runs_to_show(const Batch& batch)
{
    std::vector<Shown> shown;
    for (const auto& series : batch.series)
        for (const Category c : all_categories) {
            std::vector<const Captured*> of;
            for (const auto& run : series.runs)
                if (tells_times(run) && category_of(run.who) == c)
                    of.push_back(&run);
            if (of.empty())
                continue;
            std::sort(of.begin(), of.end(),
                      [](const Captured* a, const Captured* b) { return child_start(*a) < child_start(*b); });
            shown.push_back({series.kind, of[(of.size() - 1) / 2], c});
        }
    return shown;
}

void draw_caption(Svg& svg)
{
    svg.text(style::left, svg.y, "When the lines arrived, in µs after the parent's first line",
             {style::body, nullptr, nullptr, true});
    const std::vector<std::string> caption = {
        "(µs: microseconds, millionths of a second; below 0: before it)",
        "A line's time is when split-picture, reading the output, received it: when",
        "the read() that brought it returned (a read is one take of bytes from the",
        "pipe or the terminal). Lines that came in one read share a time.",
        "A file is read only after its run: no times.",
        "Of each kind of run on each kind of output, of the runs that came in more than",
        "one read, the one whose child's first line came at the median time: a lane",
        "for each process, a mark for each read that brought its lines, and beside a",
        "mark, or after marks too close to number each, how many lines they stand for.",
    };
    svg.y = draw_lines(svg, style::left, svg.y + 24, caption) + 27;
}

struct Axis {
    long long earliest = 0;
    long long latest = 1;
    long long step = 1;
    double lane_left = style::left + 64;
    double lane_width = style::width - style::left - (style::left + 64);
    double x_of(long long micros) const
    {
        return lane_left + lane_width * static_cast<double>(micros - earliest) / static_cast<double>(latest - earliest);
    }
};

// The step between marks on a time axis: 1, 2 or 5 times a power of ten.
long long tick_step(long long span)
{
    static constexpr std::array<long long, 3> multiples = {1, 2, 5};
    for (long long step = 1;; step *= 10)
        for (std::size_t m = 0; m < multiples.size(); ++m)
            if (span / (step * multiples[m]) <= 5)
                return step * multiples[m];
}

Axis axis_for(const std::vector<Shown>& shown)
{
    Axis axis;
    for (const auto& s : shown)
        for (const auto& line : s.run->lines) {
            axis.earliest = std::min(axis.earliest, line.micros);
            axis.latest = std::max(axis.latest, line.micros);
        }
    axis.step = tick_step(axis.latest - axis.earliest);
    axis.earliest = (axis.earliest - axis.step + 1) / axis.step * axis.step;
    axis.latest = (axis.latest + axis.step - 1) / axis.step * axis.step;
    return axis;
}

// A mark for each time the process's lines came, and beside it, or after
// marks too close to number each, how many lines they stand for.
void draw_lane(Svg& svg, const Axis& axis, double top, const Captured& run, bool parent)
{
    svg.text(style::left, top + 14, parent ? "parent" : "child", {style::small, style::quiet_ink});
    svg.rect(axis.lane_left, top, axis.lane_width, 18, style::lane);
    std::vector<std::pair<long long, int>> stacks;
    for (const auto& line : run.lines)
        if (line.by_parent == parent) {
            if (stacks.empty() || stacks.back().first != line.micros)
                stacks.emplace_back(line.micros, 0);
            ++stacks.back().second;
        }
    std::string marks;
    for (const auto& [micros, count] : stacks)
        marks += "M" + number(axis.x_of(micros)) + " " + number(top) + "v18";
    svg.path(marks, std::string("stroke=\"") + style::colour_of(parent) + "\" stroke-width=\"2\"");
    const auto number_width = [](int lines) { return 10.5 * static_cast<double>(std::to_string(lines).size()); };
    for (std::size_t i = 0; i < stacks.size();) {
        int lines = stacks[i].second;
        std::size_t j = i + 1;
        while (j < stacks.size() &&
               axis.x_of(stacks[j].first) < axis.x_of(stacks[j - 1].first) + 7 + number_width(lines)) {
            lines += stacks[j].second;
            ++j;
        }
        if (lines > 1)
            svg.text(axis.x_of(stacks[j - 1].first) + 3, top + 14, std::to_string(lines),
                     {style::small, nullptr, nullptr, true});
        i = j;
    }
}

void draw_time_axis(Svg& svg, const Axis& axis)
{
    std::string marks;
    for (long long t = axis.earliest; t <= axis.latest; t += axis.step)
        marks += "M" + number(axis.x_of(t)) + " " + number(svg.y - 8) + "v6";
    svg.path(marks, std::string("stroke=\"") + style::faint + "\"");
    for (long long t = axis.earliest; t <= axis.latest; t += axis.step)
        svg.text(axis.x_of(t), svg.y + 14, std::to_string(t) + (t == axis.latest ? " µs" : ""),
                 {style::small, style::quiet_ink, t == axis.latest ? "end" : "middle"});
    svg.y += 48;
}

}  // namespace

void draw_timeline(Svg& svg, const Batch& batch)
{
    draw_caption(svg);
    const auto shown = runs_to_show(batch);
    if (shown.empty()) {
        svg.begin_group("timeline");
        draw_lines(svg, style::left, svg.y + 14,
                   wrapped("In this batch no run came in more than one read, so no run tells its times: "
                           "there are no lanes to draw.",
                           style::small_line_chars));
        svg.end_group();
        svg.y += 70;
        return;
    }
    const Axis axis = axis_for(shown);
    for (const auto& s : shown) {
        const auto& run = *s.run;
        std::string what = name_of(s.category);
        if (is_mixed(s.category))
            what += ", " + std::to_string(switches(run.who)) + " switches";
        svg.begin_group("timeline");
        svg.text(style::left, svg.y + 14,
                 std::string(s.kind->label) + ", run " + std::to_string(run.number) + ": " + what + "; " +
                     std::to_string(run.reads) + (run.reads == 1 ? " read" : " reads"),
                 {style::small});
        draw_lane(svg, axis, svg.y + 22, run, true);
        draw_lane(svg, axis, svg.y + 42, run, false);
        svg.end_group();
        svg.y += 70;
    }
    draw_time_axis(svg, axis);
}

}  // namespace picture

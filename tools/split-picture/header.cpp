// SPDX-License-Identifier: MIT
// What the pictures share at their head: the title, the conditions of the
// batch (or the records it was drawn again from), and the swatches that say
// which colour is which process's.
#include "layout.h"
#include "style.h"

#include <algorithm>

namespace picture {

namespace {

std::string joined(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : ", ") + part;
    return text;
}

}  // namespace

// How busy the machine was changes how often the lines mix, so the batch's
// conditions head each picture of its runs.
void draw_title(Svg& svg, const Batch& batch, const std::string& heading)
{
    svg.text(style::left, 30, heading, {style::title, nullptr, nullptr, true});
    svg.y = 56;
    svg.begin_group("conditions");
    std::string said;
    if (!batch.sources.empty()) {
        // A record keeps the runs, not the machine they ran on.
        said = std::to_string(batch.runs) + " runs on each kind of output, drawn again from " +
               (batch.sources.size() == 1 ? "the record " : "the records ") + joined(batch.sources) + ".";
    } else {
        const auto& c = batch.conditions;
        said = std::to_string(batch.runs) + " runs of each, " + c.date + "; " + std::to_string(c.cpus) +
               (c.cpus == 1 ? " core" : " cores") + ", Linux " + c.kernel + ", " + c.load() + ".";
    }
    const double last = draw_lines(svg, style::left, svg.y, wrapped(said, style::small_line_chars), style::quiet_ink);
    svg.end_group();
    svg.y = last + 30;
}

void swatch(Svg& svg, double x, double top, bool parent)
{
    svg.rect(x, top, 20, 20, style::colour_of(parent));
    svg.text(x + 10, top + 15.5, parent ? "P" : "C",
             {style::small, parent ? style::on_parent_colour : nullptr, "middle", true});
}

void draw_swatches(Svg& svg)
{
    svg.begin_group("legend");
    swatch(svg, style::left, svg.y, true);
    svg.text(style::left + 26, svg.y + 15.5, "a line the parent wrote", {style::small});
    swatch(svg, style::left + 240, svg.y, false);
    svg.text(style::left + 266, svg.y + 15.5, "a line the child wrote", {style::small});
    svg.end_group();
    svg.y += 42;
}

}  // namespace picture

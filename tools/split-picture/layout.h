// SPDX-License-Identifier: MIT
// The parts of the picture, top to bottom, each drawn at the Svg's y and
// leaving it where the next part begins; what they share.
#pragma once

#include "conditions.h"
#include "running.h"
#include "svg.h"
#include "tally.h"

#include <string>
#include <vector>

namespace picture {

// What the picture is of.
struct Batch {
    int runs;
    std::string record_path;  // where every run's output is, named in the panels
    Conditions conditions;
    std::vector<Series> series;
    std::vector<Tally> tallies;        // of each series
    std::string left_out;              // why a series of pinned runs is not there, or ""
    std::vector<std::string> sources;  // the records it is drawn again from; empty: drawn as it ran
};

// The heading, then the batch's conditions, or the records it is drawn from.
void draw_title(Svg& svg, const Batch& batch, const std::string& heading);
// A square of a process's colour with its letter; the pair of them, named.
void swatch(Svg& svg, double x, double top, bool parent);
void draw_swatches(Svg& svg);

// A run as a row of cells `width` wide, one rectangle for each stretch of
// lines from one process, and under each cell of `cut` (lines counted in the
// order they came) the mark of a cut line.
void draw_row(Svg& svg, double x, double top, double width, const std::string& who,
              const std::vector<std::size_t>& cut = {});
// The mark of a cut line: a wedge whose point is at (x, top), pointing up.
void draw_cut_mark(Svg& svg, double x, double top);

// Text broken at blanks into lines of at most `chars` characters.
std::vector<std::string> wrapped(const std::string& text, int chars);

// Lines of small text from `baseline` down; returns where the last one is.
double draw_lines(Svg& svg, double x, double baseline, const std::vector<std::string>& lines,
                  const char* fill = nullptr);

// "×81 ": how many runs a row or a total stands for.
std::string count_of(int count);

}  // namespace picture

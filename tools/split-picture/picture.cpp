// SPDX-License-Identifier: MIT
#include "picture.h"

#include "style.h"

#include <algorithm>
#include <cmath>

namespace picture {

namespace {

// Breaks and places text, and assembles a batch and its three pictures. Widths are counted in
// characters rather than bytes, so "µs" counts as two although it takes three bytes. batch_of
// tallies each series, and pictures_of hands the finished batch to the three drawing functions.
int characters(const std::string& text)  // in UTF-8: its bytes but those that continue a character
{
    return static_cast<int>(std::count_if(text.begin(), text.end(),
                                          [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
}

}  // namespace

std::vector<std::string> wrapped(const std::string& text, int chars)
{
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find(' ', start);
        end = end == std::string::npos ? text.size() : end;
        const std::string word = text.substr(start, end - start);
        // The 1 is the joining blank: with chars at 10, "hello" and "world" need 11 and are split.
        // A word longer than chars gets a line to itself, unbroken.
        if (!line.empty() && characters(line) + 1 + characters(word) > chars) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

double draw_lines(Svg& svg, double x, double baseline, const std::vector<std::string>& lines, const char* fill)
{
    for (std::size_t i = 0; i < lines.size(); ++i)
        svg.text(x, baseline + style::line_step * static_cast<double>(i), lines[i], {style::small, fill});
    // With no lines the baseline comes back unchanged; size() - 1 would wrap.
    return baseline + style::line_step * static_cast<double>(lines.empty() ? 0 : lines.size() - 1);
}

Batch batch_of(int runs, const std::string& record_path, const Conditions& conditions, std::vector<Series> series)
{
    Batch batch{runs, record_path, conditions, std::move(series), {}, {}, {}};
    // Reads batch.series because the parameter has been moved from; tallies[i] belongs to
    // series[i].
    for (const auto& s : batch.series)
        batch.tallies.push_back(tally(s));
    return batch;
}

Pictures pictures_of(const Batch& batch)
{
    return {fork_picture_of(batch), output_picture_of(batch), why_picture_of(batch)};
}

}  // namespace picture

// SPDX-License-Identifier: MIT
#include "report.h"

#include "failure.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace picture {

namespace {

// Builds the text of the results as whole strings, which print() then writes out in one go.
// table_of() sets a row for each series and counts_of() a line for each category, both going
// through all_categories so that names and counts stay in the same order. The padding counts bytes
// and never shortens a text, so a label wider than its column pushes the rest of its row to the
// right.
std::string padded(const std::string& text, std::size_t width, bool right)
{
    const std::string blanks(text.size() < width ? width - text.size() : 0, ' ');
    return right ? blanks + text : text + blanks;
}

}  // namespace

// tallies[k] must belong to batch[k]: the two are matched by index alone, so tallies needs at
// least as many entries as batch.
std::string table_of(const std::vector<Series>& batch, const std::vector<Tally>& tallies, const Options& options)
{
    constexpr std::size_t label_width = 31;
    std::string table = padded("output", label_width, false) + " " + padded("runs", 5, true);
    for (const Category c : all_categories)
        table += std::string("  ") + name_of(c);
    table += "\n";
    for (std::size_t k = 0; k < batch.size(); ++k) {
        table +=
            padded(series_label(batch[k]), label_width, false) + " " + padded(std::to_string(tallies[k].runs), 5, true);
        // Each count is right-aligned to the width of its category's name, which puts it under
        // that name in the head line.
        for (const Category c : all_categories)
            table += "  " + padded(std::to_string(tallies[k].count[index_of(c)]), std::strlen(name_of(c)), true);
        table += "\n";
    }
    std::string cut;
    for (std::size_t k = 0; k < batch.size(); ++k)
        if (tallies[k].with_cut_lines > 0)
            cut += (cut.empty() ? "" : "; ") + series_label(batch[k]) + " " + std::to_string(tallies[k].with_cut_lines);
    if (!cut.empty())
        table += "runs with a line cut in two: " + cut + "\n";
    return table + "drew " + options.output + ", " + options.fork_output + " and " + options.why_output + " (" +
           options.record + " has every run's output)\n";
}

std::string counts_of(const Kind& kind, const Tally& tally)
{
    std::string text =
        std::string(kind.name) + ": " + std::to_string(tally.runs) + (tally.runs == 1 ? " run" : " runs") + "\n";
    for (const Category c : all_categories)
        text += std::string(name_of(c)) + ": " + std::to_string(tally.count[index_of(c)]) + "\n";
    if (tally.with_cut_lines > 0)
        text += "runs with a line cut in two: " + std::to_string(tally.with_cut_lines) + "\n";
    return text;
}

void print(const std::string& text)
{
    // Cleared so that a reason left by some earlier call is not reported; if the failure sets
    // none, EIO stands in.
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // The flush comes first and happens even after a short write: output may still sit in stdio's
    // buffer, and a full disk, say, may only show when it is flushed.
    if (std::fflush(stdout) != 0 || !written || std::ferror(stdout) != 0)
        throw Failure(std::string("write error: ") + std::strerror(errno != 0 ? errno : EIO));
}

}  // namespace picture

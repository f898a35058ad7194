// SPDX-License-Identifier: MIT
// The documents as the tests read their prose: a section's lines, the lines
// joined as a reader reads them, and the numbers a sentence gives.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace prose {

std::string slurp(const char* path);

// The README's opening, before its first "## " heading.
std::vector<std::string> readme_opening();

// The lines of a Markdown document's section, from its "## " heading to the
// next one; of the README's, by default.
std::vector<std::string> section(const std::string& heading, const char* path = README_PATH);
inline std::vector<std::string> readme_section(const std::string& heading) { return section(heading); }

// A section of the manual page as it renders in plain text: from its
// heading, alone on a line, to the next heading.
std::vector<std::string> manual_page_section(const std::string& heading);

// The lines as one, every run of white space a single space.
std::string joined(const std::vector<std::string>& lines);

// The digits at `at` in `text`, moving `at` past them; empty if none.
std::string digits_at(const std::string& text, std::size_t& at);

// The two numbers of "<before>N<between>M<after>" in `text`, or empty ones.
std::pair<std::string, std::string> two_numbers(const std::string& text, const std::string& before,
                                                const std::string& between, const std::string& after);

// The number, with its decimal fraction if any, that follows `before` in
// `text` and is followed by `after`; empty if there is none.
std::string number_between(const std::string& text, const std::string& before, const std::string& after);

}  // namespace prose

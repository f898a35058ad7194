// SPDX-License-Identifier: MIT
#include "prose.h"

#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace prose {

using expectations::lines_of;

// Reads the whole file as bytes, so line ends stay as they are on disk. A file that cannot be
// opened gives an empty string, not an error, and the callers then see a document without
// sections.
std::string slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> readme_opening()
{
    std::vector<std::string> lines;
    for (const auto& line : lines_of(slurp(README_PATH))) {
        // A match at position 0 only: "### " does not count, as its third character is no space.
        if (line.rfind("## ", 0) == 0)
            break;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> section(const std::string& heading, const char* path)
{
    std::vector<std::string> lines;
    bool within = false;
    for (const auto& line : lines_of(slurp(path))) {
        // Each "## " line decides anew, so the heading itself is left out, and a heading that
        // occurs twice gives the lines of both sections. The text must match exactly; an unknown
        // heading gives no lines.
        if (line.rfind("## ", 0) == 0)
            within = line == "## " + heading;
        else if (within)
            lines.push_back(line);
    }
    return lines;
}

namespace {

std::string rendered_manual_page()
{
    // groff as the "wrapper" of the page, so that it is started under its own
    // name: started as "fork-demo", as the harness names its runs, it crashes.
    // Not hyphenated (HY=0), so that a word that a line's end cuts in two
    // is still read whole.
    harness::Invocation invocation{harness::Output::pipe};
    invocation.wrapper = {GROFF_EXECUTABLE, "-man", "-rHY=0", "-Tascii", "-P-cbou"};
    invocation.program = MANUAL_PAGE_PATH;
    const auto run = harness::run(invocation);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.err, "");
    return run.out;
}

}  // namespace

std::vector<std::string> manual_page_section(const std::string& heading)
{
    // Rendered once per process, so a failed expectation about groff shows only in the first test
    // that asks for a section.
    static const std::string page = rendered_manual_page();
    std::vector<std::string> lines;
    bool within = false;
    for (const auto& line : lines_of(page)) {
        // Body text is indented, so a capital in the first column marks a heading.
        if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z')
            within = line == heading;
        else if (within)
            lines.push_back(line);
    }
    return lines;
}

// The space added to each line keeps words apart across line ends, and white space after a space
// is dropped: "a  b", "" and " c" give "a b c".
std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        for (const char c : line + " ")
            if (std::isspace(static_cast<unsigned char>(c)) == 0)
                text += c;
            else if (!text.empty() && text.back() != ' ')
                text += ' ';
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Requires `at` to be no greater than the text's size, or substr throws; at the very end it
// returns an empty string.
std::string digits_at(const std::string& text, std::size_t& at)
{
    const auto start = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0)
        ++at;
    return text.substr(start, at - start);
}

std::pair<std::string, std::string> two_numbers(const std::string& text, const std::string& before,
                                                const std::string& between, const std::string& after)
{
    // A failed match resumes one character after the last `before`. With "ran ", " of " and "
    // runs", the text "ran 1 of 2, ran 3 of 4 runs" fails at the comma after 2, then gives 3 and
    // 4.
    for (auto at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        auto here = at + before.size();
        const auto first = digits_at(text, here);
        if (first.empty() || text.compare(here, between.size(), between) != 0)
            continue;
        here += between.size();
        const auto second = digits_at(text, here);
        if (!second.empty() && text.compare(here, after.size(), after) == 0)
            return {first, second};
    }
    return {};
}

std::string number_between(const std::string& text, const std::string& before, const std::string& after)
{
    for (auto at = text.find(before); at != std::string::npos; at = text.find(before, at + 1)) {
        auto here = at + before.size();
        auto number = digits_at(text, here);
        // A point belongs to the number only if a digit follows, so the full stop in "takes 12."
        // stays for `after` to match, while "1.5 s" gives "1.5".
        if (!number.empty() && here + 1 < text.size() && text[here] == '.' &&
            std::isdigit(static_cast<unsigned char>(text[here + 1])) != 0) {
            ++here;
            number += "." + digits_at(text, here);
        }
        if (!number.empty() && text.compare(here, after.size(), after) == 0)
            return number;
    }
    return "";
}

}  // namespace prose

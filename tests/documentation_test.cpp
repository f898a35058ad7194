// SPDX-License-Identifier: MIT
// What the README and the manual page state in prose and tables, held to real
// runs of the program and to the exit statuses that the other tests assert.
// (Their commands are run by readme.sh.)
#include "exit_statuses.h"
#include "expectations.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using expectations::lines_of;

std::string slurp(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lines of a README section, from its "## " heading to the next one.
std::vector<std::string> readme_section(const std::string& heading)
{
    std::vector<std::string> lines;
    bool within = false;
    for (const auto& line : lines_of(slurp(README_PATH))) {
        if (line.rfind("## ", 0) == 0)
            within = line == "## " + heading;
        else if (within)
            lines.push_back(line);
    }
    return lines;
}

// The manual page as plain text, and one of its sections: from its heading,
// alone on a line, to the next heading.
std::string rendered_manual_page()
{
    // groff as the "wrapper" of the page, so that it is started under its own
    // name: started as "fork-demo", as the harness names its runs, it crashes.
    harness::Invocation invocation{harness::Output::pipe};
    invocation.wrapper = {GROFF_EXECUTABLE, "-man", "-Tascii", "-P-cbou"};
    invocation.program = MANUAL_PAGE_PATH;
    const auto run = harness::run(invocation);
    EXPECT_EQ(run.fault, "");
    EXPECT_EQ(run.err, "");
    return run.out;
}

std::vector<std::string> manual_page_section(const std::string& heading)
{
    static const std::string page = rendered_manual_page();
    std::vector<std::string> lines;
    bool within = false;
    for (const auto& line : lines_of(page)) {
        if (!line.empty() && line[0] >= 'A' && line[0] <= 'Z')
            within = line == heading;
        else if (within)
            lines.push_back(line);
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

TEST(LineCounts, AreTheCountsOfARealRun)
{
    const auto run = harness::run({harness::Output::pipe});
    ASSERT_TRUE(expectations::is_exact_normal_run(run));
    std::map<std::string, std::size_t> per_process;
    for (const auto& line : lines_of(run.out))
        per_process[line.substr(0, line.find(':'))]++;
    ASSERT_EQ(per_process.size(), 2U);
    const auto each = std::to_string(per_process.begin()->second);
    const auto all = std::to_string(lines_of(run.out).size());

    std::smatch found;
    const std::string readme = joined(readme_section("A sample run"));
    ASSERT_TRUE(std::regex_search(readme, found, std::regex(R"(Each process prints (\d+) lines, (\d+) in all)")))
        << "the README's sample run no longer says how many lines a run prints";
    EXPECT_EQ(found[1].str(), each);
    EXPECT_EQ(found[2].str(), all);

    std::string output = joined(manual_page_section("OUTPUT"));
    std::replace(output.begin(), output.end(), '\n', ' ');
    output = std::regex_replace(output, std::regex(" +"), " ");
    ASSERT_TRUE(std::regex_search(output, found, std::regex(R"(A run prints (\d+) lines, (\d+) from each process)")))
        << "the manual page's OUTPUT no longer says how many lines a run prints";
    EXPECT_EQ(found[1].str(), all);
    EXPECT_EQ(found[2].str(), each);
}

// Each status the tests assert, with words that any account of it must use.
struct Meaning {
    int status;
    const char* words;  // a regular expression
};

const std::vector<Meaning>& meanings()
{
    static const std::vector<Meaning> all = {
        {exit_statuses::success, "all its lines"},
        {exit_statuses::write_error, "write error"},
        {exit_statuses::failed_split, R"(fork(\(\)|\(2\))`? failed)"},
        {exit_statuses::shown_by_a_shell(exit_statuses::broken_pipe_signal), "SIGPIPE"},
    };
    return all;
}

void expect_statuses_as_tested(const std::map<int, std::string>& documented, const char* where)
{
    std::set<int> tested;
    for (const auto& meaning : meanings()) {
        tested.insert(meaning.status);
        const auto row = documented.find(meaning.status);
        if (row == documented.end()) {
            ADD_FAILURE() << where << " does not give status " << meaning.status;
            continue;
        }
        EXPECT_TRUE(std::regex_search(row->second, std::regex(meaning.words)))
            << where << " gives status " << meaning.status << " a meaning without \"" << meaning.words
            << "\": " << row->second;
    }
    for (const auto& [status, text] : documented)
        EXPECT_EQ(tested.count(status), 1U) << where << " gives status " << status << ", which no test asserts";
}

TEST(ExitStatuses, AreTheOnesTheTestsAssert)
{
    std::map<int, std::string> readme;
    const std::regex row(R"(\| (-?\d+) \| (.*) \|)");
    for (const auto& line : readme_section("Exit status")) {
        std::smatch found;
        if (std::regex_match(line, found, row))
            readme[std::stoi(found[1])] = found[2];
    }
    expect_statuses_as_tested(readme, "the README's table of exit statuses");

    // A tag at the section's indent, its text beside it and on the lines below.
    std::map<int, std::string> page;
    const std::regex tag(R"( {7}(-?\d+) +(.*))");
    int current = -1000;
    for (const auto& line : manual_page_section("EXIT STATUS")) {
        std::smatch found;
        if (std::regex_match(line, found, tag))
            page[current = std::stoi(found[1])] = found[2];
        else if (line.rfind("        ", 0) == 0 && page.count(current) != 0)
            page[current] += " " + line;
        else
            current = -1000;
    }
    expect_statuses_as_tested(page, "the manual page's EXIT STATUS");
}

TEST(ManualPage, SynopsisIsTheBareProgramName)
{
    std::string synopsis = joined(manual_page_section("SYNOPSIS"));
    synopsis = std::regex_replace(synopsis, std::regex(R"(^\s+|\s+$)"), "");
    EXPECT_EQ(synopsis, "fork-demo") << "the program takes no argument and no option";
}

// The README's sample run: each line is one its process prints, in the order
// it prints them; "..." stands for lines cut out, of either process.
TEST(SampleRun, ShowsEachProcessesLinesInTheirOrder)
{
    std::vector<std::string> sample;
    bool within = false;
    for (const auto& line : readme_section("A sample run")) {
        if (line.rfind("```", 0) == 0) {
            if (within)
                break;
            within = true;
        } else if (within && line.rfind("$ ", 0) != 0) {
            sample.push_back(line);
        }
    }
    ASSERT_FALSE(sample.empty()) << "the README shows no sample run";

    const std::regex form(R"(pid (\d+): (.*))");
    const std::regex report(R"(fork returned ([1-9]\d*))");
    pid_t parent = 0;
    pid_t child = 0;
    for (const auto& line : sample) {
        std::smatch found;
        std::smatch returned;
        if (!std::regex_match(line, found, form))
            continue;
        const std::string said = found[2];
        if (std::regex_match(said, returned, report)) {
            parent = std::stoi(found[1]);
            child = std::stoi(returned[1]);
        }
    }
    ASSERT_NE(parent, 0) << "the sample shows no parent's report of the split";

    struct Process {
        std::vector<std::string> lines;
        long last = -1;         // index in lines of the last one shown
        bool cut_since = false; // "..." since then
    };
    std::map<pid_t, Process> processes{{parent, {expectations::expected_parent_lines(parent, child)}},
                                       {child, {expectations::expected_child_lines(child)}}};
    for (const auto& line : sample) {
        if (line == "...") {
            for (auto& [pid, p] : processes)
                p.cut_since = true;
            continue;
        }
        std::smatch found;
        ASSERT_TRUE(std::regex_match(line, found, form)) << "not a line fork-demo prints: " << line;
        const auto process = processes.find(std::stoi(found[1]));
        ASSERT_NE(process, processes.end()) << "a line of neither the parent nor the child: " << line;
        auto& p = process->second;
        const auto from = p.lines.begin() + p.last + 1;
        const auto at = p.cut_since ? std::find(from, p.lines.end(), line) : from;
        ASSERT_TRUE(at != p.lines.end() && *at == line)
            << "\"" << line << "\" is not what this process prints "
            << (p.cut_since ? "after the lines shown before it" : "next, and no \"...\" marks a cut");
        p.last = at - p.lines.begin();
        p.cut_since = false;
    }
    for (const auto& [pid, p] : processes)
        EXPECT_GE(p.last, 0) << "the sample shows no line of pid " << pid;
}

}  // namespace

// SPDX-License-Identifier: MIT
// What the README and the manual page state in prose and tables, held to real
// runs of the program and to the exit statuses that the other tests assert.
// (Their commands are run by readme.sh.)
#include "exit_statuses.h"
#include "expectations.h"
#include "harness.h"
#include "prose.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using expectations::lines_of;
using prose::digits_at;
using prose::joined;
using prose::manual_page_section;
using prose::number_between;
using prose::readme_opening;
using prose::readme_section;
using prose::two_numbers;

// "pid N: rest" as N and rest; N is 0 for any other line.
std::pair<pid_t, std::string> split_line(const std::string& line)
{
    std::size_t at = 4;
    if (line.rfind("pid ", 0) != 0)
        return {0, ""};
    const auto id = digits_at(line, at);
    if (id.empty() || id.size() > 9 || line.compare(at, 2, ": ") != 0)
        return {0, ""};
    return {static_cast<pid_t>(std::stol(id)), line.substr(at + 2)};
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

    const auto readme =
        two_numbers(joined(readme_section("The lessons")), "Each process prints ", " lines, ", " in all");
    EXPECT_EQ(readme, std::make_pair(each, all)) << "the README's lessons: \"Each process prints N lines, M in all\"";
    const auto page =
        two_numbers(joined(manual_page_section("OUTPUT")), "A run prints ", " lines, ", " from each process");
    EXPECT_EQ(page, std::make_pair(all, each))
        << "the manual page's OUTPUT: \"A run prints N lines, M from each process\"";
}

// Each status the tests assert, with words that any account of it must use
// (one of them: the README's, the manual page's).
struct Meaning {
    int status;
    std::vector<std::string> words;
};

const std::vector<Meaning>& meanings()
{
    static const std::vector<Meaning> all = {
        {exit_statuses::success, {"all its lines"}},
        {exit_statuses::write_error, {"write error"}},
        {exit_statuses::failed_split, {"`fork()` failed", "fork(2) failed"}},
        {exit_statuses::shown_by_a_shell(exit_statuses::broken_pipe_signal), {"SIGPIPE"}},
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
        const auto said = [&](const std::string& words) { return row->second.find(words) != std::string::npos; };
        EXPECT_TRUE(std::any_of(meaning.words.begin(), meaning.words.end(), said))
            << where << " gives status " << meaning.status << " a meaning without \"" << meaning.words[0]
            << "\": " << row->second;
    }
    for (const auto& [status, text] : documented)
        EXPECT_EQ(tested.count(status), 1U) << where << " gives status " << status << ", which no test asserts";
}

TEST(ExitStatuses, AreTheOnesTheTestsAssert)
{
    // "| N | meaning |"
    std::map<int, std::string> readme;
    for (const auto& line : prose::section("Exit status", FORK_DEMO_SOURCE_DIR "/doc/advanced.md")) {
        std::size_t at = 2;
        const auto status = line.rfind("| ", 0) == 0 ? digits_at(line, at) : "";
        if (!status.empty() && line.compare(at, 3, " | ") == 0)
            readme[std::stoi(status)] = line.substr(at + 3);
    }
    expect_statuses_as_tested(readme, "doc/advanced.md's table of exit statuses");

    // A tag at the section's indent, its text beside it and on the lines below.
    std::map<int, std::string> page;
    const std::string indent(7, ' ');
    int current = -1;
    for (const auto& line : manual_page_section("EXIT STATUS")) {
        std::size_t at = indent.size();
        const auto status = line.rfind(indent, 0) == 0 ? digits_at(line, at) : "";
        if (!status.empty() && line.compare(at, 2, "  ") == 0)
            page[current = std::stoi(status)] = line.substr(at);
        else if (line.rfind(indent + " ", 0) == 0 && current >= 0)
            page[current] += " " + line;
        else
            current = -1;
    }
    expect_statuses_as_tested(page, "the manual page's EXIT STATUS");
}

TEST(ManualPage, SynopsisIsTheBareProgramName)
{
    EXPECT_EQ(joined(manual_page_section("SYNOPSIS")), "fork-demo") << "the program takes no argument and no option";
}

// The "name(N)" references to other manual pages in `text`.
std::set<std::string> page_references(const std::string& text)
{
    const auto name_char = [](char c) {
        return (std::islower(static_cast<unsigned char>(c)) != 0) ||
               (std::isdigit(static_cast<unsigned char>(c)) != 0) || c == '_' || c == '-' || c == '.';
    };
    std::set<std::string> references;
    for (auto at = text.find('('); at != std::string::npos; at = text.find('(', at + 1)) {
        if (at + 2 >= text.size() || text[at + 1] < '1' || text[at + 1] > '8' || text[at + 2] != ')')
            continue;
        auto start = at;
        while (start > 0 && name_char(text[start - 1]))
            --start;
        if (start < at && std::islower(static_cast<unsigned char>(text[start])) != 0)
            references.insert(text.substr(start, at + 3 - start));
    }
    return references;
}

// What the reader takes for a reference: a name as manual pages write them,
// of lower-case letters, digits, '_', '-' and '.', then a section, 1 to 8.
TEST(ManualPage, ReadsEachReferenceWholeAndNothingElse)
{
    const struct {
        const char* text;
        std::set<std::string> read;
    } cases[] = {
        {"fork(2), sched_setaffinity(2) and x86_64(8).", {"fork(2)", "sched_setaffinity(2)", "x86_64(8)"}},
        {"see dpkg-buildflags(1) or ld.so(8)", {"dpkg-buildflags(1)", "ld.so(8)"}},
        {"main(), f(9), (2), 3d(1) and fork(2x)", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_references(c.text), c.read) << c.text;
}

TEST(ManualPage, SeeAlsoListsEveryPageItCitesAndNoOther)
{
    std::set<std::string> cited;
    for (const char* section : {"DESCRIPTION", "OUTPUT", "EXIT STATUS", "ENVIRONMENT", "EXAMPLES", "CAVEATS"})
        for (const auto& page : page_references(joined(manual_page_section(section))))
            cited.insert(page);
    EXPECT_EQ(page_references(joined(manual_page_section("SEE ALSO"))), cited)
        << "SEE ALSO, against the pages that the sections before it cite to say why";
}

// The README's sample run, lesson 1's first text block: each line is one its
// process prints, in the order it prints them; "..." stands for lines cut out,
// of either process.
TEST(SampleRun, ShowsEachProcessesLinesInTheirOrder)
{
    std::vector<std::string> sample;
    bool within = false;
    for (const auto& line : readme_section("Lesson 1: fork() returns twice")) {
        if (line.rfind("```", 0) == 0) {
            if (within)
                break;
            within = line == "```text";
        } else if (within && line.rfind("$ ", 0) != 0) {
            sample.push_back(line);
        }
    }
    ASSERT_FALSE(sample.empty()) << "the README shows no sample run";

    pid_t parent = 0;
    pid_t child = 0;
    for (const auto& line : sample) {
        const auto [pid, said] = split_line(line);
        std::size_t at = 14;
        const auto returned = said.rfind("fork returned ", 0) == 0 ? digits_at(said, at) : "";
        if (pid != 0 && !returned.empty() && returned != "0" && at == said.size() && returned.size() < 10) {
            parent = pid;
            child = static_cast<pid_t>(std::stol(returned));
        }
    }
    ASSERT_NE(parent, 0) << "the sample shows no parent's report of the split";

    struct Process {
        std::vector<std::string> lines;
        long last = -1;          // index in lines of the last one shown
        bool cut_since = false;  // "..." since then
    };
    std::map<pid_t, Process> processes{{parent, {expectations::expected_parent_lines(parent, child)}},
                                       {child, {expectations::expected_child_lines(child)}}};
    for (const auto& line : sample) {
        if (line == "...") {
            for (auto& [pid, p] : processes)
                p.cut_since = true;
            continue;
        }
        const pid_t pid = split_line(line).first;
        ASSERT_NE(pid, 0) << "not a line fork-demo prints: " << line;
        const auto process = processes.find(pid);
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
    for (const auto& [pid, p] : processes) {
        EXPECT_GE(p.last, 0) << "the sample shows no line of pid " << pid;
        // A sample that stops short of a process's last line says so.
        EXPECT_TRUE(p.cut_since || p.last + 1 == static_cast<long>(p.lines.size()))
            << "the sample ends after line " << p.last + 1 << " of pid " << pid << "'s, with no \"...\"";
    }
}

// A line with every id in it, the run of digits after "pid " or after
// "returned ", made `width` digits wide: as the same line reads in a run that
// got ids of that width.
std::string with_ids_of_width(const std::string& line, std::size_t width)
{
    const auto after = [](const std::string& text, const std::string& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    std::string wide;
    std::size_t at = 0;
    while (at < line.size()) {
        wide += line[at++];
        if ((after(wide, "pid ") || after(wide, "returned ")) && !digits_at(line, at).empty())
            wide += std::string(width, '9');  // and `at` is past the id it stands for
    }
    return wide;
}

// The ids whose width the prose's size is for: five digits, the widest under
// the kernel's own default limit (pid_max 32768, on up to 32 processors).
// Ids of one digit, as in a fresh PID namespace, make the parent's lines
// about 1.1 KB; of seven, as under the limit systemd sets, about 1.4 KB.
constexpr std::size_t prose_id_width = 5;

// The sizes and counts that the prose gives, each held to what this machine
// and a real run show: a wrong figure teaches a wrong lesson as surely as a
// wrong command.
TEST(Figures, AreTheOnesARealRunAndThisMachineShow)
{
    const auto run = harness::run({harness::Output::pipe});
    ASSERT_TRUE(expectations::is_exact_normal_run(run));
    // Either block may come first: the parent is the process that announces the child.
    std::string parent;
    for (const auto& line : lines_of(run.out))
        if (line.find(": parent received child pid") != std::string::npos)
            parent = line.substr(0, line.find(':'));
    ASSERT_FALSE(parent.empty());
    // What the parent wrote, and what the same lines come to with ids of the
    // prose's width in place of the ones this run got.
    std::size_t parent_bytes = 0;
    std::size_t prose_bytes = 0;
    std::size_t parent_lines = 0;
    std::vector<std::string> counted;
    for (const auto& line : lines_of(run.out))
        if (line.rfind(parent + ":", 0) == 0) {
            parent_bytes += line.size() + 1;
            prose_bytes += with_ids_of_width(line, prose_id_width).size() + 1;
            ++parent_lines;
            if (const auto at = line.find("parent i = "); at != std::string::npos)
                counted.push_back(line.substr(at + 11));
        }
    ASSERT_FALSE(counted.empty());
    const auto counting = std::make_pair(counted.front(), counted.back());
    // "about N KB": thousands of bytes, to one decimal.
    std::ostringstream prose_size;
    prose_size.setf(std::ios::fixed);
    prose_size.precision(1);
    prose_size << static_cast<double>(prose_bytes) / 1000;

    // The C library sizes standard output's buffer by what the kernel says
    // suits the file: for a pipe, its st_blksize.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    struct stat status = {};
    ASSERT_EQ(fstat(ends[1], &status), 0);
    close(ends[0]);
    close(ends[1]);
    // That is the kernel's page: 4096 bytes on a PC, whose figure the prose
    // gives, and more on a kernel built with larger pages (some arm64 ones).
    ASSERT_EQ(status.st_blksize, sysconf(_SC_PAGESIZE)) << "a pipe's buffer that is not the kernel's page";
    const auto buffer = sysconf(_SC_PAGESIZE) == 4096 ? std::to_string(status.st_blksize) : "4096";

    const auto readme = joined(readme_section("Lesson 3: two processes, one output"));
    const auto output = joined(manual_page_section("OUTPUT"));
    for (const auto& [where, text] : {std::make_pair("the README's What to look for", readme),
                                      std::make_pair("the manual page's OUTPUT", output)}) {
        const auto size = number_between(text, std::to_string(parent_lines) + " lines, about ", " KB");
        ASSERT_FALSE(size.empty()) << where << " gives no \"" << parent_lines << " lines, about N KB\"";
        EXPECT_EQ(size, prose_size.str())
            << where << ": a real run's parent wrote " << parent_bytes << " bytes with the ids it had (" << parent
            << "), so " << prose_bytes << " with ids of " << prose_id_width << " digits";
    }
    EXPECT_EQ(number_between(readme, "in its buffer, which holds ", " bytes"), buffer)
        << "the README's size of the buffer";
    EXPECT_EQ(number_between(output, "fit in the buffer (", " bytes"), buffer)
        << "the manual page's size of the buffer";
    EXPECT_EQ(number_between(readme, "a write of up to ", " bytes into a pipe whole"), std::to_string(PIPE_BUF))
        << "the README's largest write that a pipe takes whole";

    EXPECT_EQ(two_numbers(joined(readme_opening()), "counts from ", " to ", "."), counting)
        << "the README's opening: \"counts from N to M.\"";
    EXPECT_EQ(two_numbers(joined(manual_page_section("DESCRIPTION")), "counts from ", " to ", "."), counting)
        << "the manual page's DESCRIPTION: \"counts from N to M.\"";
    EXPECT_EQ(two_numbers(output, "fifty counting lines, showing ", " to ", ":"), counting)
        << "the manual page's OUTPUT: \"fifty counting lines, showing N to M:\"";
}

// The commands of a block's "$ " lines, each command of a pipeline or a list
// on its own ("grep -o x" and "uniq -c" of "grep -o x | uniq -c").
std::vector<std::string> commands_of(const std::string& block)
{
    std::vector<std::string> commands;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("$ ", 0) != 0)
            continue;
        std::string command;
        for (const char c : line.substr(2) + ";")
            if (c == '|' || c == ';' || c == '&') {
                if (command.find_first_not_of(' ') != std::string::npos)
                    commands.push_back(command.substr(command.find_first_not_of(' ')));
                command.clear();
            } else {
                command += c;
            }
    }
    return commands;
}

std::string first_word(const std::string& text) { return text.substr(0, text.find(' ')); }

// Whether the command gives the flag: "-o" alone or among others ("-vc"
// gives -v), or a longer one ("-e write", "-oL") as written.
bool gives(const std::string& command, const std::string& flag)
{
    if (flag.size() > 2)
        return command.find(" " + flag) != std::string::npos;
    std::istringstream words(command);
    for (std::string word; words >> word;)
        if (word.size() > 1 && word[0] == '-' && word[1] != '-' && word.find(flag[1]) != std::string::npos)
            return true;
    return false;
}

TEST(ReadmeCommands, AreEachCommandOfAPipelineOrAListOfTheBlocksCommandLines)
{
    EXPECT_EQ(commands_of("$ a -x | b -y; c && d\nan output line\n$ e\n"),
              (std::vector<std::string>{"a -x ", "b -y", "c ", "d", "e"}));
}

TEST(ReadmeCommands, GiveAFlagAloneAmongOthersOrAsWritten)
{
    EXPECT_TRUE(gives("grep -o x", "-o"));
    EXPECT_TRUE(gives("grep -vc x", "-c"));
    EXPECT_FALSE(gives("grep -v x", "-c"));
    EXPECT_FALSE(gives("ls --color", "-c"));
    EXPECT_FALSE(gives("grep c-o x", "-o"));
    EXPECT_TRUE(gives("stdbuf -oL f", "-oL"));
    EXPECT_FALSE(gives("stdbuf -o1024 f", "-oL"));
    EXPECT_TRUE(gives("strace -e write f", "-e write"));
}

// Each flag and pattern that the prose of a README section explains in
// backticks (`-o`, `[0-9]*`) is one that the section's commands use: an
// explanation cannot name what its command does not do.  A flag explained in
// a sentence that names a command of the section (`grep` prints the lines that
// match (`-o`: ...)) is one that command gives.  Long options are
// split-picture's, which readme.sh holds to its help.
TEST(ReadmeExplanations, NameOnlyFlagsAndPatternsThatTheirSectionsCommandsUse)
{
    std::istringstream readme(prose::slurp(README_PATH));
    std::size_t explained = 0;
    for (std::string heading; std::getline(readme, heading);) {
        if (heading.rfind("## ", 0) != 0)
            continue;
        std::string block;
        std::string words;
        bool within = false;
        for (const auto& line : readme_section(heading.substr(3))) {
            if (line.rfind("```", 0) == 0)
                within = !within;
            else
                (within ? block : words) += line + (within ? "\n" : " ");
        }
        const auto commands = commands_of(block);
        std::set<std::string> names;
        for (const auto& command : commands)
            names.insert(first_word(command));
        std::string named;  // the command that the sentence so far names
        std::size_t sentence = 0;
        for (std::size_t at = words.find('`'); at != std::string::npos; at = words.find('`', at + 1)) {
            const std::size_t end = words.find('`', at + 1);
            if (end == std::string::npos)
                break;
            if (words.find(". ", sentence) < at)  // a sentence has ended since the last span
                named.clear();
            sentence = end;
            const std::string span = words.substr(at + 1, end - at - 1);
            at = end;
            if (names.count(first_word(span)) != 0)
                named = first_word(span);
            const bool flag =
                span.size() > 1 && span[0] == '-' && std::isalpha(static_cast<unsigned char>(span[1])) != 0;
            if (!flag && span.find('[') == std::string::npos)
                continue;
            ++explained;
            if (flag && !named.empty())
                EXPECT_TRUE(std::any_of(
                    commands.begin(), commands.end(),
                    [&](const std::string& command) { return first_word(command) == named && gives(command, span); }))
                    << heading << ": the prose explains `" << span << "` of `" << named << "`, which none of its "
                    << named << " commands gives";
            else
                EXPECT_NE(block.find(span), std::string::npos)
                    << heading << ": the prose explains `" << span << "`, which none of its commands uses";
        }
    }
    EXPECT_GT(explained, 0U) << "the README explains no flag or pattern";
}

// A file descriptor that a Markdown text's prose names by its number, in
// words ("file descriptor 3") or in code (`3<file`, `2>&1`, `>&3`,
// `/dev/fd/3`), and the next command after it (a "$ " line of a block), which
// uses it if it opens it or sends to it (`3<`, `2>`, `>&3`, `/dev/fd/3`).
struct NamedDescriptor {
    std::string number;
    std::string command;
    bool used;
};

std::vector<NamedDescriptor> descriptors_and_the_next_command(const std::string& markdown)
{
    std::istringstream text(markdown);
    std::vector<std::string> named;
    std::vector<NamedDescriptor> held;
    bool within = false;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("```", 0) == 0) {
            within = !within;
        } else if (!within) {
            const std::string words = "file descriptor ";
            for (auto at = line.find(words); at != std::string::npos; at = line.find(words, at + 1)) {
                std::size_t from = at + words.size();
                const auto number = digits_at(line, from);
                if (!number.empty())
                    named.push_back(number);
            }
            for (auto open = line.find('`'); open != std::string::npos; open = line.find('`', open + 1)) {
                const auto close = line.find('`', open + 1);
                if (close == std::string::npos)
                    break;
                const std::string span = line.substr(open + 1, close - open - 1);
                for (std::size_t at = 0; at < span.size();) {
                    const std::size_t start = at;
                    const auto number = digits_at(span, at);
                    if (number.empty()) {
                        ++at;
                        continue;
                    }
                    const bool redirects = at < span.size() && (span[at] == '<' || span[at] == '>');
                    const bool named_after = (start > 0 && span[start - 1] == '&') ||
                                             (start >= 8 && span.compare(start - 8, 8, "/dev/fd/") == 0);
                    if (redirects || named_after)
                        named.push_back(number);
                }
                open = close;
            }
        } else if (line.rfind("$ ", 0) == 0) {
            std::transform(named.begin(), named.end(), std::back_inserter(held), [&line](const std::string& n) {
                return NamedDescriptor{
                    n, line,
                    line.find(n + "<") != std::string::npos || line.find(n + ">") != std::string::npos ||
                        line.find("&" + n) != std::string::npos || line.find("/dev/fd/" + n) != std::string::npos};
            });
            named.clear();
        }
    }
    return held;
}

TEST(AdvancedTopics, NameOnlyDescriptorsThatTheNextCommandUses)
{
    const auto held = descriptors_and_the_next_command(prose::slurp(FORK_DEMO_SOURCE_DIR "/doc/advanced.md"));
    ASSERT_FALSE(held.empty()) << "doc/advanced.md names no file descriptor by its number";
    for (const auto& descriptor : held)
        EXPECT_TRUE(descriptor.used) << "file descriptor " << descriptor.number
                                     << " is named before a command that does not use it: " << descriptor.command;
}

// Each exit status that doc/advanced.md's prose names ("status 254") is a line
// of the next block's output, which the README check runs: a status that is
// only a sum ("status 128 + N") is none.
TEST(AdvancedTopics, StatusesToldAreTheOnesTheNextBlockShows)
{
    std::istringstream text(prose::slurp(FORK_DEMO_SOURCE_DIR "/doc/advanced.md"));
    std::vector<std::string> told;
    std::set<std::string> shown;
    std::vector<std::string> checked;
    bool within = false;
    for (std::string line; std::getline(text, line);) {
        if (line.rfind("```", 0) == 0) {
            within = !within;
            if (within) {
                shown.clear();
                continue;
            }
            for (const auto& status : told)
                EXPECT_EQ(shown.count(status), 1U)
                    << "the prose tells status " << status << ", which the block after it does not show";
            checked.insert(checked.end(), told.begin(), told.end());
            told.clear();
        } else if (within) {
            shown.insert(line);
        } else {
            const std::string words = "status ";
            for (auto at = line.find(words); at != std::string::npos; at = line.find(words, at + 1)) {
                std::size_t from = at + words.size();
                const auto number = digits_at(line, from);
                if (!number.empty() && line.compare(from, 2, " +") != 0)
                    told.push_back(number);
            }
        }
    }
    EXPECT_FALSE(checked.empty()) << "doc/advanced.md tells no status before a block";
}

struct DescriptorsCase {
    const char* name;
    const char* markdown;
    std::vector<std::string> held;  // each descriptor named, and whether the next command uses it
};

void PrintTo(const DescriptorsCase& c, std::ostream* out) { *out << c.name; }

class DescriptorsNamed : public testing::TestWithParam<DescriptorsCase> {};

TEST_P(DescriptorsNamed, AreHeldToTheNextCommand)
{
    const auto held = descriptors_and_the_next_command(GetParam().markdown);
    std::vector<std::string> told(held.size());
    std::transform(held.begin(), held.end(), told.begin(), [](const NamedDescriptor& descriptor) {
        return descriptor.number + (descriptor.used ? " used by " : " unused by ") + descriptor.command;
    });
    EXPECT_EQ(told, GetParam().held);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, DescriptorsNamed,
    testing::Values(
        DescriptorsCase{
            "InWords", "Its file descriptor 3 is the binary.\n```sh\n$ f 3<x\n```\n", {"3 used by $ f 3<x"}},
        DescriptorsCase{"InWordsAndNotUsed",
                        "Its file descriptor 3 is the binary.\n```sh\n$ f 4<x\n```\n",
                        {"3 unused by $ f 4<x"}},
        DescriptorsCase{"OpenedInCode", "Opened with `3<x`.\n```sh\n$ f 3<x\n```\n", {"3 used by $ f 3<x"}},
        DescriptorsCase{"SentToInCode", "Sent to with `>&3`.\n```sh\n$ f >&3\n```\n", {"3 used by $ f >&3"}},
        DescriptorsCase{"SentToInCodeAndNotUsed", "Sent to with `>&3`.\n```sh\n$ f\n```\n", {"3 unused by $ f"}},
        DescriptorsCase{
            "ThroughDevFd", "Read as `/dev/fd/3`.\n```sh\n$ f /dev/fd/3\n```\n", {"3 used by $ f /dev/fd/3"}},
        // `2>&1` names both: 2 that it sends, 1 that it sends to.
        DescriptorsCase{
            "BothOfARedirection", "With `2>&1`.\n```sh\n$ f 2>x\n```\n", {"2 used by $ f 2>x", "1 unused by $ f 2>x"}},
        DescriptorsCase{"FiguresThatAreNoDescriptors", "In `f 30 runs` and `sleep .1`.\n```sh\n$ f\n```\n", {}},
        // Only the next command: what a later one uses is not enough.
        DescriptorsCase{
            "UsedOnlyByALaterCommand", "See `3<x`.\n```sh\n$ f\n```\n```sh\n$ g 3<x\n```\n", {"3 unused by $ f"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The readers of figures go past each place where the words before one come
// but no figure does, and take the first whole one.
TEST(ProseReaders, TakeTheFirstFigureBetweenTheirWords)
{
    EXPECT_EQ(number_between("about a KB, about 3 KB", "about ", " KB"), "3");
    EXPECT_EQ(number_between("holds 2.5 s", "holds ", " s"), "2.5");
    EXPECT_EQ(number_between("holds 2.5 m", "holds ", " s"), "");
    EXPECT_EQ(two_numbers("from a to b, from 1 to c, from 0 to 49.", "from ", " to ", "."),
              (std::pair<std::string, std::string>{"0", "49"}));
    EXPECT_EQ(two_numbers("from 0 to 49", "from ", " to ", "."), (std::pair<std::string, std::string>{}));
}

}  // namespace

// SPDX-License-Identifier: MIT
// The numbers, names and codes that the README, doc/advanced.md and the
// manual page give in their prose, each held to where it comes from: the
// kernel's own headers, the C library's choices the tests assert, the line
// counts of a run, and split-picture's own kinds of output.  A sentence that
// restates a fact goes stale when the fact moves; here it fails instead.
#include "c_library.h"
#include "case_deadline.h"
#include "exit_statuses.h"
#include "expectations.h"
#include "fork_demo_lines.h"
#include "harness.h"
#include "kinds.h"
#include "prose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

using prose::joined;
using prose::number_between;

// The tests read a section of a document as one string, find a figure or name in it by the exact
// words around it, and compare that with a value from a header, a constant, a script's text or a
// live run. The wording is thus part of what is checked: a sentence reworded around its figure
// fails like one with a wrong figure. The tests share only the two paths, the table type and the
// three section readers below, so they can run in any order. Where a later step would parse or cut
// out what was found, an ASSERT first stops the test if nothing was.
const char* const advanced_path = FORK_DEMO_SOURCE_DIR "/doc/advanced.md";
const char* const contributing_path = FORK_DEMO_SOURCE_DIR "/CONTRIBUTING.md";

// One row of the table below. The figure is looked up by the words on both sides of it, so a row
// fails both when the number is wrong and when the phrase is no longer there.
struct Figure {
    const char* where;   // the document and its section
    // Owned by the row, because many rows are built from a temporary string that a pointer would
    // outlive.
    std::string text;    // that section, joined
    // May be empty, and then only the words after the figure pick it out, as in the row for
    // `EAGAIN`.
    const char* before;  // the words around the figure
    const char* after;
    // Compared as decimal text, so the prose has to write the plain integer: "4,096" or "4096.0"
    // would not equal 4096.
    long source;  // what the figure restates
};

// These three join a section's lines, so that a phrase can be matched even where the document
// breaks the line inside it.
std::string readme(const char* heading) { return joined(prose::readme_section(heading)); }
std::string advanced(const char* heading) { return joined(prose::section(heading, advanced_path)); }
std::string manual_page(const char* heading) { return joined(prose::manual_page_section(heading)); }

TEST(Figures, InTheProseAreTheOnesTheirSourcesGive)
{
    const long per_run = 2 * static_cast<long>(fork_demo_lines::per_process);
    const auto lesson_3 = readme("Lesson 3: two processes, one output");
    const auto session = advanced("When fork-demo leads the session");
    const auto presets = joined(prose::section("Presets", contributing_path));
    const auto architectures = joined(prose::section("Other architectures", contributing_path));
    const long per_process = static_cast<long>(fork_demo_lines::per_process);
    const char* const lesson_2_heading = "Lesson 2: each process has its own memory";
    const auto lesson_2 = readme(lesson_2_heading);
    const auto xargs_words = number_between(lesson_2, "| xargs -n ", " ");
    ASSERT_FALSE(xargs_words.empty()) << lesson_2_heading << " runs no xargs -n N";
    const auto vm_test = prose::slurp(FORK_DEMO_SOURCE_DIR "/tools/vm-test");
    const auto vm_test_default = number_between(vm_test, "scale=${FORK_DEMO_TIMEOUT_SCALE-", "}");
    ASSERT_FALSE(vm_test_default.empty()) << "tools/vm-test sets FORK_DEMO_TIMEOUT_SCALE no default";
    const long vm_test_scale = std::stol(vm_test_default);
    // The Debian release that tools/vm-test makes the root of an architecture
    // from: its suite there, numbered as .ci/run names it, "Debian N (suite)".
    const auto ci = prose::slurp(FORK_DEMO_SOURCE_DIR "/.ci/run");
    const auto release_for = [&](const std::string& architecture) {
        const auto branch = vm_test.find("\n    " + architecture + ")\n");
        const auto at = branch == std::string::npos ? branch : vm_test.find("suite=", branch);
        const auto suite = at == std::string::npos ? "" : vm_test.substr(at + 6, vm_test.find(' ', at) - at - 6);
        const auto release = suite.empty() ? "" : number_between(ci, "Debian ", " (" + suite + ")");
        EXPECT_NE(release, "") << "tools/vm-test's suite for " << architecture << ", '" << suite
                               << "', is no release that .ci/run numbers";
        return release.empty() ? -1L : std::stol(release);
    };
    const auto fortify_level =
        number_between(prose::slurp(FORK_DEMO_SOURCE_DIR "/CMakeLists.txt"), ":_FORTIFY_SOURCE=", ">");
    ASSERT_FALSE(fortify_level.empty()) << "CMakeLists.txt defines no _FORTIFY_SOURCE level";
    const auto mutation_pass = joined(prose::section("The mutation pass", contributing_path));
    const auto build_jobs =
        number_between(prose::slurp(FORK_DEMO_SOURCE_DIR "/tools/mutant_runs.py"), "\"--parallel\", \"", "\"");
    const auto test_jobs = number_between(prose::slurp(FORK_DEMO_SOURCE_DIR "/CMakePresets.json"), "\"jobs\": ", "\n");
    ASSERT_FALSE(build_jobs.empty()) << "tools/mutant_runs.py builds with no --parallel N";
    ASSERT_FALSE(test_jobs.empty()) << "CMakePresets.json's tests run with no \"jobs\"";
    const auto changelog = joined({prose::slurp(FORK_DEMO_SOURCE_DIR "/packaging/changelog")});
    const std::vector<Figure> figures = {
        {"README, Build and run", readme("Build and run"), "The run prints ", " lines", per_run},
        {"packaging/changelog", changelog, "counts from 0 to ", ".", fork_demo_lines::counted - 1},
        {"packaging/changelog", changelog, "exits with status ", ";", exit_statuses::failed_split},
        {"packaging/changelog", changelog, "on standard error with status ", ".", exit_statuses::write_error},
        {"README, lesson 2", lesson_2, "prints ", " words a line", std::stol(xargs_words)},
        // A terminal's last row holds the prompt once the run is over.
        {"README, Build and run", readme("Build and run"), "a terminal of 24 rows shows the last ", ".", 24 - 1},
        {"doc/advanced.md, Exit status", advanced("Exit status"), "", " is `EAGAIN`", EAGAIN},
        {"doc/advanced.md, Exit status", advanced("Exit status"), "signal N as the status ", " + N",
         exit_statuses::shown_by_a_shell(0)},
        {"README, lesson 3", lesson_3, "*musl*, whose buffer holds ", " bytes",
         static_cast<long>(c_library::musl_buffer)},
        {"README, lesson 3", lesson_3, "a little over ", " bytes ending inside a line",
         static_cast<long>(c_library::musl_buffer)},
        {"the manual page, OUTPUT", manual_page("OUTPUT"), "musl's buffer holds ", " bytes",
         static_cast<long>(c_library::musl_buffer)},
        {"doc/advanced.md", advanced("Exit statuses made to happen"), "`SIGPIPE`, signal ", ",", SIGPIPE},
        {"doc/advanced.md", advanced("Exit statuses made to happen"), "so the shell shows ", ".",
         exit_statuses::shown_by_a_shell(SIGPIPE)},
        {"doc/advanced.md", advanced("A fork that bash retries"), "(128 + ", ")", SIGTERM},
        {"doc/advanced.md", advanced("A fork that bash retries"), "`Terminated` and status ", " (128",
         exit_statuses::shown_by_a_shell(SIGTERM)},
        {"README, lesson 3", lesson_3, "fully buffered in ", " bytes (4 KiB)", 4L * 1024},
        {"the manual page, OUTPUT", manual_page("OUTPUT"), "writes about ", " KiB at a time",
         static_cast<long>(c_library::musl_buffer / 1024)},
        {"the manual page, EXIT STATUS", manual_page("EXIT STATUS"), "as ", " + n", exit_statuses::shown_by_a_shell(0)},
        {"the manual page, CAVEATS", manual_page("CAVEATS"), "prints the parent's ", " lines", per_process},
        {"doc/advanced.md", session, "The parent's ", " lines are always", per_process},
        {"doc/split-picture.svg", prose::slurp(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg"),
         "each process wrote its ", " lines in", per_process},
        {"doc/advanced.md", session, "at its end: ", " is a run whose child was ended", per_process},
        {"doc/advanced.md", session, "was ended, ", " one whose child was not", per_run},
        {"CONTRIBUTING.md, Presets", presets, "still going after ", " seconds",
         static_cast<long>(harness::default_deadline.count())},
        {"CONTRIBUTING.md, Presets", presets, "writes more than ", " MiB",
         static_cast<long>(harness::capture_limit >> 20)},
        {"CONTRIBUTING.md, Presets", presets, "in code of its own fails after ", " seconds",
         static_cast<long>(case_deadline::seconds)},
        {"CONTRIBUTING.md, Other architectures", architectures, "not the harness's ", " seconds",
         static_cast<long>(harness::default_deadline.count())},
        {"CONTRIBUTING.md, Other architectures", architectures, "`FORK_DEMO_TIMEOUT_SCALE`, ", " unless set",
         vm_test_scale},
        {"CONTRIBUTING.md, Other architectures", architectures, "can miss the harness's ", " seconds",
         static_cast<long>(harness::default_deadline.count())},
        {"CONTRIBUTING.md, Other architectures", architectures,
         "on `arm64`, `armhf` or `riscv64`; the first two run Debian ", ",", release_for("arm64")},
        {"CONTRIBUTING.md, Other architectures", architectures,
         "on `arm64`, `armhf` or `riscv64`; the first two run Debian ", ",", release_for("armhf")},
        {"CONTRIBUTING.md, Other architectures", architectures, ", riscv64 Debian ", ",", release_for("riscv64")},
        {"CONTRIBUTING.md, Packages", joined(prose::section("Packages", contributing_path)), "`-D_FORTIFY_SOURCE=", "`",
         std::stol(fortify_level)},
        {"CONTRIBUTING.md, The mutation pass", mutation_pass, "`cmake --build --preset release --parallel ", "`",
         std::stol(build_jobs)},
        {"CONTRIBUTING.md, The mutation pass", mutation_pass, "each job builds with ", " processes",
         std::stol(build_jobs)},
        {"CONTRIBUTING.md, The mutation pass", mutation_pass, "and runs ", " tests at once", std::stol(test_jobs)},
    };
    for (const auto& figure : figures)
        EXPECT_EQ(number_between(figure.text, figure.before, figure.after), std::to_string(figure.source))
            << figure.where << ": \"" << figure.before << "N" << figure.after << "\"";
}

// The Debian releases the README builds on are the ones CI proves.
TEST(Names, OfTheDebianReleasesAreTheOnesCiProves)
{
    const auto build = readme("Build and run");
    const auto ci = prose::slurp(FORK_DEMO_SOURCE_DIR "/.ci/run");
    // The comma closes the phrase, so the list of releases must be exactly these two: "On Debian
    // 12 or 13 or 14," would not match.
    EXPECT_NE(build.find("On Debian 12 or 13,"), std::string::npos)
        << "the README's Build and run names other releases";
    // The quote opens the step's title but is not closed here, so a title may go on after the
    // release's name.
    for (const char* release : {"Debian 12 (bookworm)", "Debian 13 (trixie)"})
        EXPECT_NE(ci.find(std::string("step \"") + release), std::string::npos) << ".ci/run proves no " << release;
}

// The variables that the manual page says stdbuf sets are the ones a real
// stdbuf sets for the program it starts.
TEST(Names, OfStdbufsVariablesAreTheOnesItSets)
{
    const auto environment = manual_page("ENVIRONMENT");
    harness::Invocation invocation{harness::Output::pipe};
    invocation.wrapper = {"stdbuf", "-oL"};
    invocation.program = "/usr/bin/env";
    const auto run = harness::run(invocation);
    ASSERT_EQ(run.fault, "");
    // The name whole, not inside a longer one: "_STDBUF_OUT" names no variable.
    const auto names = [&](const std::string& variable) {
        const auto is_name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
        for (auto at = environment.find(variable); at != std::string::npos; at = environment.find(variable, at + 1))
            if ((at == 0 || !is_name(environment[at - 1])) &&
                (at + variable.size() == environment.size() || !is_name(environment[at + variable.size()])))
                return true;
        return false;
    };
    for (const char* variable : {"LD_PRELOAD", "_STDBUF_O"}) {
        EXPECT_TRUE(names(variable)) << "the manual page does not name " << variable;
        EXPECT_NE(("\n" + run.out).find("\n" + std::string(variable) + "="), std::string::npos)
            << "stdbuf -oL does not set " << variable << ":\n"
            << run.out;
    }
}

// Each of strace's options that the README explains is the one that strace's
// own help gives for what the README says it does.
TEST(Names, OfStracesOptionsAreTheOnesItsHelpGives)
{
    harness::Invocation invocation{harness::Output::pipe};
    invocation.program = harness::find_on_path("strace");
    // An empty path means strace was not found; stopping here keeps that apart from a README that
    // names a wrong option.
    ASSERT_NE(invocation.program, "") << "no strace: sh tools/need test installs it";
    invocation.arguments = {"-h"};
    const auto help = harness::run(invocation).out;
    const auto lesson_3 = readme("Lesson 3: two processes, one output");
    const struct {
        const char* readme_says;  // after "`OPTION` "
        const char* help_says;    // on the line of strace -h that begins "  OPTION " or "  OPTION,"
    } options[] = {
        {" follows the child too", "--follow-forks"},
        {" keeps those that succeeded", "--successful-only"},
        {" names the file", "--output="},
    };
    // The option is read from the README, not listed here. The search lands on the backtick that
    // closes the option, and the one before it opens it: in "`-f` follows the child too" they are
    // at 0 and 3, and the two characters between are "-f".
    for (const auto& o : options) {
        const auto at = lesson_3.find(std::string("`") + o.readme_says);
        ASSERT_NE(at, std::string::npos) << "the README's lesson 3 does not say \"`OPTION`" << o.readme_says << "\"";
        const auto opens = lesson_3.rfind('`', at - 1);
        const auto option = lesson_3.substr(opens + 1, at - opens - 1);
        bool given = false;
        // The option must open the line after two spaces and be followed by a space or a comma, so
        // "-f" is not taken for "-ff". The long name must be on that same line, which ties the two
        // spellings to one option.
        for (const auto& line : expectations::lines_of(help))
            given = given || ((line.rfind("  " + option + " ", 0) == 0 || line.rfind("  " + option + ",", 0) == 0) &&
                              line.find(o.help_says) != std::string::npos);
        EXPECT_TRUE(given) << "the README says that " << option << o.readme_says << "; strace -h gives " << o.help_says
                           << " another option";
    }
}

// The call that doc/advanced.md names for a subreaper is the harness's own.
TEST(Names, OfTheSubreapersCallIsTheOneTheHarnessMakes)
{
    const auto adoption = advanced("Adoption by init or a subreaper");
    const std::string opens = "`prctl(";
    const auto at = adoption.find(opens);
    ASSERT_NE(at, std::string::npos) << "doc/advanced.md names no prctl() call";
    // Cuts out what stands between the parentheses. The document has to give the constant alone
    // there, because the search below adds the second argument itself.
    const auto name = adoption.substr(at + opens.size(), adoption.find(')', at) - at - opens.size());
    const auto reaping = prose::slurp(FORK_DEMO_SOURCE_DIR "/harness/reaping.cpp");
    // The ", 1" belongs to the match, so a call that passes 0 to switch the setting off would not
    // satisfy it.
    EXPECT_NE(reaping.find("prctl(" + name + ", 1"), std::string::npos) << name << " is not what the harness calls";
}

// The stream that the documents say a write error is told on is the one a
// run that cannot write tells it on.
TEST(Names, OfTheStreamAWriteErrorIsToldOnAreTheOneARunUses)
{
    // Writes to /dev/full fail for want of space, which makes the program report a write error on
    // demand.
    const auto run = harness::run({harness::Output::dev_full});
    const std::string diagnostic = "fork-demo: write error: ";
    // Either stream will do at this point: the test does not fix which one is right, it learns
    // that from the run and then holds the documents to it.
    ASSERT_TRUE(run.err.find(diagnostic) != std::string::npos || run.out.find(diagnostic) != std::string::npos)
        << "a run into /dev/full tells no write error: " << run.err;
    const std::string stream = run.err.find(diagnostic) != std::string::npos ? "standard error" : "standard output";
    const struct {
        const char* where;
        std::string text;
        // Built with the name of the stream just observed, so if the program moved its message to
        // the other stream, both documents would fail until they said so.
        std::string says;
    } told[] = {
        {"the manual page, EXIT STATUS", manual_page("EXIT STATUS") + " ",
         "\"fork-demo: write error: reason\" on " + stream + "."},
        {"doc/advanced.md, Exit status", advanced("Exit status"),
         "it said why on " + stream + ", e.g. `fork-demo: write error: "},
    };
    for (const auto& t : told)
        EXPECT_NE(t.text.find(t.says), std::string::npos) << t.where << " does not say \"" << t.says << "\"";
}

// The count in words, where the prose spells it: "fifty lines".
TEST(Figures, InWordsAreTheCountARunShows)
{
    // This ties the word to the number. It is an ASSERT because searching for "fifty" means
    // nothing once the count is another.
    ASSERT_EQ(fork_demo_lines::counted, 50) << "the prose spells the count as \"fifty\"; spell the new one";
    const std::vector<std::pair<const char*, std::string>> spelled = {
        {"README, opening", joined(prose::readme_opening())},
        {"README, lesson 2", readme("Lesson 2: each process has its own memory")},
        {"the manual page, DESCRIPTION", manual_page("DESCRIPTION")},
        {"the manual page, OUTPUT", manual_page("OUTPUT")},
    };
    // The search is case-sensitive, so a "Fifty" that opens a sentence does not count.
    for (const auto& [where, text] : spelled)
        EXPECT_NE(text.find("fifty"), std::string::npos) << where << " does not spell the count, fifty";
}

// bash's retries of a fork, as the section tells them, are the ones its
// blocks show it making: in each, as many "retry" lines as waits, each wait
// twice the one before from a second; the time it gives up after is their sum.
TEST(Figures, OfBashsRetriesAreTheOnesItsBlocksShow)
{
    // Kept as separate lines, since fences and retry lines are recognised by how a line begins;
    // the sentences are searched in the joined text further down.
    const auto lines = prose::section("A fork that bash retries", advanced_path);
    std::vector<long> retries;  // of each block
    bool in_block = false;
    for (const auto& line : lines) {
        // Every fence flips the state, and an opening one starts a new counter. A block with no
        // retry line therefore keeps its 0 and fails the comparison below instead of going
        // unnoticed.
        if (line.rfind("```", 0) == 0) {
            in_block = !in_block;
            if (in_block)
                retries.push_back(0);
        } else if (in_block && line.rfind("bash: fork: retry: ", 0) == 0) {
            ++retries.back();
        }
    }
    ASSERT_FALSE(retries.empty()) << "the section shows no block";
    const auto text = joined(lines);
    const std::string opens = "waiting ";
    auto at = text.find(opens);
    ASSERT_NE(at, std::string::npos) << "the section tells no waits: \"" << opens << "\"";
    at += opens.size();
    std::vector<long> waits;
    // digits_at moves `at` past the digits it returns, and the inner loop moves it past a
    // separator, until no digit follows. "waiting 1, 2 and 4 seconds" gives 1, 2, 4 and stops at "
    // seconds". With a comma before "and", the list would end early: ", " is skipped, and what is
    // left does not begin with " and ".
    for (auto wait = prose::digits_at(text, at); !wait.empty(); wait = prose::digits_at(text, at)) {
        waits.push_back(std::stol(wait));
        for (const char* between : {", ", " and "})
            if (text.compare(at, std::string(between).size(), between) == 0)
                at += std::string(between).size();
    }
    // As many terms as there were waits: for three, 1, 2 and 4. The comparison then checks the
    // first wait and every doubling at once.
    std::vector<long> doubling;
    for (long wait = 1; doubling.size() < waits.size(); wait *= 2)
        doubling.push_back(wait);
    EXPECT_EQ(waits, doubling);
    // The parentheses build one entry for each block, all equal to the number of waits; braces
    // would make a list of just two numbers.
    EXPECT_EQ(retries, std::vector<long>(retries.size(), static_cast<long>(waits.size())))
        << "each block's retry lines, against the waits told";
    const char* const words[] = {"one", "two", "three", "four", "five", "six"};
    // Keeps the index below inside the table: a seventh wait stops the test here until a word is
    // added for it.
    ASSERT_LE(waits.size(), std::size(words));
    EXPECT_NE(text.find(std::string("it tries again ") + words[waits.size() - 1] + " times"), std::string::npos);
    // With waits of 1, 2, 4 and 8 the sentence must say 15. The 0L makes the sum a long, like the
    // waits.
    EXPECT_EQ(number_between(text, "gives up after ", " seconds"),
              std::to_string(std::accumulate(waits.begin(), waits.end(), 0L)));
}

// The kinds of output that lesson 3 names for --count are split-picture's
// own, all of them, in its order.
TEST(Names, OfTheKindsOfOutputAreSplitPicturesOwn)
{
    const char* const lesson = "Lesson 3: two processes, one output";
    const auto text = readme(lesson);
    const std::string opens = "with its output on KIND (";
    const auto from = text.find(opens);
    ASSERT_NE(from, std::string::npos) << lesson << " names no kind of output for --count: \"" << opens << "\"";
    // Marks where the list of names ends, so that code quoted later in the lesson is not read as a
    // kind.
    const auto to = text.find(", a pipe through", from);
    ASSERT_NE(to, std::string::npos);
    std::vector<std::string> named;
    // Backticks are taken in pairs. Moving `at` to the closing one makes the next search start
    // after it; otherwise that backtick would be taken for an opening one, and the text between
    // two names would be read as a name.
    for (auto at = text.find('`', from); at != std::string::npos && at < to; at = text.find('`', at + 1)) {
        const auto end = text.find('`', at + 1);
        named.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    std::vector<std::string> kinds;
    // kinds() is called twice here, so it has to return the same container each time for the two
    // iterators to bound one range.
    std::transform(picture::kinds().begin(), picture::kinds().end(), std::back_inserter(kinds),
                   [](const picture::Kind& kind) { return std::string(kind.name); });
    // Comparing whole vectors checks length and order too, so a kind added, dropped or moved in
    // split-picture fails until the lesson follows.
    EXPECT_EQ(named, kinds);
}

}  // namespace

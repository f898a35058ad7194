// SPDX-License-Identifier: MIT
#include "options.h"

#include "failure.h"

#include <getopt.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace picture {

// Turns the command line into Options and supplies the usage and help texts. parse_options checks
// the values of --runs and --count as it meets them, but checks combinations only after the loop,
// because options may come in any order. It then derives the names of the other files from
// --output. A mistake leaves as a UsageError, which main prints with the usage before anything has
// run.
const char* const usage = "usage: split-picture [--runs N] [--output FILE.svg] [--binary PATH]\n"
                          "       split-picture --count KIND [--runs N] [--binary PATH]\n"
                          "       split-picture --from FILE.runs [--from FILE.runs ...] [--output FILE.svg]\n";

std::string help_text()
{
    std::string text = std::string(usage) + "Runs fork-demo N times (default " + std::to_string(default_runs) +
                       ", at most " + std::to_string(most_runs) + ") on each kind of output:\n";
    // The kinds' buffering in a column of its own, two blanks after the longest name.
    const auto by_length = [](const Kind& a, const Kind& b) { return std::strlen(a.name) < std::strlen(b.name); };
    const std::size_t longest = std::strlen(std::max_element(kinds().begin(), kinds().end(), by_length)->name);
    for (const auto& kind : kinds())
        text += "  " + std::string(kind.name) + std::string(longest + 2 - std::strlen(kind.name), ' ') +
                kind.buffering + "\n";
    return text + "and the socket through stdbuf -oL pinned to one CPU and to two; then draws a\n"
                  "picture for each lesson: FILE.svg (default split-picture.svg), lesson 3 by\n"
                  "kind of output; FILE-fork.svg, lessons 1 and 2; FILE-why.svg, lesson 3's why,\n"
                  "each run a strip of when each process wrote.  FILE.runs gets every run's\n"
                  "output.  With --count, it runs fork-demo N times\n"
                  "on the one kind of output KIND and prints how many runs were of each kind,\n"
                  "drawing nothing and writing no file.  With --from, it runs nothing and draws\n"
                  "FILE.svg again from the records given, several of them side by side; it\n"
                  "writes no record.\n"
                  "\n"
                  "FILE.runs is a tab-separated table, its first line the names of its columns,\n"
                  "then a line for each line of output, run by run, in the order the lines came:\n"
                  "  kind       the kind of output, as named above\n"
                  "  cpus       the CPUs the run was pinned to, as 3 or 3,4; empty: not pinned\n"
                  "  run        the run's number, from 1, within its kind and cpus\n"
                  "  process    parent or child\n"
                  "  pid        the process's id\n"
                  "  kernel_us  when the kernel took the write that carried the line, in µs after\n"
                  "             the parent's first write, to the ns; empty where the kernel\n"
                  "             stamps no write (a terminal, a pipe, a file)\n"
                  "  cut        yes where the other process's write came inside the line,\n"
                  "             cutting it in two; no otherwise\n"
                  "  line       the line as written, without its newline\n";
}

namespace {

int runs_from(const std::string& text)
{
    const std::string refused =
        "--runs takes a whole number from 1 to " + std::to_string(most_runs) + ", not '" + text + "'";
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(refused);
    // Its zeros first aside, a number of more digits than the most is above it,
    // and may be too long for strtol.
    if (text.size() - std::min(text.find_first_not_of('0'), text.size()) > std::to_string(most_runs).size())
        throw UsageError(refused);
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < 1 || value > most_runs)
        throw UsageError(refused);
    return static_cast<int>(value);
}

const Kind* kind_from(const std::string& text)
{
    const Kind* kind = kind_named(text);
    if (kind == nullptr)
        throw UsageError("--count takes a kind of output, one of " + kind_names() + ", not '" + text + "'");
    return kind;
}

// getopt_long's own messages name no program we own and go nowhere we chose;
// these say what was wrong in the tool's words.
[[noreturn]] void refuse(int code, char** argv)
{
    // After a faulty long option, optind has already moved past it, so the argument before optind
    // is the one typed.
    std::string typed = argv[optind - 1];
    // For a short option the letter is in optopt. In a cluster such as -xh, optind has not moved
    // on yet, so the text is rebuilt from the letter as "-x".
    if (typed.rfind("--", 0) != 0 && optopt != 0)
        typed = std::string("-") + static_cast<char>(optopt);
    if (code == ':')
        throw UsageError(typed.substr(0, typed.find('=')) + " needs a value");
    throw UsageError("unknown option '" + typed + "'");
}

}  // namespace

// Reads argv through getopt_long, which keeps its place in the global optind; nothing here resets
// that, so this expects to be called once per process. A repeated --runs, --output, --binary or
// --count replaces the earlier value, while each --from adds a record in the order given.
Options parse_options(int argc, char** argv)
{
    static const option long_options[] = {
        {"runs", required_argument, nullptr, 'r'},
        {"output", required_argument, nullptr, 'o'},
        {"binary", required_argument, nullptr, 'b'},
        {"count", required_argument, nullptr, 'c'},
        {"from", required_argument, nullptr, 'f'},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    Options options;
    options.program = harness::binary();
    bool output_given = false;
    bool runs_given = false;
    bool binary_given = false;
    // Silences getopt_long's own messages, so that refuse's wording is the only one printed.
    opterr = 0;
    // The leading colon makes a missing value come back as ':' rather than '?', which refuse
    // relies on to tell the two apart. Only h is a short option; the other letters in the table
    // are just return codes, so -r is refused as unknown.
    for (int code; (code = getopt_long(argc, argv, ":h", long_options, nullptr)) != -1;) {
        if (code == 'r') {
            options.runs = runs_from(optarg);
            runs_given = true;
        } else if (code == 'f')
            options.from.emplace_back(optarg);
        else if (code == 'o') {
            options.output = optarg;
            output_given = true;
        } else if (code == 'b') {
            options.program = optarg;
            binary_given = true;
        } else if (code == 'c')
            options.count = kind_from(optarg);
        else if (code == 'h')
            options.help = true;
        else
            refuse(code, argv);
    }
    // --help does not end the loop early, so a mistake elsewhere on the line is still reported
    // instead of the help.
    if (optind < argc)
        throw UsageError(std::string("it takes no operands, not '") + argv[optind] + "'");
    // Needs the flag, not a comparison of names: --output split-picture.svg gives the default name
    // but was still asked for.
    if (options.count != nullptr && output_given)
        throw UsageError("--count draws nothing, so it takes no --output");
    // Names one offender even if several were given: --count first, then --runs, then --binary.
    if (!options.from.empty() && (runs_given || binary_given || options.count != nullptr))
        throw UsageError(std::string("--from runs nothing, so it takes no ") + (options.count != nullptr ? "--count"
                                                                                : runs_given             ? "--runs"
                                                                                                         : "--binary"));
    const std::string& out = options.output;
    // The size is tested first because size() - 4 would wrap on a shorter name. It also demands
    // something before the ending: "a.svg" passes, ".svg" does not.
    if (out.size() < 5 || out.compare(out.size() - 4, 4, ".svg") != 0)
        throw UsageError("--output must name an .svg file, not '" + out + "'");
    // Only the ending is cut, so the other files land in the same folder: "out/x.svg" gives
    // "out/x-fork.svg", "out/x-why.svg" and "out/x.runs".
    const std::string base = out.substr(0, out.size() - 4);
    options.fork_output = base + "-fork.svg";
    options.why_output = base + "-why.svg";
    options.record = base + ".runs";
    return options;
}

}  // namespace picture

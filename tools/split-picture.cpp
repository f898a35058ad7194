// SPDX-License-Identifier: MIT
// split-picture: runs fork-demo many times on each kind of output and draws,
// with gnuplot, which process wrote each line in the order the lines arrived:
// a row per run, a cell per line.  It runs the program as the tests do, with
// the same harness, so the picture shows what really happened on this machine.
//
//   split-picture [--runs N] [--output FILE.svg] [--binary PATH]
//
// Besides FILE.svg it leaves FILE.dat (the data drawn), FILE.gp (the gnuplot
// script that drew it) and FILE.runs (every run's output as captured).
#include "harness.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int default_runs = 50;
constexpr int most_runs = 10000;

struct Kind {
    const char* name;   // in the data file
    const char* label;  // in the picture and the table
    harness::Output output;
    std::vector<std::string> wrapper;
};

struct Tally {
    int mixed = 0;        // runs where the two processes' lines did not stay in two blocks
    int child_first = 0;  // runs whose first line was the child's
    std::vector<std::string> rows;
};

[[noreturn]] void usage_error(const std::string& message)
{
    std::cerr << "split-picture: " << message << "\n"
              << "usage: split-picture [--runs N] [--output FILE.svg] [--binary PATH]\n";
    std::exit(2);
}

[[noreturn]] void die(const std::string& message)
{
    std::cerr << "split-picture: " << message << "\n";
    std::exit(1);
}

int parse_runs(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > most_runs)
        usage_error("--runs takes a whole number from 1 to " + std::to_string(most_runs) + ", not '" + text + "'");
    return static_cast<int>(value);
}

// A gnuplot string in single quotes, where only a quote itself needs escaping.
std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("''") : std::string(1, c);
    return result + "'";
}

// One run as a row of the data: 0 for each of the parent's lines, 1 for each
// of the child's, in the order they arrived.  Empty, with `why` set, when the
// run is not one that fork-demo makes when it works.
std::string row_of(const harness::Run& run, std::string& why)
{
    if (!run.setup_error.empty())
        why = "it did not start: " + run.setup_error;
    else if (!run.fault.empty())
        why = "it " + run.fault;
    else if (!run.err.empty())
        why = "it wrote on standard error: " + harness::excerpt(run.err);
    if (!why.empty())
        return "";
    for (const auto& p : run.processes)
        if (harness::describe_status(p.status) != "exit 0")
            why = "pid " + std::to_string(p.pid) + " ended with " + harness::describe_status(p.status);
    const std::string parent = "pid " + std::to_string(run.pid) + ": ";
    std::string row;
    int parents = 0;
    int children = 0;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const bool by_parent = line.rfind(parent, 0) == 0;
        (by_parent ? parents : children)++;
        row += row.empty() ? "" : " ";
        row += by_parent ? '0' : '1';
    }
    if (why.empty() && (parents != 52 || children != 52 || run.processes.size() != 2))
        why = std::to_string(parents) + " lines from the parent and " + std::to_string(children) +
              " from the child, in " + std::to_string(run.processes.size()) + " processes";
    return why.empty() ? row : "";
}

void write_file(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out)
        die("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<Kind> kinds = {
        {"terminal", "terminal", harness::Output::terminal, {}},
        {"pipe", "pipe", harness::Output::pipe, {}},
        {"file", "file", harness::Output::file, {}},
        {"pipe-stdbuf-oL", "pipe, stdbuf -oL", harness::Output::pipe, {"stdbuf", "-oL"}},
    };

    int runs = default_runs;
    std::string output = "split-picture.svg";
    std::string program = harness::binary();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--runs")
            runs = parse_runs(value());
        else if (option == "--output")
            output = value();
        else if (option == "--binary")
            program = value();
        else if (option == "--help" || option == "-h") {
            std::cout << "usage: split-picture [--runs N] [--output FILE.svg] [--binary PATH]\n"
                         "Runs fork-demo N times (default "
                      << default_runs
                      << ") on a terminal, a pipe, a file and a pipe made line buffered\n"
                         "with stdbuf -oL, and draws which process wrote each line, in order of arrival.\n";
            return 0;
        } else
            usage_error("unknown option '" + option + "'");
    }
    if (output.size() < 5 || output.compare(output.size() - 4, 4, ".svg") != 0)
        usage_error("--output must name an .svg file, not '" + output + "'");
    if (access(program.c_str(), X_OK) != 0)
        die("no fork-demo to run at " + program + " (" + std::strerror(errno) +
            "); build it first: cmake --build --preset program");
    const std::string gnuplot = harness::find_on_path("gnuplot");
    if (gnuplot.empty())
        die("gnuplot is not installed; it comes with the Debian package gnuplot-nox: apt-get install gnuplot-nox");
    if (harness::find_on_path("stdbuf").empty())
        die("stdbuf is not installed; it comes with the Debian package coreutils");

    const std::string stem = output.substr(0, output.size() - 4);
    const bool progress = isatty(2) == 1;
    std::vector<Tally> tallies(kinds.size());
    std::string transcript;
    const int total = runs * static_cast<int>(kinds.size());
    // Round by round, each kind once a round, so that whatever else the
    // machine is doing falls on every kind alike.
    for (int round = 0; round < runs; ++round) {
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            harness::Invocation invocation{kinds[k].output};
            invocation.program = program;
            invocation.wrapper = kinds[k].wrapper;
            const auto run = harness::run(invocation);
            std::string why;
            const std::string row = row_of(run, why);
            if (row.empty())
                die(std::string("run ") + std::to_string(round + 1) + " into a " + kinds[k].label +
                    " was not a correct run of fork-demo: " + why);
            std::size_t switches = 0;
            for (std::size_t c = 2; c < row.size(); c += 2)
                switches += row[c] != row[c - 2] ? 1U : 0U;
            tallies[k].mixed += switches > 1 ? 1 : 0;
            tallies[k].child_first += row[0] == '1' ? 1 : 0;
            tallies[k].rows.push_back(row);
            transcript += std::string("== ") + kinds[k].name + " run " + std::to_string(round + 1) + " parent " +
                          std::to_string(run.pid) + "\n" + run.out;
            if (progress)
                std::fprintf(stderr, "\rsplit-picture: run %d of %d",
                             round * static_cast<int>(kinds.size()) + static_cast<int>(k) + 1, total);
        }
    }
    if (progress)
        std::fprintf(stderr, "\n");

    // The data, a block for each kind of output as gnuplot reads them: rows
    // of a matrix, blocks apart by two blank lines.
    std::ostringstream data;
    data << "# fork-demo, " << runs << " runs on each kind of output, drawn by split-picture.\n"
         << "# A row is a run; each number is one line of its output, in the order the\n"
         << "# lines arrived: 0 the parent's, 1 the child's.\n";
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        data << (k == 0 ? "" : "\n\n") << "# output " << kinds[k].name << " runs " << runs << " mixed "
             << tallies[k].mixed << " child-first " << tallies[k].child_first << "\n";
        for (const auto& row : tallies[k].rows)
            data << row << "\n";
    }
    write_file(stem + ".dat", data.str());
    write_file(stem + ".runs", transcript);

    std::ostringstream script;
    script << "# Draws " << stem << ".dat; made by split-picture.\n"
           << "set terminal svg size 1000," << 200 * kinds.size() + 60 << " font 'sans,12' background 'white'\n"
           << "set output " << quoted(output) << "\n"
           << "set palette defined (0 '#1f77b4', 1 '#ff7f0e')\n"
           << "set cbrange [0:1]\nunset colorbox\nunset key\n"
           << "set xrange [0.5:104.5]\nset yrange [" << runs + 0.5 << ":0.5]\n"
           << "set ylabel 'run'\nset tics out nomirror\n"
           << "set multiplot layout " << kinds.size()
           << ",1 title \"fork-demo: who wrote each line, in the order the lines arrived "
              "(blue: parent, orange: child)\"\n";
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        script << "set title "
               << quoted(std::string(kinds[k].label) + ": " + std::to_string(tallies[k].mixed) + " of " +
                         std::to_string(runs) + " runs mixed, the child first in " +
                         std::to_string(tallies[k].child_first))
               << "\n"
               << (k + 1 == kinds.size() ? "set xlabel 'lines of the run, in the order they arrived'\n" : "") << "plot "
               << quoted(stem + ".dat") << " index " << k << " matrix using ($1+1):($2+1):3 with image title "
               << quoted(kinds[k].label) << "\n";
    }
    script << "unset multiplot\n";
    write_file(stem + ".gp", script.str());

    const std::string script_path = stem + ".gp";
    char* const gnuplot_argv[] = {const_cast<char*>("gnuplot"), const_cast<char*>(script_path.c_str()), nullptr};
    pid_t pid = -1;
    if (const int error = posix_spawn(&pid, gnuplot.c_str(), nullptr, nullptr, gnuplot_argv, environ); error != 0)
        die("cannot start gnuplot: " + std::string(std::strerror(error)));
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        die("gnuplot could not draw " + output + " from " + script_path + " (" + harness::describe_status(status) +
            ")");

    std::printf("%-18s %5s %6s %12s\n", "output", "runs", "mixed", "child first");
    for (std::size_t k = 0; k < kinds.size(); ++k)
        std::printf("%-18s %5d %6d %12d\n", kinds[k].label, runs, tallies[k].mixed, tallies[k].child_first);
    std::printf("drew %s from %s (%s has every run's output)\n", output.c_str(), (stem + ".dat").c_str(),
                (stem + ".runs").c_str());
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0 ? 0 : 1;
}

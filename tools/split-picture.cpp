// SPDX-License-Identifier: MIT
// split-picture: runs fork-demo many times on each kind of output and draws,
// as an SVG picture, what the runs showed: what fork() returned in each
// process and each one's counter, which process wrote each line in the order
// the lines arrived, and when they arrived.  It runs the program as the tests
// do, through the same harness, so the picture is of what really happened on
// this machine.
//
//   split-picture [--runs N] [--output FILE.svg] [--binary PATH]
//
// Besides FILE.svg it leaves FILE.runs: every run's output as captured, each
// line after the time it arrived.
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int default_runs = 100;
constexpr int most_runs = 10000;
constexpr int lines_per_process = 52;
constexpr int lines_per_run = 2 * lines_per_process;
// Distinct mixed runs drawn in each panel; the rest are counted beneath.
constexpr std::size_t mixed_rows = 3;

const char* const usage = "usage: split-picture [--runs N] [--output FILE.svg] [--binary PATH]\n";

// The kinds of output, in the order of the panels.
struct Kind {
    const char* name;       // in FILE.runs and the table
    const char* label;      // the panel's title
    const char* buffering;  // what the stream does there, as the tests prove it
    bool one_write;         // each process writes all its lines at once, so they cannot mix
    harness::Output output;
    std::vector<std::string> wrapper;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list = {
        {"terminal", "terminal", "line buffered, a write for each line", false, harness::Output::terminal, {}},
        {"pipe", "pipe", "fully buffered, one write for each process", true, harness::Output::pipe, {}},
        {"file", "file", "fully buffered, one write for each process", true, harness::Output::file, {}},
        {"pipe-stdbuf-oL",
         "pipe, stdbuf -oL",
         "made line buffered, a write for each line",
         false,
         harness::Output::pipe,
         {"stdbuf", "-oL"}},
    };
    return list;
}

struct Options {
    int runs = default_runs;
    std::string output = "split-picture.svg";
    std::string transcript;  // FILE.runs, beside the picture
    std::string program = harness::binary();
};

// When the batch ran and how busy the machine was.
struct Conditions {
    std::string date;  // when the runs began, in UTC
    std::string load;  // the load average as they began and as they ended
};

// One line of a run's output.
struct Line {
    bool by_parent;
    long long micros;  // when it arrived, after the parent's first line; only for a timed run
    std::string text;
};

struct Captured {
    int number;  // 1, 2, ... within its kind
    pid_t parent;
    pid_t child;
    bool timed;               // read as it was written, so each line has its time of arrival
    std::size_t reads;        // how many reads brought its output in, when timed
    std::string who;          // a letter per line in the order they arrived: P the parent's, C the child's
    std::vector<Line> lines;  // in the order they arrived
};

enum class Category : std::uint8_t { parent_first, child_first, mixed };
constexpr std::size_t categories = 3;

const char* describe(Category category)
{
    switch (category) {
    case Category::parent_first:
        return "two blocks, the parent's first";
    case Category::child_first:
        return "two blocks, the child's first";
    case Category::mixed:
        return "mixed";
    }
    return "";
}

// Runs with the same arrival pattern, drawn once.
struct Group {
    std::string who;
    int count;
    int first_run;
};

struct Spread {
    long long median = 0;
    long long least = 0;
    long long most = 0;
};

struct Tally {
    std::array<int, categories> count{};
    std::array<std::vector<Group>, categories> groups;  // in the order of their first run
    bool timed = false;
    int in_more_reads = 0;   // the runs the spreads are of: one read tells no times
    Spread child_start;      // when the child's first line came
    Spread parent_duration;  // how long after its first line the parent's last one came
};

[[noreturn]] void usage_error(const std::string& message)
{
    std::cerr << "split-picture: " << message << "\n" << usage;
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

Options parse_options(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage_error(option + " needs a value");
            return argv[++i];
        };
        if (option == "--runs")
            options.runs = parse_runs(value());
        else if (option == "--output")
            options.output = value();
        else if (option == "--binary")
            options.program = value();
        else if (option == "--help" || option == "-h") {
            std::cout << usage << "Runs fork-demo N times (default " << default_runs << ", at most " << most_runs
                      << ") on each of a terminal, a pipe, a file\n"
                         "and a pipe made line buffered with stdbuf -oL, and draws in FILE.svg (default\n"
                         "split-picture.svg) what the runs showed; FILE.runs gets every run's output.\n";
            std::exit(std::fflush(stdout) == 0 ? 0 : 1);
        } else
            usage_error("unknown option '" + option + "'");
    }
    const std::string& out = options.output;
    if (out.size() < 5 || out.compare(out.size() - 4, 4, ".svg") != 0)
        usage_error("--output must name an .svg file, not '" + out + "'");
    options.transcript = out.substr(0, out.size() - 4) + ".runs";
    if (access(options.program.c_str(), X_OK) != 0)
        die("no fork-demo to run at " + options.program + " (" + std::strerror(errno) +
            "); build it first: cmake --build --preset program");
    if (harness::find_on_path("stdbuf").empty())
        die("stdbuf is not installed; it comes with the Debian package coreutils");
    return options;
}

// Opened before any run, so that a folder that is missing or not writable is
// told at once; emptied only when there is something to write in its place.
int open_for_writing(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        die("cannot write " + path + ": " + std::strerror(errno));
    return fd;
}

void write_all(int fd, const std::string& path, const std::string& text)
{
    struct stat about = {};
    if (fstat(fd, &about) == 0 && S_ISREG(about.st_mode) && ftruncate(fd, 0) != 0)
        die("write error on " + path + ": " + std::strerror(errno));
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            die("write error on " + path + ": " + std::strerror(n < 0 ? errno : EIO));
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0)
        die("write error on " + path + ": " + std::strerror(errno));
}

pid_t pid_of(const std::string& line)
{
    if (line.rfind("pid ", 0) != 0)
        return -1;
    return static_cast<pid_t>(std::strtol(line.c_str() + 4, nullptr, 10));
}

// The run as lines with their origin and time of arrival, or, with `why` set,
// nothing when it is not a run that fork-demo makes when it works.
Captured capture(const harness::Run& run, int number, std::string& why)
{
    Captured result{number, run.pid, -1, !run.arrivals.empty(), run.arrivals.size(), "", {}};
    if (!run.setup_error.empty())
        why = "it did not start: " + run.setup_error;
    else if (!run.fault.empty())
        why = "it " + run.fault;
    else if (!run.err.empty())
        why = "it wrote on standard error: " + harness::excerpt(run.err);
    if (!why.empty())
        return result;

    // The parent's first line is the moment every time is counted from.
    std::size_t arrival = 0;
    std::vector<std::chrono::steady_clock::time_point> times;
    for (std::size_t start = 0; start < run.out.size();) {
        const std::size_t newline = run.out.find('\n', start);
        const std::size_t end = newline == std::string::npos ? run.out.size() : newline + 1;
        const std::string text = run.out.substr(start, end - start - (newline == std::string::npos ? 0 : 1));
        const pid_t pid = pid_of(text);
        if (pid != run.pid && result.child < 0)
            result.child = pid;
        if (pid != run.pid && pid != result.child)
            why = "a line from neither process: " + text;
        while (result.timed && arrival + 1 < run.arrivals.size() && run.arrivals[arrival].end < end)
            ++arrival;
        if (result.timed)
            times.push_back(run.arrivals[arrival].at);
        result.lines.push_back({pid == run.pid, 0, text});
        result.who += pid == run.pid ? 'P' : 'C';
        start = end;
    }
    const auto parents = std::count(result.who.begin(), result.who.end(), 'P');
    if (why.empty() && (parents != lines_per_process || result.lines.size() != lines_per_run))
        why = std::to_string(parents) + " lines from the parent and " +
              std::to_string(static_cast<long>(result.lines.size()) - parents) + " from the child";
    bool both = run.processes.size() == 2;
    for (const auto& p : run.processes)
        both = both && (p.pid == result.parent || p.pid == result.child);
    if (why.empty() && !both)
        why = std::to_string(run.processes.size()) + " processes ended, not the parent and the child it announced";
    for (const auto& p : run.processes)
        if (why.empty() && harness::describe_status(p.status) != "exit 0")
            why = "pid " + std::to_string(p.pid) + " ended with " + harness::describe_status(p.status);
    if (result.timed && why.empty()) {
        const auto zero = times[result.who.find('P')];
        for (std::size_t i = 0; i < times.size(); ++i)
            result.lines[i].micros = std::chrono::duration_cast<std::chrono::microseconds>(times[i] - zero).count();
    }
    return result;
}

std::string seconds(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, s < 10 ? "%.1f s" : "%.0f s", s);
    return text;
}

// Round by round, each kind once a round, so that whatever else the machine
// is doing falls on every kind alike.
std::vector<std::vector<Captured>> run_all(const Options& options)
{
    std::vector<std::vector<Captured>> captured(kinds().size());
    const bool progress = isatty(2) == 1;
    const auto began = std::chrono::steady_clock::now();
    for (int round = 1; round <= options.runs; ++round) {
        for (std::size_t k = 0; k < kinds().size(); ++k) {
            harness::Invocation invocation{kinds()[k].output};
            invocation.program = options.program;
            invocation.wrapper = kinds()[k].wrapper;
            std::string why;
            captured[k].push_back(capture(harness::run(invocation), round, why));
            if (!why.empty())
                die("run " + std::to_string(round) + " into a " + kinds()[k].label +
                    " was not a correct run of fork-demo: " + why);
        }
        if (progress) {
            const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
            std::fprintf(stderr, "\rsplit-picture: run %d of %d on each kind of output, about %s left   ", round,
                         options.runs, seconds(spent.count() / round * (options.runs - round)).c_str());
        }
    }
    if (progress)
        std::fprintf(stderr, "\n");
    return captured;
}

int switches(const std::string& who)
{
    int count = 0;
    for (std::size_t i = 1; i < who.size(); ++i)
        count += who[i] != who[i - 1] ? 1 : 0;
    return count;
}

Category category_of(const std::string& who)
{
    if (switches(who) > 1)
        return Category::mixed;
    return who[0] == 'P' ? Category::parent_first : Category::child_first;
}

Spread spread_of(std::vector<long long> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[(values.size() - 1) / 2], values.front(), values.back()};
}

long long child_start(const Captured& run) { return run.lines[run.who.find('C')].micros; }

long long parent_duration(const Captured& run)
{
    return run.lines[run.who.rfind('P')].micros - run.lines[run.who.find('P')].micros;
}

Tally tally(const std::vector<Captured>& runs)
{
    Tally result;
    std::vector<long long> starts;
    std::vector<long long> durations;
    for (const auto& run : runs) {
        const auto c = static_cast<std::size_t>(category_of(run.who));
        ++result.count[c];
        auto& groups = result.groups[c];
        const auto same = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.who == run.who; });
        if (same != groups.end())
            ++same->count;
        else
            groups.push_back({run.who, 1, run.number});
        result.timed = result.timed || run.timed;
        if (run.timed && run.reads > 1) {
            starts.push_back(child_start(run));
            durations.push_back(parent_duration(run));
        }
    }
    result.in_more_reads = static_cast<int>(starts.size());
    result.child_start = spread_of(starts);
    result.parent_duration = spread_of(durations);
    return result;
}

std::string transcript_of(const Options& options, const std::vector<std::vector<Captured>>& captured)
{
    std::ostringstream out;
    out << "# split-picture: " << options.runs << " runs of " << options.program << " on each kind of output.\n"
        << "# Each run is a line \"== KIND run N parent PID child PID reads N\", then its output, each line\n"
        << "# after the time it arrived in microseconds after the parent's first line (\"-\" for a file,\n"
        << "# which is read only after the run).\n";
    for (std::size_t k = 0; k < kinds().size(); ++k)
        for (const auto& run : captured[k]) {
            out << "== " << kinds()[k].name << " run " << run.number << " parent " << run.parent << " child "
                << run.child << " reads " << run.reads << "\n";
            for (const auto& line : run.lines)
                out << (run.timed ? std::to_string(line.micros) : std::string("-")) << " " << line.text << "\n";
        }
    return out.str();
}

// --- The picture -----------------------------------------------------------

// Colours from Okabe and Ito's set for colour-blind readers; the dark blue
// and the light orange stay apart in grey, and a letter goes beside each.
const char* const parent_colour = "#0072B2";
const char* const child_colour = "#E69F00";
const char* const ink = "#222222";
const char* const faint = "#767676";

// Shown in a README's column, about 850 px wide, the smallest text is larger
// than the README's own 16 px.
constexpr double width = 800;
constexpr double left = 20;
constexpr double cell = 7.3;  // 104 cells fill the width between the margins
constexpr double body = 18;
constexpr double small = 16;
constexpr double row_height = 20;
constexpr double slot = 46;  // a row's label, the row and the space below it

std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.')
        s.pop_back();
    return s;
}

std::string escaped(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        if (c == '&')
            result += "&amp;";
        else if (c == '<')
            result += "&lt;";
        else if (c == '>')
            result += "&gt;";
        else
            result += c;
    }
    return result;
}

struct Svg {
    std::ostringstream out;
    double y = 0;  // where the next part begins

    void text(double x, double baseline, const std::string& content, double size = body, const char* extra = "")
    {
        out << "<text x=\"" << number(x) << "\" y=\"" << number(baseline) << "\" font-size=\"" << number(size) << "\""
            << extra << ">" << escaped(content) << "</text>\n";
    }
    void rect(double x, double top, double w, double h, const char* fill, const char* extra = "")
    {
        out << "<rect x=\"" << number(x) << "\" y=\"" << number(top) << "\" width=\"" << number(w) << "\" height=\""
            << number(h) << "\" fill=\"" << fill << "\"" << extra << "/>\n";
    }
    // A swatch with its letter, so that the colour is not the only sign.
    void swatch(double x, double top, bool parent)
    {
        rect(x, top, 22, 22, parent ? parent_colour : child_colour);
        text(x + 11, top + 17, parent ? "P" : "C", small,
             parent ? " text-anchor=\"middle\" font-weight=\"bold\" fill=\"#ffffff\""
                    : " text-anchor=\"middle\" font-weight=\"bold\"");
    }
};

// A run as a row of cells, one rectangle for each stretch of lines from one
// process, lettered where the stretch is wide enough for its letter.
void draw_row(Svg& svg, double top, const std::string& who)
{
    svg.out << "<g class=\"row\">\n";
    for (std::size_t start = 0; start < who.size();) {
        std::size_t end = start;
        while (end < who.size() && who[end] == who[start])
            ++end;
        const bool parent = who[start] == 'P';
        const double x = left + cell * static_cast<double>(start);
        const double w = cell * static_cast<double>(end - start);
        svg.rect(x, top, w, row_height, parent ? parent_colour : child_colour);
        if (end - start >= 3)
            svg.text(x + w / 2, top + 15.5, parent ? "P" : "C", small,
                     parent ? " text-anchor=\"middle\" font-weight=\"bold\" fill=\"#ffffff\""
                            : " text-anchor=\"middle\" font-weight=\"bold\"");
        start = end;
    }
    svg.out << "</g>\n";
}

// The conditions of the batch: how busy the machine was changes how often
// the lines mix.
void draw_title(Svg& svg, const Options& options, const Conditions& conditions)
{
    utsname machine{};
    uname(&machine);
    svg.text(left, 34, "fork-demo: what each process got, what it wrote, and when", 22, " font-weight=\"bold\"");
    svg.text(left, 60,
             "One batch of " + std::to_string(options.runs) + " runs on each kind of output, " + conditions.date + ",",
             small, " fill=\"#444444\"");
    svg.text(left, 81,
             "on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, Linux " + machine.release +
                 ", load average " + conditions.load,
             small, " fill=\"#444444\"");
    svg.text(left, 102, "(the load average: how many processes ran or waited to run, over the last minute)", small,
             " fill=\"#444444\"");
    svg.y = 138;
}

// The first two lessons, from one run: what fork() returned in each process,
// and each one's copy of the counter, line by line.
void draw_one_run(Svg& svg, const Captured& run, const char* kind)
{
    svg.text(left, svg.y, "One run (the first on a " + std::string(kind) + "): fork() returns twice,", body,
             " font-weight=\"bold\"");
    svg.text(left, svg.y + 24, "and each process has its own copy of the counter", body, " font-weight=\"bold\"");
    const double top = svg.y + 44;
    for (const bool parent : {true, false}) {
        const double x = parent ? left : left + 400;
        const pid_t pid = parent ? run.parent : run.child;
        std::vector<long> counter;
        long returned = -1;
        for (const auto& line : run.lines) {
            if (line.by_parent != parent)
                continue;
            const auto colon = line.text.find(": ");
            const std::string said = colon == std::string::npos ? "" : line.text.substr(colon + 2);
            if (said.rfind("fork returned ", 0) == 0)
                returned = std::strtol(said.c_str() + 14, nullptr, 10);
            const auto equals = said.find(" i = ");
            if (equals != std::string::npos)
                counter.push_back(std::strtol(said.c_str() + equals + 5, nullptr, 10));
        }
        svg.out << "<g class=\"" << (parent ? "parent" : "child") << "\">\n";
        svg.swatch(x, top, parent);
        svg.text(x + 30, top + 18, std::string(parent ? "parent" : "child") + ", pid " + std::to_string(pid), body,
                 " font-weight=\"bold\"");
        svg.text(x, top + 48, "fork() returned " + std::to_string(returned) + (parent ? ", the child's id" : ""), body);
        // Its counter on each of its counting lines: a mark per line, higher
        // for a higher value.
        const double base = top + 160;
        const double scale = 90.0 / 49;
        svg.text(x + 26, base - 49 * scale + 5, "49", small, " text-anchor=\"end\" fill=\"#444444\"");
        svg.text(x + 26, base + 5, "0", small, " text-anchor=\"end\" fill=\"#444444\"");
        svg.out << "<path class=\"counter\" fill=\"" << (parent ? parent_colour : child_colour) << "\" d=\"";
        for (std::size_t i = 0; i < counter.size(); ++i)
            svg.out << "M" << number(x + 34 + 6.6 * static_cast<double>(i)) << " "
                    << number(base - 3 - scale * static_cast<double>(counter[i])) << "h5v6h-5z";
        svg.out << "\"/>\n";
        std::string values;
        if (counter.size() >= 4)
            values = std::to_string(counter[0]) + ", " + std::to_string(counter[1]) + ", " +
                     std::to_string(counter[2]) + " … " + std::to_string(counter.back());
        svg.text(x, base + 32, "counter on its " + std::to_string(counter.size()) + " lines: " + values, body);
        svg.out << "</g>\n";
    }
    svg.y = top + 226;
}

void draw_legend(Svg& svg)
{
    svg.text(left, svg.y, "Each run as a row: a cell for each of its 104 lines, in the order", body,
             " font-weight=\"bold\"");
    svg.text(left, svg.y + 23, "they arrived", body, " font-weight=\"bold\"");
    const double top = svg.y + 37;
    svg.out << "<g class=\"legend\">\n";
    svg.swatch(left, top, true);
    svg.text(left + 30, top + 17, "a line the parent wrote", body);
    svg.swatch(left + 300, top, false);
    svg.text(left + 330, top + 17, "a line the child wrote", body);
    svg.out << "</g>\n";
    const std::vector<std::pair<std::string, std::string>> terms = {
        {"two blocks, the parent's first:", "all of the parent's lines, then all of the child's"},
        {"two blocks, the child's first:", "all of the child's lines, then all of the parent's"},
        {"mixed:", "the lines switch between the processes more than once; a switch is"},
        {"", "a line from the other process than the line before it"},
    };
    double y = top + 52;
    for (const auto& [term, meaning] : terms) {
        if (!term.empty()) {
            svg.text(left, y, term, small, " font-weight=\"bold\"");
            y += 21;
        }
        svg.text(left + 24, y, meaning, small);
        y += 22;
    }
    svg.y = y + 18;
}

std::string count_of(int count) { return "×" + std::to_string(count) + " "; }

std::string none_in(int count, int runs)
{
    return count == 0 ? " (none in " + std::to_string(runs) + " runs)" : std::string();
}

// The distinct mixed runs a panel draws, so that it shows their range: those
// with the fewest, the median and the most switches.
std::vector<std::pair<const Group*, std::string>> mixed_drawn(const std::vector<Group>& mixed)
{
    std::vector<const Group*> by_switches(mixed.size());
    std::transform(mixed.begin(), mixed.end(), by_switches.begin(), [](const Group& g) { return &g; });
    std::stable_sort(by_switches.begin(), by_switches.end(),
                     [](const Group* a, const Group* b) { return switches(a->who) < switches(b->who); });
    const std::size_t n = by_switches.size();
    if (n == 0)
        return {};
    if (n == 1)
        return {{by_switches[0], ""}};
    if (n == 2)
        return {{by_switches[0], ", the fewest"}, {by_switches[1], ", the most"}};
    return {{by_switches[0], ", the fewest"},
            {by_switches[(n - 1) / 2], ", the median"},
            {by_switches[n - 1], ", the most"}};
}

// A panel: its totals, each kind of run once with its count, and of the
// distinct mixed runs, those with the fewest, the median and the most
// switches; every panel is as tall as the others.
void draw_panel(Svg& svg, const Kind& kind, const Tally& tally, int runs, const std::string& transcript)
{
    svg.out << "<g class=\"panel\">\n";
    svg.text(left, svg.y, kind.label, body, " class=\"kind\" font-weight=\"bold\"");
    svg.text(left + 10.2 * static_cast<double>(std::strlen(kind.label)) + 10, svg.y,
             std::string("(") + kind.buffering + ")", small, " fill=\"#444444\"");
    std::string totals;
    for (const Category c : {Category::parent_first, Category::child_first, Category::mixed})
        totals += (totals.empty() ? "" : " · ") + count_of(tally.count[static_cast<std::size_t>(c)]) + describe(c);
    svg.text(left, svg.y + 24, totals, small, " class=\"totals\"");
    double top = svg.y + 30;
    for (const Category c : {Category::parent_first, Category::child_first}) {
        const auto i = static_cast<std::size_t>(c);
        svg.text(left, top + 16, count_of(tally.count[i]) + describe(c) + none_in(tally.count[i], runs), small,
                 " class=\"label\"");
        if (tally.count[i] > 0)
            draw_row(svg, top + 22, tally.groups[i][0].who);
        else
            svg.rect(left + 0.5, top + 22.5, cell * lines_per_run - 1, row_height - 1, "none",
                     " stroke=\"#bbbbbb\" stroke-dasharray=\"4 3\"");
        top += slot;
    }
    const auto& mixed = tally.groups[static_cast<std::size_t>(Category::mixed)];
    if (mixed.empty()) {
        svg.text(left, top + 16, count_of(0) + "mixed" + none_in(0, runs), small, " class=\"label\"");
        if (kind.one_write) {
            svg.text(left + 24, top + 40, "each process wrote all its 52 lines in one write(), so they could", small);
            svg.text(left + 24, top + 61, "only come as two blocks", small);
        }
    }
    const auto drawn = mixed_drawn(mixed);
    for (std::size_t r = 0; r < drawn.size(); ++r) {
        const Group& g = *drawn[r].first;
        svg.text(left, top + 16 + static_cast<double>(r) * slot,
                 count_of(g.count) + "mixed, " + std::to_string(switches(g.who)) + " switches" + drawn[r].second +
                     " (run " + std::to_string(g.first_run) + ")",
                 small, " class=\"label\"");
        draw_row(svg, top + 22 + static_cast<double>(r) * slot, g.who);
    }
    // The marks come right under the rows, and the space that fewer rows
    // leave comes after them, so that it reads as the gap between panels.
    const double used = !drawn.empty() ? static_cast<double>(drawn.size()) * slot : kind.one_write ? 70 : slot;
    const double spare = static_cast<double>(mixed_rows) * slot - used;
    top += used;
    if (mixed.size() > drawn.size()) {
        const int more =
            tally.count[static_cast<std::size_t>(Category::mixed)] -
            std::accumulate(drawn.begin(), drawn.end(), 0, [](int sum, const auto& d) { return sum + d.first->count; });
        svg.text(left, top + 10,
                 "and " + std::to_string(more) + " more mixed " + (more == 1 ? "run" : "runs") +
                     ", not drawn; every run is in " + transcript,
                 small, " class=\"more\"");
    }
    // Marks at the first line, the middle and the last.
    const double axis = top + 18;
    svg.out << "<path stroke=\"" << faint << "\" d=\"";
    for (const int line : {1, lines_per_process, lines_per_run})
        svg.out << "M" << number(left + cell * (line - 0.5)) << " " << number(axis) << "v6";
    svg.out << "\"/>\n";
    svg.text(left + cell * 0.5, axis + 22, "line 1", small, " text-anchor=\"start\" fill=\"#444444\"");
    svg.text(left + cell * (lines_per_process - 0.5), axis + 22, "52", small,
             " text-anchor=\"middle\" fill=\"#444444\"");
    svg.text(left + cell * (lines_per_run - 0.5), axis + 22, "104", small, " text-anchor=\"end\" fill=\"#444444\"");
    svg.out << "</g>\n";
    svg.y = axis + 58 + spare;
}

// The step between marks on a time axis: 1, 2 or 5 times a power of ten.
long long tick_step(long long span)
{
    long long step = 1;
    for (;;)
        for (const long long m : {1, 2, 5}) {
            if (span / (step * m) <= 5)
                return step * m;
            if (m == 5)
                step *= 10;
        }
}

// A time said as before or after the parent's first line, never as a
// negative number of microseconds.
std::string side(long long micros) { return micros < 0 ? "before" : "after"; }

std::string spread_text(const Spread& s, const char* from)
{
    const std::string range =
        side(s.least) == side(s.most)
            ? std::to_string(std::llabs(s.least)) + " to " + std::to_string(std::llabs(s.most)) + " " + side(s.most)
            : std::to_string(-s.least) + " before to " + std::to_string(s.most) + " after";
    return std::to_string(std::llabs(s.median)) + " µs " + side(s.median) + " " + from + " (" + range + ")";
}

// For a few runs of each kind that was read while it ran: a lane for each
// process, a mark for each read that brought its lines, with how many.
void draw_timeline(Svg& svg, const std::vector<std::vector<Captured>>& captured, const std::vector<Tally>& tallies,
                   int runs)
{
    // Of each kind of run, the one whose child began at the median time,
    // among those that came in more than one read, as the spreads are.
    struct Shown {
        std::size_t kind;
        const Captured* run;
        Category category;
    };
    std::vector<Shown> shown;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        for (const Category c : {Category::parent_first, Category::child_first, Category::mixed}) {
            std::vector<const Captured*> of;
            for (const auto& run : captured[k])
                if (run.timed && run.reads > 1 && category_of(run.who) == c)
                    of.push_back(&run);
            if (of.empty())
                continue;
            std::sort(of.begin(), of.end(),
                      [](const Captured* a, const Captured* b) { return child_start(*a) < child_start(*b); });
            shown.push_back({k, of[(of.size() - 1) / 2], c});
        }
    }
    svg.text(left, svg.y, "When the lines arrived, in µs after the parent's first line", body, " font-weight=\"bold\"");
    const std::vector<std::string> caption = {
        "(µs: microseconds, millionths of a second; below 0: before it)",
        "A line's time is when split-picture, reading the output, received it: when",
        "the read() that brought it returned (a read is one take of bytes from the",
        "pipe or the terminal). Lines that came in one read share a time.",
        "A file is read only after its run: no times.",
        "Of each kind of run on each kind of output, of the runs that came in more than",
        "one read, the one whose child's first line came at the median time: a lane",
        "for each process, a mark for each read that brought its lines, and beside a",
        "mark, or after marks too close to number each, how many lines they stand for.",
    };
    for (std::size_t i = 0; i < caption.size(); ++i)
        svg.text(left, svg.y + 24 + 21 * static_cast<double>(i), caption[i], small);
    svg.y += 24 + 21 * static_cast<double>(caption.size()) + 6;
    if (shown.empty())
        return;
    long long earliest = 0;
    long long latest = 1;
    for (const auto& s : shown)
        for (const auto& line : s.run->lines) {
            earliest = std::min(earliest, line.micros);
            latest = std::max(latest, line.micros);
        }
    const long long step = tick_step(latest - earliest);
    earliest = (earliest - step + 1) / step * step;
    latest = (latest + step - 1) / step * step;
    const double lane_left = left + 64;
    const double lane_width = width - left - lane_left;
    const auto x_of = [&](long long micros) {
        return lane_left + lane_width * static_cast<double>(micros - earliest) / static_cast<double>(latest - earliest);
    };
    for (const auto& s : shown) {
        const auto& run = *s.run;
        std::string what = describe(s.category);
        if (s.category == Category::mixed)
            what += ", " + std::to_string(switches(run.who)) + " switches";
        svg.out << "<g class=\"timeline\">\n";
        svg.text(left, svg.y + 14,
                 std::string(kinds()[s.kind].label) + ", run " + std::to_string(run.number) + ": " + what + "; " +
                     std::to_string(run.reads) + (run.reads == 1 ? " read" : " reads"),
                 small);
        for (const bool parent : {true, false}) {
            const double top = svg.y + (parent ? 22 : 42);
            svg.text(left, top + 14, parent ? "parent" : "child", small, " fill=\"#444444\"");
            svg.rect(lane_left, top, lane_width, 18, "#f2f2f2");
            // The lines that came at one time, as a mark and their number.
            std::vector<std::pair<long long, int>> stacks;
            for (const auto& line : run.lines)
                if (line.by_parent == parent) {
                    if (stacks.empty() || stacks.back().first != line.micros)
                        stacks.push_back({line.micros, 0});
                    ++stacks.back().second;
                }
            svg.out << "<path stroke=\"" << (parent ? parent_colour : child_colour) << "\" stroke-width=\"2\" d=\"";
            for (const auto& [micros, count] : stacks)
                svg.out << "M" << number(x_of(micros)) << " " << number(top) << "v18";
            svg.out << "\"/>\n";
            // Marks too close for a number each share one, after the last of
            // them: how many lines they stand for together.
            const auto number_width = [](int lines) {
                return 10.5 * static_cast<double>(std::to_string(lines).size());
            };
            for (std::size_t i = 0; i < stacks.size();) {
                int lines = stacks[i].second;
                std::size_t j = i + 1;
                while (j < stacks.size() &&
                       x_of(stacks[j].first) < x_of(stacks[j - 1].first) + 7 + number_width(lines)) {
                    lines += stacks[j].second;
                    ++j;
                }
                if (lines > 1)
                    svg.text(x_of(stacks[j - 1].first) + 3, top + 14, std::to_string(lines), small,
                             " font-weight=\"bold\"");
                i = j;
            }
        }
        svg.out << "</g>\n";
        svg.y += 70;
    }
    svg.out << "<path stroke=\"" << faint << "\" d=\"";
    for (long long t = earliest; t <= latest; t += step)
        svg.out << "M" << number(x_of(t)) << " " << number(svg.y - 8) << "v6";
    svg.out << "\"/>\n";
    for (long long t = earliest; t <= latest; t += step)
        svg.text(x_of(t), svg.y + 14, std::to_string(t) + (t == latest ? " µs" : ""), small,
                 t == latest ? " text-anchor=\"end\" fill=\"#444444\"" : " text-anchor=\"middle\" fill=\"#444444\"");
    svg.y += 48;

    svg.text(left, svg.y, "Over all " + std::to_string(runs) + " runs on each kind of output", body,
             " font-weight=\"bold\"");
    svg.text(left, svg.y + 23, "the median, and the least to the most, over the runs whose lines came in", small);
    svg.text(left, svg.y + 44, "more than one read (a run read at once tells no times)", small);
    svg.y += 74;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        const Tally& t = tallies[k];
        if (!t.timed)
            continue;
        svg.out << "<g class=\"spread\">\n";
        if (t.in_more_reads == 0) {
            svg.text(left, svg.y,
                     std::string(kinds()[k].label) + ": in all " + std::to_string(runs) +
                         " runs all 104 lines came in one read: no times",
                     small, " font-weight=\"bold\"");
            svg.out << "</g>\n";
            svg.y += 30;
            continue;
        }
        svg.text(left, svg.y,
                 std::string(kinds()[k].label) + ", over the " + std::to_string(t.in_more_reads) + " of " +
                     std::to_string(runs) + " runs whose lines came in more than one read:",
                 small, " font-weight=\"bold\"");
        svg.text(left + 24, svg.y + 21, "child's first line: " + spread_text(t.child_start, "the parent's first"),
                 small);
        svg.text(left + 24, svg.y + 42, "parent's last line: " + spread_text(t.parent_duration, "its first"), small);
        svg.out << "</g>\n";
        svg.y += 70;
    }
    svg.text(left, svg.y, "The lines mix when the child's first line comes after the parent's first", body);
    svg.text(left, svg.y + 23, "and before its last.", body);
    svg.y += 43;
}

std::string picture(const Options& options, const Conditions& conditions,
                    const std::vector<std::vector<Captured>>& captured, const std::vector<Tally>& tallies)
{
    Svg svg;
    draw_title(svg, options, conditions);
    draw_one_run(svg, captured[0][0], kinds()[0].label);
    draw_legend(svg);
    for (std::size_t k = 0; k < kinds().size(); ++k)
        draw_panel(svg, kinds()[k], tallies[k], options.runs, options.transcript);
    draw_timeline(svg, captured, tallies, options.runs);
    const double height = std::ceil(svg.y + 16);
    std::ostringstream out;
    out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << number(width) << "\" height=\"" << number(height)
        << "\" viewBox=\"0 0 " << number(width) << " " << number(height) << "\" font-family=\"DejaVu Sans, Verdana, "
        << "Arial, sans-serif\" fill=\"" << ink << "\">\n"
        << "<!-- SPDX-License-Identifier: MIT -->\n"
        << "<title>fork-demo: " << options.runs << " runs on each kind of output, drawn by split-picture</title>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << svg.out.str() << "</svg>\n";
    return out.str();
}

void print_table(const Options& options, const std::vector<Tally>& tallies)
{
    std::printf("%-18s %5s  %s  %s  %s\n", "output", "runs", describe(Category::parent_first),
                describe(Category::child_first), describe(Category::mixed));
    for (std::size_t k = 0; k < kinds().size(); ++k)
        std::printf("%-18s %5d  %30d  %29d  %5d\n", kinds()[k].label, options.runs, tallies[k].count[0],
                    tallies[k].count[1], tallies[k].count[2]);
    std::printf("drew %s (%s has every run's output)\n", options.output.c_str(), options.transcript.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        die(std::string("write error: ") + std::strerror(errno));
}

std::string load_average()
{
    double load = 0;
    char text[32];
    if (getloadavg(&load, 1) != 1)
        return "unknown";
    std::snprintf(text, sizeof text, "%.1f", load);
    return text;
}

std::string now_in_utc()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    char text[32];
    if (gmtime_r(&now, &utc) == nullptr || std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &utc) == 0)
        return "at an unknown time";
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse_options(argc, argv);
    const int picture_fd = open_for_writing(options.output);
    const int transcript_fd = open_for_writing(options.transcript);

    Conditions conditions{now_in_utc(), load_average()};
    const auto captured = run_all(options);
    conditions.load += " to " + load_average();
    std::vector<Tally> tallies(captured.size());
    std::transform(captured.begin(), captured.end(), tallies.begin(), tally);

    write_all(transcript_fd, options.transcript, transcript_of(options, captured));
    write_all(picture_fd, options.output, picture(options, conditions, captured, tallies));
    print_table(options, tallies);
    return 0;
}

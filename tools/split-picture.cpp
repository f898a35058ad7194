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
#include <iostream>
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
    harness::Output output;
    std::vector<std::string> wrapper;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> list = {
        {"terminal", "terminal", "line buffered, a write for each line", harness::Output::terminal, {}},
        {"pipe", "pipe", "fully buffered, one write for each process", harness::Output::pipe, {}},
        {"file", "file", "fully buffered, one write for each process", harness::Output::file, {}},
        {"pipe-stdbuf-oL",
         "pipe, stdbuf -oL",
         "made line buffered, a write for each line",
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
    int in_one_read = 0;     // runs whose 104 lines all came in one read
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
    struct stat about {};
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
        if (run.timed) {
            result.in_one_read += run.reads == 1 ? 1 : 0;
            starts.push_back(child_start(run));
            durations.push_back(parent_duration(run));
        }
    }
    result.timed = !starts.empty();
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

constexpr double width = 900;
constexpr double left = 20;
constexpr double cell = 8.25;  // 104 cells fill the width between the margins
constexpr double body = 18;    // as large as a README's text when shown 900 px wide
constexpr double small = 16;
constexpr double row_height = 20;
constexpr double slot = 48;  // a row's label, the row and the space below it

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

void draw_title(Svg& svg, const Options& options)
{
    utsname machine{};
    uname(&machine);
    svg.text(left, 34, "fork-demo: what each process got, what it wrote, and when", 24, " font-weight=\"bold\"");
    svg.text(left, 62,
             std::to_string(options.runs) + " runs on each kind of output, on a machine with " +
                 std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores and Linux " + machine.release,
             small, " fill=\"#444444\"");
    svg.y = 96;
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
        const double x = parent ? left : left + 440;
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
            svg.out << "M" << number(x + 34 + 7.6 * static_cast<double>(i)) << " "
                    << number(base - 3 - scale * static_cast<double>(counter[i])) << "h6v6h-6z";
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
    svg.text(left, svg.y, "Each run as a row: a cell for each of its 104 lines, in the order they arrived", body,
             " font-weight=\"bold\"");
    const double top = svg.y + 14;
    svg.out << "<g class=\"legend\">\n";
    svg.swatch(left, top, true);
    svg.text(left + 30, top + 17, "a line the parent wrote", body);
    svg.swatch(left + 300, top, false);
    svg.text(left + 330, top + 17, "a line the child wrote", body);
    svg.out << "</g>\n";
    svg.text(left, top + 52, "two blocks, the parent's first: all of the parent's lines, then all of the child's",
             small);
    svg.text(left, top + 74, "two blocks, the child's first: all of the child's lines, then all of the parent's",
             small);
    svg.text(left, top + 96, "mixed: the lines switch between the processes more than once; a switch is a line", small);
    svg.text(left + 24, top + 118, "from the other process than the line before it", small);
    svg.y = top + 154;
}

std::string count_of(int count) { return "×" + std::to_string(count) + "  "; }

// A panel: each kind of run once with its count, and each distinct mixed
// run, up to mixed_rows of them; every panel is as tall as the others.
void draw_panel(Svg& svg, const Kind& kind, const Tally& tally, const std::string& transcript)
{
    svg.out << "<g class=\"panel\">\n";
    svg.text(left, svg.y, kind.label, body, " class=\"kind\" font-weight=\"bold\"");
    svg.text(left + 9.6 * static_cast<double>(std::strlen(kind.label)) + 12, svg.y,
             std::string("(") + kind.buffering + ")", small, " fill=\"#444444\"");
    double top = svg.y + 12;
    for (const Category c : {Category::parent_first, Category::child_first}) {
        const auto i = static_cast<std::size_t>(c);
        svg.text(left, top + 16, count_of(tally.count[i]) + describe(c), small, " class=\"label\"");
        if (tally.count[i] > 0)
            draw_row(svg, top + 22, tally.groups[i][0].who);
        else
            svg.rect(left + 0.5, top + 22.5, cell * lines_per_run - 1, row_height - 1, "none",
                     " stroke=\"#bbbbbb\" stroke-dasharray=\"4 3\"");
        top += slot;
    }
    const auto& mixed = tally.groups[static_cast<std::size_t>(Category::mixed)];
    if (mixed.empty())
        svg.text(left, top + 16, count_of(0) + "mixed", small, " class=\"label\"");
    for (std::size_t g = 0; g < std::min(mixed.size(), mixed_rows); ++g) {
        const int n = switches(mixed[g].who);
        svg.text(left, top + 16,
                 count_of(mixed[g].count) + "mixed, " + std::to_string(n) + " switches (run " +
                     std::to_string(mixed[g].first_run) + ")",
                 small, " class=\"label\"");
        draw_row(svg, top + 22, mixed[g].who);
        top += slot;
    }
    top += static_cast<double>(mixed_rows - std::min(std::max<std::size_t>(mixed.size(), 1), mixed_rows)) * slot;
    if (mixed.size() > mixed_rows) {
        int more = 0;
        for (std::size_t g = mixed_rows; g < mixed.size(); ++g)
            more += mixed[g].count;
        svg.text(left, top + 14,
                 "and " + std::to_string(more) + " more mixed " + (more == 1 ? "run" : "runs") +
                     ", not drawn; every run is in " + transcript,
                 small, " class=\"more\"");
    }
    // Marks at the first line, the middle and the last.
    const double axis = top + 22;
    svg.out << "<path stroke=\"" << faint << "\" d=\"";
    for (const int line : {1, lines_per_process, lines_per_run})
        svg.out << "M" << number(left + cell * (line - 0.5)) << " " << number(axis) << "v6";
    svg.out << "\"/>\n";
    svg.text(left + cell * 0.5, axis + 22, "line 1", small, " text-anchor=\"start\" fill=\"#444444\"");
    svg.text(left + cell * (lines_per_process - 0.5), axis + 22, "52", small,
             " text-anchor=\"middle\" fill=\"#444444\"");
    svg.text(left + cell * (lines_per_run - 0.5), axis + 22, "104", small, " text-anchor=\"end\" fill=\"#444444\"");
    svg.out << "</g>\n";
    svg.y = axis + 58;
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

std::string spread_text(const Spread& s)
{
    return std::to_string(s.median) + " µs after the parent's first (" + std::to_string(s.least) + " to " +
           std::to_string(s.most) + ")";
}

// For a few runs of each kind that was read while it ran: a lane for each
// process, a mark for each line when it arrived.
void draw_timeline(Svg& svg, const std::vector<std::vector<Captured>>& captured, const std::vector<Tally>& tallies,
                   int runs)
{
    // Of each kind of run, the one whose child began at the median time.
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
                if (run.timed && category_of(run.who) == c)
                    of.push_back(&run);
            if (of.empty())
                continue;
            std::sort(of.begin(), of.end(),
                      [](const Captured* a, const Captured* b) { return child_start(*a) < child_start(*b); });
            shown.push_back({k, of[(of.size() - 1) / 2], c});
        }
    }
    svg.text(left, svg.y, "When the lines arrived, in µs after the parent's first line", body, " font-weight=\"bold\"");
    svg.text(left, svg.y + 24, "A line's time is when split-picture, reading the output, received it; lines", small);
    svg.text(left, svg.y + 45, "that came in one read share a time. A file is read only after its run: no times.",
             small);
    svg.y += 70;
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
            const double top = svg.y + (parent ? 22 : 40);
            svg.text(left, top + 13, parent ? "parent" : "child", small, " fill=\"#444444\"");
            svg.rect(lane_left, top, lane_width, 16, "#f2f2f2");
            svg.out << "<path stroke=\"" << (parent ? parent_colour : child_colour) << "\" stroke-width=\"2\" d=\"";
            for (const auto& line : run.lines)
                if (line.by_parent == parent)
                    svg.out << "M" << number(x_of(line.micros)) << " " << number(top) << "v16";
            svg.out << "\"/>\n";
        }
        svg.out << "</g>\n";
        svg.y += 66;
    }
    svg.out << "<path stroke=\"" << faint << "\" d=\"";
    for (long long t = earliest; t <= latest; t += step)
        svg.out << "M" << number(x_of(t)) << " " << number(svg.y - 8) << "v6";
    svg.out << "\"/>\n";
    for (long long t = earliest; t <= latest; t += step)
        svg.text(x_of(t), svg.y + 14, std::to_string(t) + (t == latest ? " µs" : ""), small,
                 t == latest ? " text-anchor=\"end\" fill=\"#444444\"" : " text-anchor=\"middle\" fill=\"#444444\"");
    svg.y += 48;

    svg.text(left, svg.y,
             "Over all " + std::to_string(runs) + " runs of each kind: the median, and the least to the most", body,
             " font-weight=\"bold\"");
    svg.y += 26;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        const Tally& t = tallies[k];
        if (!t.timed)
            continue;
        svg.out << "<g class=\"spread\">\n";
        svg.text(left, svg.y,
                 std::string(kinds()[k].label) + ": all 104 lines came in one read in " +
                     std::to_string(t.in_one_read) + " of " + std::to_string(runs) + " runs",
                 small, " font-weight=\"bold\"");
        svg.text(left + 24, svg.y + 21, "the child's first line came " + spread_text(t.child_start), small);
        svg.text(left + 24, svg.y + 42, "the parent's last line came " + spread_text(t.parent_duration), small);
        svg.out << "</g>\n";
        svg.y += 70;
    }
    svg.text(left, svg.y, "The lines mix when the child's first line comes before the parent's last.", body);
    svg.y += 20;
}

std::string picture(const Options& options, const std::vector<std::vector<Captured>>& captured,
                    const std::vector<Tally>& tallies)
{
    Svg svg;
    draw_title(svg, options);
    draw_one_run(svg, captured[0][0], kinds()[0].label);
    draw_legend(svg);
    for (std::size_t k = 0; k < kinds().size(); ++k)
        draw_panel(svg, kinds()[k], tallies[k], options.transcript);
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
    std::printf("%-18s %5s %13s %12s %6s\n", "output", "runs", "parent first", "child first", "mixed");
    for (std::size_t k = 0; k < kinds().size(); ++k)
        std::printf("%-18s %5d %13d %12d %6d\n", kinds()[k].label, options.runs, tallies[k].count[0],
                    tallies[k].count[1], tallies[k].count[2]);
    std::printf("drew %s (%s has every run's output)\n", options.output.c_str(), options.transcript.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        die(std::string("write error: ") + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = parse_options(argc, argv);
    const int picture_fd = open_for_writing(options.output);
    const int transcript_fd = open_for_writing(options.transcript);

    const auto captured = run_all(options);
    std::vector<Tally> tallies(captured.size());
    std::transform(captured.begin(), captured.end(), tallies.begin(), tally);

    write_all(transcript_fd, options.transcript, transcript_of(options, captured));
    write_all(picture_fd, options.output, picture(options, captured, tallies));
    print_table(options, tallies);
    return 0;
}

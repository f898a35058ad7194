// SPDX-License-Identifier: MIT
// split-picture draws what it captured: every panel, row, count and time in
// the picture is read back and compared with the runs it recorded; stand-ins
// for fork-demo with a fixed order of lines show that each kind of run is
// counted as what it is and drawn in the panel of its own kind; and bad use
// is told, not drawn.
#include "harness.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using harness::Output;

constexpr int lines_per_process = 52;

// The kinds of output in the order of the panels: the name in the record of
// the runs, and the panel's title.
const std::vector<std::pair<std::string, std::string>>& kinds()
{
    static const std::vector<std::pair<std::string, std::string>> list = {
        {"terminal", "terminal"}, {"pipe", "pipe"}, {"file", "file"}, {"pipe-stdbuf-oL", "pipe, stdbuf -oL"}};
    return list;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Removed, with all it holds, at the end of the test.
struct Scratch {
    std::string path;
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/split-picture.XXXXXX";
        if (mkdtemp(path.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path, ignored);
    }
};

harness::Run run_tool(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                      Output output = Output::pipe, harness::Preparation prepare = {})
{
    harness::Invocation invocation{output, std::move(arguments), std::move(environment), std::move(prepare)};
    invocation.program = SPLIT_PICTURE_BINARY;
    invocation.deadline = std::chrono::seconds(30);  // a few dozen runs and a drawing, in a sanitized build too
    return harness::run(invocation);
}

std::string status_of(const harness::Run& tool)
{
    return tool.processes.empty() ? "not reaped" : harness::describe_status(tool.processes[0].status);
}

// --- What split-picture recorded ---------------------------------------------

struct Recorded {
    int number = 0;
    std::string parent;
    std::string child;
    int reads = 0;
    std::string who;              // P or C for each line, in the order they arrived
    std::vector<long long> time;  // each line's, or none for a run read after it ended
    std::vector<std::string> lines;
};

std::map<std::string, std::vector<Recorded>> read_record(const std::string& path)
{
    std::map<std::string, std::vector<Recorded>> result;
    Recorded* run = nullptr;
    std::istringstream text(slurp(path));
    for (std::string line; std::getline(text, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        if (line.rfind("== ", 0) == 0) {
            std::istringstream head(line.substr(3));
            std::string kind;
            std::string word;
            Recorded r;
            head >> kind >> word >> r.number >> word >> r.parent >> word >> r.child >> word >> r.reads;
            if (!head)
                throw std::runtime_error("a run's head that does not read: " + line);
            result[kind].push_back(r);
            run = &result[kind].back();
            continue;
        }
        if (run == nullptr)
            throw std::runtime_error("output before any run: " + line);
        const auto space = line.find(' ');
        const std::string time = line.substr(0, space);
        const std::string output = line.substr(space + 1);
        if (time != "-")
            run->time.push_back(std::stoll(time));
        run->lines.push_back(output);
        run->who += output.rfind("pid " + run->parent + ": ", 0) == 0 ? 'P' : 'C';
    }
    return result;
}

int switches(const std::string& who)
{
    int count = 0;
    for (std::size_t i = 1; i < who.size(); ++i)
        count += who[i] != who[i - 1] ? 1 : 0;
    return count;
}

std::string blocks(const std::string& stretches)  // "P26 C52 P26" as a P or C for each line
{
    std::string who;
    std::istringstream words(stretches);
    for (std::string word; words >> word;)
        who += std::string(static_cast<std::size_t>(std::stoi(word.substr(1))), word[0]);
    return who;
}

// --- What split-picture drew -------------------------------------------------

struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<std::string> within;  // the classes of the groups around it, outermost first
    bool in(const std::string& group) const { return std::find(within.begin(), within.end(), group) != within.end(); }
};

std::string unescaped(std::string text)
{
    for (const auto& [from, to] :
         std::vector<std::pair<std::string, std::string>>{{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
        for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
            text.replace(at, from.size(), to);
    return text;
}

// The picture's elements, one to a line as split-picture writes them.
std::vector<Element> elements_of(const std::string& svg)
{
    std::vector<Element> result;
    std::vector<std::string> groups;
    std::istringstream lines(svg);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("</g>", 0) == 0) {
            if (!groups.empty())
                groups.pop_back();
            continue;
        }
        if (line.size() < 2 || line[0] != '<' || line[1] == '/' || line[1] == '!')
            continue;
        Element e;
        e.tag = line.substr(1, line.find_first_of(" >", 1) - 1);
        const auto open_end = line.find('>');
        const std::string head = line.substr(0, open_end);
        // name="value", after a blank
        for (std::size_t eq = head.find("=\""); eq != std::string::npos; eq = head.find("=\"", eq + 1)) {
            const auto name = head.rfind(' ', eq) + 1;
            const auto close = head.find('"', eq + 2);
            e.attributes[head.substr(name, eq - name)] = head.substr(eq + 2, close - eq - 2);
            eq = close;
        }
        if (e.tag == "g") {
            groups.push_back(e.attributes["class"]);
            continue;
        }
        if (e.tag == "text" || e.tag == "title")
            e.text = unescaped(line.substr(open_end + 1, line.rfind("</") - open_end - 1));
        e.within = groups;
        result.push_back(e);
    }
    return result;
}

struct Row {
    std::string label;
    std::string who;  // decoded from the colours of its cells; empty when nothing is drawn
};

struct Panel {
    std::string kind;
    std::string totals;  // the count of each kind of run, under its title
    std::vector<Row> rows;
    std::string more;  // the count of mixed runs not drawn, if any
    double top = 0;    // where its title is
};

struct Drawn {
    std::string parent_colour;
    std::string child_colour;
    std::vector<Panel> panels;
    std::vector<std::string> spreads;
    std::map<std::string, std::vector<std::string>> one_run;     // "parent", "child": its texts
    std::map<std::string, std::vector<double>> counter_heights;  // its counter marks' tops, line by line
    std::string svg;
};

std::vector<double> mark_tops(const std::string& path)
{
    std::vector<double> tops;
    // "Mx y" begins each mark.
    for (std::size_t m = path.find('M'); m != std::string::npos; m = path.find('M', m + 1)) {
        std::istringstream numbers(path.substr(m + 1));
        double x = 0;
        double y = 0;
        numbers >> x >> y;
        tops.push_back(y);
    }
    return tops;
}

Drawn read_picture(const std::string& path)
{
    Drawn d;
    d.svg = slurp(path);
    const auto elements = elements_of(d.svg);
    std::string last_fill;
    for (const auto& e : elements) {
        if (!e.in("legend"))
            continue;
        if (e.tag == "rect")
            last_fill = e.attributes.at("fill");
        if (e.text == "a line the parent wrote")
            d.parent_colour = last_fill;
        if (e.text == "a line the child wrote")
            d.child_colour = last_fill;
    }
    // Each row's cells: one rectangle for each stretch of lines from one
    // process, all of a row's 104 cells as wide as each other.
    std::vector<std::pair<double, std::pair<double, std::string>>> cells;
    auto finish_row = [&] {
        if (d.panels.empty() || d.panels.back().rows.empty() || cells.empty())
            return;
        const double total = std::accumulate(cells.begin(), cells.end(), 0.0,
                                             [](double sum, const auto& c) { return sum + c.second.first; });
        const double cell = total / (2 * lines_per_process);
        std::string who;
        for (const auto& [x, fill] : cells) {
            const char letter = fill.second == d.parent_colour ? 'P' : fill.second == d.child_colour ? 'C' : '?';
            who += std::string(static_cast<std::size_t>(std::lround(fill.first / cell)), letter);
        }
        d.panels.back().rows.back().who = who;
        cells.clear();
    };
    for (const auto& e : elements) {
        const std::string cls = e.attributes.count("class") != 0 ? e.attributes.at("class") : "";
        if (e.in("panel") && cls == "kind") {
            finish_row();
            d.panels.push_back({e.text, "", {}, "", std::stod(e.attributes.at("y"))});
        } else if (e.in("panel") && cls == "totals") {
            d.panels.back().totals = e.text;
        } else if (e.in("panel") && cls == "label") {
            finish_row();
            d.panels.back().rows.push_back({e.text, ""});
        } else if (e.in("panel") && cls == "more") {
            finish_row();
            d.panels.back().more = e.text;
        } else if (e.in("row") && e.tag == "rect") {
            cells.push_back(
                {std::stod(e.attributes.at("x")), {std::stod(e.attributes.at("width")), e.attributes.at("fill")}});
        } else if (e.in("spread") && e.tag == "text") {
            d.spreads.push_back(e.text);
        }
        for (const char* process : {"parent", "child"}) {
            if (!e.in(process))
                continue;
            if (e.tag == "text")
                d.one_run[process].push_back(e.text);
            if (cls == "counter")
                d.counter_heights[process] = mark_tops(e.attributes.at("d"));
        }
    }
    finish_row();
    return d;
}

// --- What must be drawn ------------------------------------------------------

// The totals of each kind of run, each kind of run once with its count, and
// of the distinct mixed runs, those with the fewest, the median and the most
// switches (the first run of each when there is a tie).
Panel expected_panel(const std::string& kind, const std::vector<Recorded>& runs, const std::string& record)
{
    const std::string two = blocks("P52 C52");
    const std::string two_reversed = blocks("C52 P52");
    int parent_first = 0;
    int child_first = 0;
    std::vector<std::pair<std::string, std::pair<int, int>>> mixed;  // who, count, first run
    for (const auto& run : runs) {
        if (run.who == two)
            ++parent_first;
        else if (run.who == two_reversed)
            ++child_first;
        else {
            auto same = std::find_if(mixed.begin(), mixed.end(), [&](const auto& m) { return m.first == run.who; });
            if (same == mixed.end())
                mixed.push_back({run.who, {1, run.number}});
            else
                ++same->second.first;
        }
    }
    auto times = [](int n) { return "×" + std::to_string(n) + " "; };
    const int n_runs = static_cast<int>(runs.size());
    auto none = [&](int n) { return n == 0 ? " (none in " + std::to_string(n_runs) + " runs)" : std::string(); };
    const int mixed_runs = n_runs - parent_first - child_first;
    Panel p{kind,
            times(parent_first) + "two blocks, the parent's first · " + times(child_first) +
                "two blocks, the child's first · " + times(mixed_runs) + "mixed",
            {},
            "",
            0};
    p.rows.push_back(
        {times(parent_first) + "two blocks, the parent's first" + none(parent_first), parent_first > 0 ? two : ""});
    p.rows.push_back({times(child_first) + "two blocks, the child's first" + none(child_first),
                      child_first > 0 ? two_reversed : ""});
    if (mixed.empty())
        p.rows.push_back({times(0) + "mixed" + none(0), ""});
    std::stable_sort(mixed.begin(), mixed.end(),
                     [](const auto& a, const auto& b) { return switches(a.first) < switches(b.first); });
    using Mixed = std::pair<std::string, std::pair<int, int>>;
    std::vector<std::pair<const Mixed*, std::string>> chosen;  // which, and what it is of the range
    if (mixed.size() == 1)
        chosen = {{&mixed.front(), ""}};
    else if (mixed.size() == 2)
        chosen = {{&mixed.front(), ", the fewest"}, {&mixed.back(), ", the most"}};
    else if (mixed.size() > 2)
        chosen = {{&mixed.front(), ", the fewest"},
                  {&mixed[(mixed.size() - 1) / 2], ", the median"},
                  {&mixed.back(), ", the most"}};
    int more = mixed_runs;
    for (const auto& [m, what] : chosen) {
        more -= m->second.first;
        p.rows.push_back({times(m->second.first) + "mixed, " + std::to_string(switches(m->first)) + " switches" + what +
                              " (run " + std::to_string(m->second.second) + ")",
                          m->first});
    }
    if (more > 0)
        p.more = "and " + std::to_string(more) + " more mixed " + (more == 1 ? "run" : "runs") +
                 ", not drawn; every run is in " + record;
    return p;
}

void expect_panel(const Panel& drawn, const Panel& expected)
{
    EXPECT_EQ(drawn.kind, expected.kind) << "a panel's title is not the kind of output it ran on";
    EXPECT_EQ(drawn.totals, expected.totals) << "in the panel " << drawn.kind;
    ASSERT_EQ(drawn.rows.size(), expected.rows.size()) << "in the panel " << drawn.kind;
    for (std::size_t r = 0; r < expected.rows.size(); ++r) {
        EXPECT_EQ(drawn.rows[r].label, expected.rows[r].label) << "in the panel " << drawn.kind;
        EXPECT_EQ(drawn.rows[r].who, expected.rows[r].who)
            << "row '" << expected.rows[r].label << "' of the panel " << drawn.kind;
    }
    EXPECT_EQ(drawn.more, expected.more) << "in the panel " << drawn.kind;
}

struct Median {
    long long median;
    long long least;
    long long most;
};

Median median_of(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return {values[(values.size() - 1) / 2], values.front(), values.back()};
}

// A time as before or after: "88 µs before the parent's first (100 before to
// 6637 after)".
std::string spread_text(const Median& m, const std::string& from)
{
    auto side = [](long long t) { return std::string(t < 0 ? "before" : "after"); };
    const std::string range =
        side(m.least) == side(m.most)
            ? std::to_string(std::llabs(m.least)) + " to " + std::to_string(std::llabs(m.most)) + " " + side(m.most)
            : std::to_string(-m.least) + " before to " + std::to_string(m.most) + " after";
    return std::to_string(std::llabs(m.median)) + " µs " + side(m.median) + " " + from + " (" + range + ")";
}

// Draws `runs` runs of `binary` in a scratch folder and reads back what it
// recorded and what it drew.
struct Drawing {
    Scratch scratch;
    harness::Run tool;
    std::map<std::string, std::vector<Recorded>> record;
    Drawn drawn;
    std::string record_path;
};

void draw(Drawing& d, int runs, const std::string& binary, std::vector<std::string> environment = {})
{
    d.record_path = d.scratch.path + "/picture.runs";
    d.tool = run_tool({"--runs", std::to_string(runs), "--output", d.scratch.path + "/picture.svg", "--binary", binary},
                      std::move(environment));
    ASSERT_EQ(d.tool.fault, "");
    ASSERT_EQ(status_of(d.tool), "exit 0") << d.tool.err;
    ASSERT_EQ(d.tool.err, "");
    d.record = read_record(d.record_path);
    d.drawn = read_picture(d.scratch.path + "/picture.svg");
    ASSERT_NE(d.drawn.parent_colour, "") << "the legend names no colour for the parent";
    ASSERT_NE(d.drawn.child_colour, "") << "the legend names no colour for the child";
    ASSERT_NE(d.drawn.parent_colour, d.drawn.child_colour);
    ASSERT_EQ(d.drawn.panels.size(), kinds().size());
    for (const auto& [name, label] : kinds())
        ASSERT_EQ(d.record[name].size(), static_cast<std::size_t>(runs)) << name;
}

TEST(SplitPicture, DrawsTheRunsItCaptured)
{
    constexpr int runs = 6;
    Drawing d;
    draw(d, runs, harness::binary());
    if (HasFatalFailure())
        return;

    // Crisp at every size: shapes and text, no picture inside the picture.
    EXPECT_EQ(d.drawn.svg.find("<image"), std::string::npos);
    EXPECT_EQ(d.drawn.svg.find("data:"), std::string::npos);
    EXPECT_NE(d.drawn.svg.find("<title>fork-demo: " + std::to_string(runs) + " runs on each kind of output"),
              std::string::npos);
    // Legible in a README's column, about 850 px wide: no text smaller there
    // than the README's own 16 px.
    const auto elements = elements_of(d.drawn.svg);
    ASSERT_FALSE(elements.empty());
    ASSERT_EQ(elements[0].tag, "svg");
    const double shown = 850 / std::stod(elements[0].attributes.at("width"));
    for (const auto& e : elements)
        if (e.tag == "text") {
            EXPECT_GE(std::stod(e.attributes.at("font-size")) * shown, 16) << e.text;
        }

    for (std::size_t k = 0; k < kinds().size(); ++k) {
        const auto& [name, label] = kinds()[k];
        SCOPED_TRACE(name);
        for (const auto& run : d.record[name]) {
            EXPECT_EQ(std::count(run.who.begin(), run.who.end(), 'P'), lines_per_process) << "run " << run.number;
            EXPECT_EQ(run.who.size(), 2U * lines_per_process) << "run " << run.number;
            // A fully buffered stream writes each process's lines at once.
            if (name == "pipe" || name == "file") {
                EXPECT_EQ(switches(run.who), 1) << "run " << run.number << " of a fully buffered output";
            }
        }
        expect_panel(d.drawn.panels[k], expected_panel(label, d.record[name], d.record_path));
    }
    // In the timeline each process's marks are in its own colour: the lane
    // labelled "parent" in the parent's, as the legend has it.
    for (const char* process : {"parent", "child"}) {
        const std::string label = std::string(">") + process + "</text>";
        const auto& colour = std::string(process) == "parent" ? d.drawn.parent_colour : d.drawn.child_colour;
        for (auto at = d.drawn.svg.find(label); at != std::string::npos; at = d.drawn.svg.find(label, at + 1)) {
            const auto marks = d.drawn.svg.find("<path stroke=\"", at);
            ASSERT_NE(marks, std::string::npos) << "no marks in the " << process << "'s lane";
            EXPECT_EQ(d.drawn.svg.substr(marks + 14, colour.size() + 1), colour + "\"")
                << "the marks in a lane labelled " << process << " are not in the legend's colour for it";
        }
    }
    // However many rows each draws, the panels are of one height.
    for (std::size_t k = 2; k < d.drawn.panels.size(); ++k)
        EXPECT_DOUBLE_EQ(d.drawn.panels[k].top - d.drawn.panels[k - 1].top,
                         d.drawn.panels[1].top - d.drawn.panels[0].top)
            << "the panel " << d.drawn.panels[k - 1].kind << " is not as tall as the one above it";

    // The first run on a terminal: what fork() returned in each process and
    // its counter, line by line, rising in the parent and flat in the child.
    const auto& first = d.record["terminal"][0];
    const auto& parent = d.drawn.one_run["parent"];
    const auto& child = d.drawn.one_run["child"];
    ASSERT_GE(parent.size(), 2U);
    ASSERT_GE(child.size(), 2U);
    EXPECT_NE(std::find(parent.begin(), parent.end(), "parent, pid " + first.parent), parent.end());
    EXPECT_NE(std::find(parent.begin(), parent.end(), "fork() returned " + first.child + ", the child's id"),
              parent.end());
    EXPECT_NE(std::find(child.begin(), child.end(), "child, pid " + first.child), child.end());
    EXPECT_NE(std::find(child.begin(), child.end(), "fork() returned 0"), child.end());
    const auto& rising = d.drawn.counter_heights["parent"];
    const auto& flat = d.drawn.counter_heights["child"];
    ASSERT_EQ(rising.size(), 50U);
    ASSERT_EQ(flat.size(), 50U);
    for (std::size_t i = 1; i < 50; ++i) {
        EXPECT_LT(rising[i], rising[i - 1]) << "the parent's counter on its line " << i + 1;
        EXPECT_EQ(flat[i], flat[0]) << "the child's counter on its line " << i + 1;
    }
    EXPECT_EQ(flat[0], rising[0]) << "both counters start at 0";

    // The times, over the runs of each kind that was read as it ran, but for
    // those that came in one read, whose lines all share one time.
    std::vector<std::string> spreads;
    for (const auto& [name, label] : kinds()) {
        if (name == "file")
            continue;
        std::vector<long long> child_starts;
        std::vector<long long> parent_lasts;
        for (const auto& run : d.record[name]) {
            ASSERT_EQ(run.time.size(), run.who.size()) << name << " run " << run.number << " has lines without times";
            if (run.reads == 1)
                continue;
            child_starts.push_back(run.time[run.who.find('C')]);
            parent_lasts.push_back(run.time[run.who.rfind('P')] - run.time[run.who.find('P')]);
        }
        if (child_starts.empty()) {
            spreads.push_back(label + ": in all " + std::to_string(runs) +
                              " runs all 104 lines came in one read: no times");
            continue;
        }
        spreads.push_back(label + ", over the " + std::to_string(child_starts.size()) + " of " + std::to_string(runs) +
                          " runs whose lines came in more than one read:");
        spreads.push_back("child's first line: " + spread_text(median_of(child_starts), "the parent's first"));
        spreads.push_back("parent's last line: " + spread_text(median_of(parent_lasts), "its first"));
    }
    EXPECT_EQ(d.drawn.spreads, spreads);
    for (const auto& run : d.record["file"])
        EXPECT_TRUE(run.time.empty()) << "a file is read only after its run, so it has no times";

    // And the table it prints says the same: runs, parent first, child first, mixed.
    std::istringstream table(d.tool.out);
    std::string line;
    std::getline(table, line);
    for (const auto& [name, label] : kinds()) {
        ASSERT_TRUE(std::getline(table, line));
        ASSERT_EQ(line.rfind(label + " ", 0), 0U) << line;
        std::istringstream numbers(line.substr(label.size()));
        int counts[4] = {};
        numbers >> counts[0] >> counts[1] >> counts[2] >> counts[3];
        int expected[4] = {runs, 0, 0, 0};
        for (const auto& run : d.record[name])
            ++expected[switches(run.who) > 1 ? 3 : run.who[0] == 'P' ? 1 : 2];
        EXPECT_TRUE(std::equal(counts, counts + 4, expected)) << line;
    }
}

// Stand-ins whose lines come in a fixed order: each panel must count and draw
// exactly that, and the order that depends on the output shows that each
// panel holds the runs of its own kind.
struct FixedOrder {
    const char* name;
    const char* order;              // STAND_IN_ORDER
    std::vector<std::string> seen;  // for each panel, the one kind of run drawn there
    std::vector<std::string> label;
};

void PrintTo(const FixedOrder& c, std::ostream* out) { *out << c.name; }

class SplitPictureOfAFixedOrder : public testing::TestWithParam<FixedOrder> {};

TEST_P(SplitPictureOfAFixedOrder, IsCountedAndDrawnAsWhatItIs)
{
    constexpr int runs = 2;
    const auto& c = GetParam();
    Drawing d;
    draw(d, runs, SPLIT_PICTURE_STAND_IN, {std::string("STAND_IN_ORDER=") + c.order});
    if (HasFatalFailure())
        return;
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        SCOPED_TRACE(kinds()[k].first);
        const Panel& panel = d.drawn.panels[k];
        expect_panel(panel, expected_panel(kinds()[k].second, d.record[kinds()[k].first], d.record_path));
        const std::string who = blocks(c.seen[k]);
        const auto drawn =
            std::find_if(panel.rows.begin(), panel.rows.end(), [&](const Row& r) { return r.who == who; });
        ASSERT_NE(drawn, panel.rows.end()) << "no row of " << c.seen[k];
        EXPECT_EQ(drawn->label, "×" + std::to_string(runs) + " " + c.label[k]);
        for (const auto& row : panel.rows)
            if (&row != &*drawn) {
                EXPECT_EQ(row.who, "") << row.label;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(StandIns, SplitPictureOfAFixedOrder,
                         testing::Values(FixedOrder{"ThreeBlocksAreMixed",
                                                    "P26 C52 P26",
                                                    {"P26 C52 P26", "P26 C52 P26", "P26 C52 P26", "P26 C52 P26"},
                                                    {"mixed, 2 switches (run 1)", "mixed, 2 switches (run 1)",
                                                     "mixed, 2 switches (run 1)", "mixed, 2 switches (run 1)"}},
                                         FixedOrder{"ChildsBlockFirst",
                                                    "C52 P52",
                                                    {"C52 P52", "C52 P52", "C52 P52", "C52 P52"},
                                                    {"two blocks, the child's first", "two blocks, the child's first",
                                                     "two blocks, the child's first", "two blocks, the child's first"}},
                                         FixedOrder{"EachKindInItsOwnPanel",
                                                    "by-output",
                                                    {"P10 C52 P42", "P52 C52", "C52 P52", "P20 C10 P20 C42 P12"},
                                                    {"mixed, 2 switches (run 1)", "two blocks, the parent's first",
                                                     "two blocks, the child's first", "mixed, 4 switches (run 1)"}}),
                         [](const auto& test) { return test.param.name; });

// The buffering each panel names is what the program really did there: strace
// sees every write fork-demo's processes make while split-picture runs them.
TEST(SplitPicture, EachKindOfOutputIsBufferedAsItsPanelSays)
{
    Scratch scratch;
    const std::string trace = scratch.path + "/trace";
    harness::Invocation invocation{
        Output::pipe, {"--runs", "1", "--output", scratch.path + "/picture.svg"}, {harness::without_leak_checking()}};
    invocation.program = SPLIT_PICTURE_BINARY;
    invocation.wrapper = {"strace", "-f", "-qq", "-y", "-e", "trace=write", "-e", "signal=none", "-o", trace};
    invocation.deadline = std::chrono::seconds(30);
    const auto tool = harness::run(invocation);
    ASSERT_EQ(tool.fault, "");
    ASSERT_EQ(status_of(tool), "exit 0") << tool.err;

    // "PID write(1</dev/pts/3>, ..." for every write to descriptor 1.  A
    // write that a signal stopped under strace is run again by the kernel, and
    // is still one write of the program.
    std::map<std::string, std::pair<int, std::string>> writes;  // by pid: how many, and to what
    std::istringstream lines(slurp(trace));
    std::map<std::string, bool> in_write_to_1;  // by pid: its last write was to descriptor 1
    for (std::string line; std::getline(lines, line);) {
        const std::string pid = line.substr(0, line.find(' '));
        const auto call = line.find(" write(");
        if (call != std::string::npos && line.compare(call, 9, " write(1<") == 0) {
            ++writes[pid].first;
            writes[pid].second = line.substr(call + 9, line.find('>', call) - call - 9);
            in_write_to_1[pid] = true;
        } else if (call != std::string::npos) {
            in_write_to_1[pid] = false;
        }
        if (line.find("write") != std::string::npos && line.find("= ? ERESTART") != std::string::npos &&
            in_write_to_1[pid])
            --writes[pid].first;
    }
    struct Expected {
        const char* kind;
        int writes;      // by each process
        const char* to;  // what descriptor 1 was, as strace names it
    };
    const auto record = read_record(scratch.path + "/picture.runs");
    for (const auto& e : {Expected{"terminal", 52, "/dev/pts/"}, Expected{"pipe", 1, "pipe:["},
                          Expected{"file", 1, "/fork-demo-out."}, Expected{"pipe-stdbuf-oL", 52, "pipe:["}}) {
        SCOPED_TRACE(e.kind);
        ASSERT_EQ(record.at(e.kind).size(), 1U);
        for (const auto& pid : {record.at(e.kind)[0].parent, record.at(e.kind)[0].child}) {
            EXPECT_EQ(writes[pid].first, e.writes) << "writes by pid " << pid;
            EXPECT_NE(writes[pid].second.find(e.to), std::string::npos)
                << "pid " << pid << " wrote to " << writes[pid].second;
        }
    }
}

TEST(SplitPicture, ShowsOnATerminalHowFarItHasComeAndHowLongIsLeft)
{
    Scratch scratch;
    // Its progress goes to standard error; here that is the terminal too.
    const auto tool =
        run_tool({"--runs", "3", "--output", scratch.path + "/picture.svg", "--binary", SPLIT_PICTURE_STAND_IN}, {},
                 Output::terminal, [] { return dup2(1, 2) == 2 ? nullptr : "dup2"; });
    ASSERT_EQ(tool.fault, "");
    ASSERT_EQ(status_of(tool), "exit 0") << tool.out;
    for (const char* shown : {"run 1 of 3 on each kind of output, about ", "run 3 of 3 on each kind of output, about "})
        EXPECT_NE(tool.out.find(shown), std::string::npos) << tool.out;
    EXPECT_NE(tool.out.find(" s left"), std::string::npos) << tool.out;
}

TEST(SplitPicture, FailsWhenThePictureCannotBeWritten)
{
    Scratch scratch;
    const std::string picture = scratch.path + "/picture.svg";
    std::filesystem::create_symlink("/dev/full", picture);
    const auto tool = run_tool({"--runs", "1", "--output", picture, "--binary", SPLIT_PICTURE_STAND_IN});
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: write error on " + picture + ": No space left on device\n");
}

// Root may write anywhere; the folder is to be one that the tool's user cannot.
harness::Preparation as_nobody_if_root()
{
    if (geteuid() != 0)
        return {};
    passwd entry{};
    passwd* nobody = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r("nobody", &entry, buffer.data(), buffer.size(), &nobody) != 0 || nobody == nullptr)
        throw std::runtime_error("no user nobody");
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    return [=]() -> const char* {
        if (setgroups(0, nullptr) != 0)
            return "setgroups";
        if (setgid(gid) != 0)
            return "setgid";
        return setuid(uid) != 0 ? "setuid" : nullptr;
    };
}

struct Unwritable {
    const char* name;
    const char* folder;  // under the scratch folder
    bool locked;         // made read-only
    const char* reason;
};

void PrintTo(const Unwritable& c, std::ostream* out) { *out << c.name; }

class SplitPictureOutputFolder : public testing::TestWithParam<Unwritable> {};

TEST_P(SplitPictureOutputFolder, IsRefusedBeforeAnyRunNamingThePathTyped)
{
    const auto& c = GetParam();
    Scratch scratch;
    const std::string folder = scratch.path + "/" + c.folder;
    const std::string mark = scratch.path + "/ran";
    if (c.locked) {
        std::filesystem::create_directory(folder);
        std::filesystem::permissions(folder,
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                         std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                         std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    }
    std::filesystem::permissions(scratch.path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                   std::filesystem::perms::group_exec |
                                                   std::filesystem::perms::others_all);
    // The tool runs as nobody, who may not reach into the build folder (a
    // clone in root's home, or in a folder that mktemp made), so it is given
    // a copy of what it runs from the scratch folder.
    const std::string stand_in = scratch.path + "/stand-in";
    std::filesystem::copy_file(SPLIT_PICTURE_STAND_IN, stand_in);
    std::filesystem::permissions(stand_in, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read |
                                               std::filesystem::perms::others_exec);
    const std::string typed = folder + "/picture.svg";
    const auto tool = run_tool({"--runs", "2", "--output", typed, "--binary", stand_in}, {"STAND_IN_MARK=" + mark},
                               Output::pipe, as_nobody_if_root());
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), "exit 1");
    EXPECT_EQ(tool.err, "split-picture: cannot write " + typed + ": " + c.reason + "\n");
    EXPECT_FALSE(std::filesystem::exists(mark)) << "fork-demo ran before the folder was found unwritable";
}

INSTANTIATE_TEST_SUITE_P(WhenItCannotWrite, SplitPictureOutputFolder,
                         testing::Values(Unwritable{"Missing", "no-such-folder", false, "No such file or directory"},
                                         Unwritable{"ReadOnly", "read-only", true, "Permission denied"}),
                         [](const auto& test) { return test.param.name; });

TEST(SplitPicture, TakesAsManyRunsAsItsHelpSaysAndNoMore)
{
    const auto help = run_tool({"--help"});
    ASSERT_EQ(status_of(help), "exit 0");
    const auto at = help.out.find("at most ");
    ASSERT_NE(at, std::string::npos) << help.out;
    const std::string most = std::to_string(std::stol(help.out.substr(at + 8)));
    // At the most it takes, it goes on to look at its output folder.
    const auto at_most = run_tool({"--runs", most, "--output", "/nonexistent/picture.svg"});
    EXPECT_EQ(status_of(at_most), "exit 1");
    EXPECT_EQ(at_most.err, "split-picture: cannot write /nonexistent/picture.svg: No such file or directory\n");
    // And the README says the same, in words joined across its line breaks.
    std::string readme = slurp(FORK_DEMO_SOURCE_DIR "/README.md");
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    EXPECT_NE(readme.find("`--runs N` sets another number of runs (at most " + most + ")"), std::string::npos)
        << "the README does not give --runs the tool's most, " << most;
    const auto above = run_tool({"--runs", std::to_string(std::stol(most) + 1)});
    EXPECT_EQ(status_of(above), "exit 2");
    EXPECT_NE(above.err.find("--runs takes a whole number from 1 to " + std::string(most)), std::string::npos)
        << above.err;
}

std::string lowered_and_flat(const std::string& text)  // markdown's emphasis and line breaks away
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "**") == 0) {
            ++i;
            continue;
        }
        const char c = text[i] == '\n' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (c != ' ' || (!result.empty() && result.back() != ' '))
            result += c;
    }
    return result;
}

// The README's picture is the one its command draws, with the default number
// of runs, and the README explains it in the words of its legend.
TEST(SplitPicture, TheReadmesPictureIsWhatItsCommandDrawsAndIsToldInTheLegendsWords)
{
    const std::string readme = slurp(FORK_DEMO_SOURCE_DIR "/README.md");
    const auto begins = readme.find("\n## The picture\n");
    ASSERT_NE(begins, std::string::npos) << "the README has no section \"The picture\"";
    const std::string section = readme.substr(begins, readme.find("\n## ", begins + 1) - begins);
    ASSERT_NE(section.find("](doc/split-picture.svg)"), std::string::npos);
    const auto block = section.find("```sh\n");
    ASSERT_NE(block, std::string::npos);
    const std::string command = section.substr(block + 6, section.find('\n', block + 6) - block - 6);
    EXPECT_EQ(command.substr(command.rfind("&& ") + 3), "build/release/split-picture")
        << "the README's command draws with other options than its picture: " << command;

    const auto help = run_tool({"--help"});
    const auto at = help.out.find("(default ");
    ASSERT_NE(at, std::string::npos) << help.out;
    const std::string runs = std::to_string(std::stol(help.out.substr(at + 9)));
    const Drawn drawn = read_picture(FORK_DEMO_SOURCE_DIR "/doc/split-picture.svg");
    EXPECT_NE(drawn.svg.find("<title>fork-demo: " + runs + " runs on each kind of output"), std::string::npos)
        << "the README's picture is not of the default number of runs, " << runs;
    EXPECT_EQ(drawn.svg.find("<image"), std::string::npos);
    ASSERT_EQ(drawn.panels.size(), kinds().size());
    for (std::size_t k = 0; k < kinds().size(); ++k) {
        const Panel& panel = drawn.panels[k];
        EXPECT_EQ(panel.kind, kinds()[k].second);
        int counted = std::accumulate(panel.rows.begin(), panel.rows.end(), 0, [](int sum, const Row& row) {
            return sum + std::stoi(row.label.substr(std::string("×").size()));
        });
        if (!panel.more.empty())
            counted += std::stoi(panel.more.substr(4));
        EXPECT_EQ(counted, std::stoi(runs)) << "runs counted in the README's picture, panel " << panel.kind;
        int totalled = 0;
        std::istringstream totals(panel.totals);
        for (std::string word; totals >> word;)
            if (word.rfind("×", 0) == 0)
                totalled += std::stoi(word.substr(std::string("×").size()));
        EXPECT_EQ(totalled, std::stoi(runs)) << "runs totalled in the README's picture, panel " << panel.kind;
    }

    // The words of the README's picture and of one drawn now.
    Drawing now;
    draw(now, 1, SPLIT_PICTURE_STAND_IN);
    if (HasFatalFailure())
        return;
    std::string legend;
    for (const auto& e : elements_of(drawn.svg))
        legend += e.text + " ";
    legend = lowered_and_flat(legend);
    std::string legend_now;
    for (const auto& e : elements_of(now.drawn.svg))
        legend_now += e.text + " ";
    legend_now = lowered_and_flat(legend_now);
    const std::string told = lowered_and_flat(section);
    for (const char* words : {"a line the parent wrote", "a line the child wrote",
                              "each run as a row: a cell for each of its 104 lines, in the order they arrived",
                              "two blocks, the parent's first: all of the parent's lines, then all of the child's",
                              "two blocks, the child's first: all of the child's lines, then all of the parent's",
                              "mixed: the lines switch between the processes more than once",
                              "a switch is a line from the other process than the line before it",
                              "when the lines arrived, in µs after the parent's first line",
                              "µs: microseconds, millionths of a second; below 0: before it",
                              "a line's time is when split-picture, reading the output, received it",
                              "a read is one take of bytes from the pipe or the terminal",
                              "lines that came in one read share a time", "a file is read only after its run: no times",
                              "the least to the most, over the runs whose lines came in more than one read",
                              "the lines mix when the child's first line comes after the parent's first",
                              "comes after the parent's first and before its last"}) {
        EXPECT_NE(legend.find(words), std::string::npos) << "the README's picture does not say: " << words;
        EXPECT_NE(legend_now.find(words), std::string::npos) << "a picture drawn now does not say: " << words;
        EXPECT_NE(told.find(words), std::string::npos) << "the README does not say, as the picture does: " << words;
    }
}

struct BadUse {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    const char* status;
    const char* says;  // what its one line of complaint must contain
};

void PrintTo(const BadUse& c, std::ostream* out) { *out << c.name; }

class SplitPictureBadUse : public testing::TestWithParam<BadUse> {};

TEST_P(SplitPictureBadUse, IsToldOnStandardErrorWithAFailingStatus)
{
    const auto& c = GetParam();
    const auto tool = run_tool(c.arguments, c.environment);
    ASSERT_EQ(tool.fault, "");
    EXPECT_EQ(status_of(tool), c.status);
    EXPECT_NE(tool.err.find(c.says), std::string::npos) << tool.err;
    EXPECT_EQ(tool.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    WhenUsedWrongly, SplitPictureBadUse,
    testing::Values(BadUse{"UnknownOption", {"--colour"}, {}, "exit 2", "unknown option '--colour'"},
                    BadUse{"RunsNotANumber", {"--runs", "many"}, {}, "exit 2", "--runs takes a whole number"},
                    BadUse{"RunsZero", {"--runs", "0"}, {}, "exit 2", "--runs takes a whole number"},
                    BadUse{"RunsWithoutValue", {"--runs"}, {}, "exit 2", "--runs needs a value"},
                    BadUse{"NotAnSvg", {"--output", "picture.png"}, {}, "exit 2", "must name an .svg file"},
                    BadUse{"NoBinary", {"--binary", "/nonexistent/fork-demo"}, {}, "exit 1", "build it first"},
                    BadUse{"NoStdbuf", {}, {"PATH=/nonexistent"}, "exit 1", "Debian package coreutils"}),
    [](const auto& test) { return test.param.name; });

}  // namespace

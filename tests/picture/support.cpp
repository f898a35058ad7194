// SPDX-License-Identifier: MIT
#include "support.h"

#include "kinds.h"
#include "record.h"

#include <unistd.h>

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <stdexcept>

namespace picture_tests {

// A file that cannot be opened yields an empty string, just as an empty file does. A missing
// picture therefore shows up later, when elements_of() fails to parse it and throws.
std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Scratch::Scratch() : path(harness::temporary_directory() + "/split-picture.XXXXXX")
{
    // mkdtemp overwrites the six X's in place, so path must already hold the whole template, and
    // afterwards it is the name of the folder that was really made.
    if (mkdtemp(path.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
}

Scratch::~Scratch()
{
    std::error_code ignored;
    // Deleting entries needs write and search permission on the folder, which a test may have
    // taken away, so the owner's are put back first. The error_code overloads report failure
    // without throwing, as a destructor must not let an exception out.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> Scratch::listing() const
{
    std::vector<std::string> names;
    std::transform(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator(),
                   std::back_inserter(names), [](const auto& entry) { return entry.path().filename().string(); });
    // A directory iterator gives names in no specified order, so they are sorted to let a test
    // compare the listing with a fixed one. Subfolders appear by name and are not entered.
    std::sort(names.begin(), names.end());
    return names;
}

harness::Run run_tool(std::vector<std::string> arguments, std::vector<std::string> environment, harness::Output output,
                      harness::Preparation prepare)
{
    harness::Invocation invocation{output, std::move(arguments), std::move(environment), std::move(prepare)};
    invocation.program = SPLIT_PICTURE_BINARY;
    invocation.deadline = std::chrono::seconds(30);  // a few dozen runs and a drawing, in a sanitized build too
    return harness::run(invocation);
}

std::string status_of(const harness::Run& tool)
{
    // The first process in the list is taken as the tool itself. An empty list is answered
    // separately, because processes[0] would not exist.
    return tool.processes.empty() ? "not reaped" : harness::describe_status(tool.processes[0].status);
}

harness::Preparation in_folder(const std::string& folder)
{
    // The folder is captured by value, so the returned function can outlive the argument. It gives
    // null on success, or the name of the call that failed.
    return [folder]() -> const char* { return chdir(folder.c_str()) == 0 ? nullptr : "chdir"; };
}

bool Element::in(const std::string& group) const
{
    return std::find(within.begin(), within.end(), group) != within.end();
}

std::string Element::attribute(const std::string& name) const
{
    const auto at = attributes.find(name);
    return at == attributes.end() ? "" : at->second;
}

namespace {

// Walks siblings depth first, so elements land in document order with a parent before its
// children. A "g" is not recorded itself: its class stays on the stack while its children are
// walked, and each other element copies the stack. A text inside groups "strips" and "strip" thus
// has both in its within, outermost first.
void walk(const tinyxml2::XMLElement* at, std::vector<std::string>& groups, std::vector<Element>& into)
{
    for (; at != nullptr; at = at->NextSiblingElement()) {
        Element e;
        e.tag = at->Name();
        for (const auto* a = at->FirstAttribute(); a != nullptr; a = a->Next())
            e.attributes[a->Name()] = a->Value();
        if (e.tag == "g") {
            // A group without a class still pushes an empty string, so that the pop below always
            // matches a push.
            groups.push_back(e.attribute("class"));
            walk(at->FirstChildElement(), groups, into);
            groups.pop_back();
            continue;
        }
        // GetText() is null for an element without text of its own, and a std::string must not be
        // built from null.
        e.text = at->GetText() != nullptr ? at->GetText() : "";
        e.within = groups;
        into.push_back(e);
        walk(at->FirstChildElement(), groups, into);
    }
}

std::vector<double> mark_tops(const std::string& path)
{
    std::vector<double> tops;
    // "Mx y" begins each mark.
    for (std::size_t m = path.find('M'); m != std::string::npos; m = path.find('M', m + 1)) {
        // Reading starts just past the "M" and takes two numbers, of which only y is kept: "M3 7
        // M5 9" gives 7 and 9.
        std::istringstream numbers(path.substr(m + 1));
        double x = 0;
        double y = 0;
        numbers >> x >> y;
        tops.push_back(y);
    }
    return tops;
}

// Each row's cells: one rectangle for each stretch of lines from one process,
// all of a row's 104 cells as wide as each other.
std::string who_of(const std::vector<const Element*>& cells, const Drawn& d)
{
    const double total = std::accumulate(cells.begin(), cells.end(), 0.0, [](double sum, const Element* c) {
        return sum + std::stod(c->attribute("width"));
    });
    // The cell's width is worked out from the row, not assumed. With 104 lines, two rectangles 260
    // wide total 520, so a cell is 5 and each rectangle stands for 52 letters. Rounding to the
    // nearest count absorbs small errors in the written widths.
    const double cell = total / picture::lines_per_run;
    std::string who;
    for (const Element* c : cells) {
        const std::string fill = c->attribute("fill");
        const char letter = fill == d.parent_colour ? 'P' : fill == d.child_colour ? 'C' : '?';
        who += std::string(static_cast<std::size_t>(std::lround(std::stod(c->attribute("width")) / cell)), letter);
    }
    return who;
}

// A cut line's mark is a wedge whose point, where its path begins, is under
// the middle of the line's cell.
std::vector<std::size_t> cut_of(const std::vector<const Element*>& marks, const std::vector<const Element*>& cells)
{
    std::vector<std::size_t> cut;
    if (cells.empty())
        return cut;
    const double left = std::stod(cells.front()->attribute("x"));
    const double total = std::accumulate(cells.begin(), cells.end(), 0.0, [](double sum, const Element* c) {
        return sum + std::stod(c->attribute("width"));
    });
    const double cell = total / picture::lines_per_run;
    for (const Element* mark : marks) {
        std::istringstream path(mark->attribute("d").substr(1));
        double x = 0;
        path >> x;
        // The point lies half a cell in, so rounding down gives the line's index, counted from 0,
        // even if x is slightly off. With left 10, cells 5 wide and x 22.5, the quotient is 2.5
        // and the line is 2.
        cut.push_back(static_cast<std::size_t>(std::floor((x - left) / cell)));
    }
    return cut;
}

// A kind's line ends where the next begins, or where the picture does.
void finish_panel(Drawn& d, std::vector<const Element*>& cells, std::vector<const Element*>& marks)
{
    // The first kind has no panel before it, so there is nothing to store then. The lists are
    // emptied in either case, or one panel's cells would be counted into the next.
    if (!d.panels.empty() && !cells.empty()) {
        d.panels.back().who = who_of(cells, d);
        d.panels.back().cut = cut_of(marks, cells);
    }
    cells.clear();
    marks.clear();
}

void read_legend(Drawn& d)
{
    // The legend is read as pairs in document order: a coloured rectangle, then the text that
    // explains it. A colour stays empty if its exact wording is not found, which draw() checks
    // for.
    std::string last_fill;
    for (const auto& e : d.elements) {
        if (!e.in("legend"))
            continue;
        if (e.tag == "rect")
            last_fill = e.attribute("fill");
        if (e.text == "a line the parent wrote")
            d.parent_colour = last_fill;
        if (e.text == "a line the child wrote")
            d.child_colour = last_fill;
    }
}

void read_panel_element(Drawn& d, const Element& e, std::vector<const Element*>& cells,
                        std::vector<const Element*>& marks)
{
    const std::string cls = e.attribute("class");
    if (e.in("row")) {
        if (e.tag == "rect")
            cells.push_back(&e);
        return;
    }
    // The cut marks are a path each, and the next test leaves them too.
    if (e.in("cut-marks"))
        marks.push_back(&e);
    if (e.tag != "text")
        return;
    if (cls == "kind") {
        finish_panel(d, cells, marks);
        d.panels.push_back({e.text, {}, "", {}, {}});
    } else if (cls == "count")
        d.panels.back().counts.push_back(std::stoi(e.text));
    else
        d.panels.back().notes.push_back(e.text);
}

// A strip's three rectangles: what is behind it (the page's colour, or
// another where the run mixed), the parent's bar, the child's; the column's
// title and its foot are texts.
void read_strip_element(Drawn& d, const Element& e)
{
    if (e.in("strips") && e.attribute("class") == "column")
        d.columns.push_back({e.text, {}, {}});
    if (e.in("strips-foot") && e.tag == "text" && !d.columns.empty())
        d.columns.back().foot.push_back(e.text);
    if (!e.in("strip") || e.tag != "rect" || d.columns.empty())
        return;
    auto& strips = d.columns.back().strips;
    const std::string fill = e.attribute("fill");
    // In whole hundredths, as the picture writes them, so that edges that
    // meet compare equal.
    const auto hundredths = [](double value) { return std::round(value * 100) / 100; };
    const double left = hundredths(std::stod(e.attribute("x")));
    // The sum is rounded again, since adding two rounded doubles can miss the nearest hundredth:
    // 0.1 + 0.2 is not exactly 0.3 until it is rounded.
    const double right = hundredths(left + std::stod(e.attribute("width")));
    // A rectangle in neither process's colour opens a new strip, and the bars after it fill in
    // that strip. It must therefore come first, and both colours must be known by now. The flag is
    // true where its fill differs from the page's.
    if (fill != d.parent_colour && fill != d.child_colour)
        strips.push_back({fill != d.background, 0, 0, 0, 0});
    else if (fill == d.parent_colour) {
        strips.back().parent_left = left;
        strips.back().parent_right = right;
    } else if (fill == d.child_colour) {
        strips.back().child_left = left;
        strips.back().child_right = right;
    }
}

std::string moved(const std::string& number, double by)
{
    char text[32];
    // Three decimals are written even when nothing is subtracted, so equal positions become equal
    // strings: "12.5" moved by 10 is "2.500".
    std::snprintf(text, sizeof text, "%.3f", std::stod(number) - by);
    return text;
}

// A path as split-picture draws one: each absolute move "Mx y", then moves
// relative to it, so that only the moves' y change with what is above.
std::string path_moved(const std::string& data, double by)
{
    std::string path;
    std::size_t at = 0;
    for (auto move = data.find('M'); move != std::string::npos; move = data.find('M', at)) {
        const auto y = data.find(' ', move) + 1;
        // The y may be the last thing in the path, where the search finds nothing and the end of
        // the string is used. For "M3 20 l5 0" moved by 10, the text up to y is copied, "10.000"
        // replaces "20", and the rest follows unchanged.
        const auto end = std::min(data.find_first_not_of("-0123456789.", y), data.size());
        path += data.substr(at, y - at) + moved(data.substr(y, end - y), by);
        at = end;
    }
    return path + data.substr(at);
}

}  // namespace

// The lines that say when and where wrap to as many rows as their words need
// (a kernel's name, a load, a record's path), and what follows them moves
// down with them.
std::vector<Element> all_but_the_conditions(const Drawn& drawn)
{
    std::vector<Element> seen;
    std::size_t sheet = 0;
    bool after_the_conditions = false;
    double top = 0;
    for (Element e : drawn.elements) {
        // The elements of several sheets stand one after another, so each "svg" starts afresh with
        // its own offset, and its index is kept for correcting its height later.
        if (e.tag == "svg") {
            sheet = seen.size();
            after_the_conditions = false;
            top = 0;
        }
        if (e.in("conditions")) {
            after_the_conditions = true;
            continue;
        }
        // The first element with a y after the conditions sets the offset, and what follows is
        // measured from it. If that y is 120, a sheet 400 high becomes "280.000", and a later y of
        // 150 becomes "30.000". A top of 0 means that no offset has been found yet.
        if (after_the_conditions && top == 0 && !e.attribute("y").empty()) {
            top = std::stod(e.attribute("y"));
            auto& head = seen.at(sheet).attributes;
            std::string& height = head.at("height");
            height = moved(height, top);
            head.erase("viewBox");  // its height is the one above
        }
        for (const char* vertical : {"y", "y1", "y2", "cy"})
            if (const auto found = e.attributes.find(vertical); found != e.attributes.end())
                found->second = moved(found->second, top);
        if (const auto found = e.attributes.find("d"); found != e.attributes.end())
            found->second = path_moved(found->second, top);
        seen.push_back(std::move(e));
    }
    return seen;
}

std::vector<Element> elements_of(const std::string& svg)
{
    tinyxml2::XMLDocument doc;
    if (doc.Parse(svg.c_str(), svg.size()) != tinyxml2::XML_SUCCESS)
        throw std::runtime_error(std::string("the picture is not well-formed XML: ") + doc.ErrorStr());
    std::vector<Element> result;
    std::vector<std::string> groups;
    walk(doc.RootElement(), groups, result);
    return result;
}

Drawn read_pictures(const std::vector<std::string>& paths)
{
    Drawn d;
    for (const auto& path : paths) {
        // The walk records a parent before its children, so element 0 is the sheet's root, whose
        // viewBox gives the size.
        Sheet sheet{path, 0, 0, elements_of(slurp(path))};
        std::istringstream box(sheet.elements.at(0).attribute("viewBox"));
        double x = 0;
        double y = 0;
        box >> x >> y >> sheet.width >> sheet.height;
        d.svg += slurp(path);
        d.elements.insert(d.elements.end(), sheet.elements.begin(), sheet.elements.end());
        d.sheets.push_back(std::move(sheet));
    }
    // The legend is read in a pass of its own over all sheets, because cells and strips are told
    // apart by its colours, wherever it stands. From here on d.elements must not grow: cells and
    // marks hold pointers into it.
    read_legend(d);
    std::vector<const Element*> cells;
    std::vector<const Element*> marks;
    for (const auto& e : d.elements) {
        if (e.tag == "svg" && d.width == 0)
            d.width = std::stod(e.attribute("width"));
        // The first rectangle of the first sheet that has one is taken as the page's background.
        // Later ones do not replace it.
        if (e.tag == "rect" && d.background.empty())
            d.background = e.attribute("fill");
        if (e.tag == "title" && d.title.empty())
            d.title = e.text;
        if (!e.text.empty())
            d.words += e.text + " ";
        if (e.in("kind-row"))
            read_panel_element(d, e, cells, marks);
        if (e.in("cut-legend") && e.tag == "text")
            d.cut_legend = e.text;
        if (e.in("cut-counts") && e.tag == "text")
            d.cut_counts += (d.cut_counts.empty() ? "" : " ") + e.text;
        if (e.in("strips") || e.in("strips-foot"))
            read_strip_element(d, e);
        for (const char* process : {"parent", "child"})
            if (e.in(process) && e.tag == "text") {
                d.one_run[process].push_back(e.text);
                // The label "0" on a process's axis gives the height of zero, against which the
                // tops of the counter's marks can be measured.
                if (e.text == "0")
                    d.counter_zero[process] = std::stod(e.attribute("y"));
            } else if (e.in(process) && e.attribute("class") == "counter")
                d.counter_heights[process] = mark_tops(e.attribute("d"));
    }
    // No further kind follows the last panel to close it, so it is closed here, while the elements
    // its cells point to are still in place.
    finish_panel(d, cells, marks);
    return d;
}

Drawn read_picture(const std::string& path) { return read_pictures({path}); }

std::vector<std::string> lesson_paths(const std::string& output)
{
    // Four characters are cut off without a look at them, so the output must end in ".svg":
    // "a.svg" gives "a.svg", "a-fork.svg" and "a-why.svg".
    const std::string base = output.substr(0, output.size() - 4);
    return {output, base + "-fork.svg", base + "-why.svg"};
}

// Spells out stretches in the form who_of() gives, one letter a line, so that the two can be
// compared: "P2 C3" becomes "PPCCC".
std::string blocks(const std::string& stretches)
{
    std::string who;
    std::istringstream words(stretches);
    for (std::string word; words >> word;)
        who += std::string(static_cast<std::size_t>(std::stoi(word.substr(1))), word[0]);
    return who;
}

void draw(Drawing& d, int runs, const std::string& binary, std::vector<std::string> environment)
{
    d.picture_path = d.scratch.path + "/picture.svg";
    d.record_path = d.scratch.path + "/picture.runs";
    d.tool = run_tool({"--runs", std::to_string(runs), "--output", d.picture_path, "--binary", binary},
                      std::move(environment));
    // A failed ASSERT returns from draw() only, not from the test that called it, and leaves the
    // rest of d unfilled. The tool's own outcome is checked before its files are read, so that a
    // failed run is reported as such.
    ASSERT_EQ(d.tool.fault, "");
    ASSERT_EQ(status_of(d.tool), "exit 0") << d.tool.err;
    ASSERT_EQ(d.tool.err, "");
    d.record = picture::read_record(slurp(d.record_path), d.record_path);
    d.drawn = read_pictures(lesson_paths(d.picture_path));
    ASSERT_NE(d.drawn.parent_colour, "") << "the legend names no colour for the parent";
    ASSERT_NE(d.drawn.child_colour, "") << "the legend names no colour for the child";
    ASSERT_NE(d.drawn.parent_colour, d.drawn.child_colour);
    ASSERT_EQ(d.drawn.panels.size(), picture::kinds().size());
    for (std::size_t k = 0; k < d.record.size(); ++k)
        ASSERT_EQ(d.record[k].runs.size(), static_cast<std::size_t>(runs)) << d.record[k].kind->name;
}

std::string lowered_and_flat(const std::string& text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = std::isspace(static_cast<unsigned char>(text[i])) != 0
                           ? ' '
                           : static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        if (c != ' ' || (!result.empty() && result.back() != ' '))
            result += c;
    }
    return result;
}

}  // namespace picture_tests

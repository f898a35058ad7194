// SPDX-License-Identifier: MIT
// What split-picture's tests share: a scratch folder, split-picture run for
// real through the harness, and its pictures read back with an XML parser
// into what a reader sees: the legend's colours, each kind's line of the
// table with its counts and row (decoded from the colours of its cells, and
// where its cut lines are marked), the
// strips, and the first run's texts.
#pragma once

#include "harness.h"
#include "running.h"

#include <map>
#include <string>
#include <vector>

namespace picture_tests {

std::string slurp(const std::string& path);

// Removed, with all it holds, at the end of the test.
struct Scratch {
    std::string path;
    Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch();
    // The names of what it holds, sorted.
    std::vector<std::string> listing() const;
};

harness::Run run_tool(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                      harness::Output output = harness::Output::pipe, harness::Preparation prepare = {});

std::string status_of(const harness::Run& tool);

// A folder the harness runs split-picture in, so that the files it writes by
// default land there.
harness::Preparation in_folder(const std::string& folder);

struct Element {
    std::string tag;
    std::map<std::string, std::string> attributes;
    std::string text;
    std::vector<std::string> within;  // the classes of the groups around it, outermost first
    bool in(const std::string& group) const;
    std::string attribute(const std::string& name) const;  // "" when it has none
};

// The picture's elements in document order, groups flattened into `within`;
// throws when it is not well-formed XML.
std::vector<Element> elements_of(const std::string& svg);

// A kind of output's line of the table of lesson 3.
struct Panel {
    std::string kind;
    std::vector<int> counts;         // of each category, in their order
    std::string who;                 // its row, decoded from the colours of its cells
    std::vector<std::string> notes;  // its other texts: the buffering
    std::vector<std::size_t> cut;    // the cells its cut marks point at, in the order the lines came
};

// One SVG document as drawn: its size and its elements.
struct Sheet {
    std::string path;
    double width = 0;  // of its viewBox
    double height = 0;
    std::vector<Element> elements;
};

// A run as a strip: grey behind it when it mixed, and each process's window
// as the left and right of its bar.
struct Strip {
    bool mixed = false;
    double parent_left = 0;
    double parent_right = 0;
    double child_left = 0;
    double child_right = 0;
};

struct StripColumn {
    std::string title;
    std::vector<Strip> strips;
    std::vector<std::string> foot;  // its counts
};

struct Drawn {
    std::vector<Sheet> sheets;  // each picture read, in the order given
    double width = 0;           // the first picture's
    std::string title;          // the first picture's
    std::string parent_colour;
    std::string child_colour;
    std::vector<Panel> panels;
    std::vector<StripColumn> columns;
    std::string cut_legend;  // what the legend calls a cut line's mark; "" where it draws none
    std::string cut_counts;  // under the table: how many runs of each kind had a cut line
    std::string background;  // the page's colour
    std::map<std::string, std::vector<std::string>> one_run;     // "parent", "child": its texts
    std::map<std::string, std::vector<double>> counter_heights;  // its counter marks' tops, line by line
    std::map<std::string, double> counter_zero;                  // where its counter's axis says 0
    std::string words;                                           // every text, in order, joined by blanks
    std::vector<Element> elements;
    std::string svg;
};

// The pictures read as one: their elements one after the other.
Drawn read_pictures(const std::vector<std::string>& paths);
Drawn read_picture(const std::string& path);

// What a reader sees of a picture but the lines that say where and when its
// runs were made, which a record does not keep, with every vertical place
// taken from the top of what follows those lines.
std::vector<Element> all_but_the_conditions(const Drawn& drawn);
// FILE.svg, FILE-fork.svg and FILE-why.svg: the lessons' pictures that
// --output FILE.svg names.
std::vector<std::string> lesson_paths(const std::string& output);

// "P26 C52 P26" as a P or C for each line.
std::string blocks(const std::string& stretches);

// A batch drawn in a scratch folder, with what it recorded and what it drew.
struct Drawing {
    Scratch scratch;
    harness::Run tool;
    std::vector<picture::Series> record;
    Drawn drawn;
    std::string picture_path;  // --output's, lesson 3's by kind of output
    std::string record_path;
};

// Draws `runs` runs of `binary` and reads back its record and its pictures,
// asserting that it worked and said nothing on standard error.
void draw(Drawing& d, int runs, const std::string& binary, std::vector<std::string> environment = {});

// Text lowered, line breaks away, blanks single.
std::string lowered_and_flat(const std::string& text);

}  // namespace picture_tests

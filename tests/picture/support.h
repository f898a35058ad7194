// SPDX-License-Identifier: MIT
// What split-picture's tests share: a scratch folder, split-picture run for
// real through the harness, and its picture read back with an XML parser into
// what a reader sees: the legend's colours, each panel's title, totals and
// rows (decoded from the colours of their cells), the spreads, the timeline's
// lanes and the first run's texts.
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

struct Row {
    std::string label;
    std::string who;  // decoded from the colours of its cells; empty when nothing is drawn
};

struct Panel {
    std::string kind;
    std::string totals;  // its lines of totals, joined with " · "
    std::vector<Row> rows;
    std::string more;                // the count of mixed runs not drawn, if any
    std::vector<std::string> notes;  // its other texts: the buffering, a note, the axis
    double top = 0;                  // where its title is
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
    double width = 0;
    std::string title;
    std::string parent_colour;
    std::string child_colour;
    std::vector<Panel> panels;
    std::vector<StripColumn> columns;
    std::string background;                                      // the page's colour
    std::vector<std::vector<std::string>> spreads;               // the texts of each kind's spread
    std::map<std::string, std::vector<std::string>> one_run;     // "parent", "child": its texts
    std::map<std::string, std::vector<double>> counter_heights;  // its counter marks' tops, line by line
    std::string words;                                           // every text, in order, joined by blanks
    std::vector<Element> elements;
    std::string svg;
};

Drawn read_picture(const std::string& path);

// "P26 C52 P26" as a P or C for each line.
std::string blocks(const std::string& stretches);

// A batch drawn in a scratch folder, with what it recorded and what it drew.
struct Drawing {
    Scratch scratch;
    harness::Run tool;
    std::vector<picture::Series> record;
    Drawn drawn;
    std::string picture_path;
    std::string record_path;
};

// Draws `runs` runs of `binary` and reads back its record and its picture,
// asserting that it worked and said nothing on standard error.
void draw(Drawing& d, int runs, const std::string& binary, std::vector<std::string> environment = {});

// Text lowered, markdown's emphasis and line breaks away, blanks single.
std::string lowered_and_flat(const std::string& text);

}  // namespace picture_tests

// SPDX-License-Identifier: MIT
// split-picture's command line:
//
//   split-picture [--runs N] [--output FILE.svg] [--binary PATH]
//   split-picture --count KIND [--runs N] [--binary PATH]
//   split-picture --from FILE.runs [--from FILE.runs ...] [--output FILE.svg]
//   split-picture --help
//
// --runs takes a value that is wholly a number from 1 to most_runs (no sign,
// no blank, nothing after it); --output must end in .svg: FILE.svg is lesson
// 3's picture by kind of output, and beside it go FILE-fork.svg (lessons 1
// and 2), FILE-why.svg (lesson 3's why) and the record, FILE.runs; --count takes one of the kinds' names and cannot go
// with --output, since it writes no file; --from runs nothing, so it takes
// neither --runs, --binary nor --count.  A mistake is a UsageError.
#pragma once

#include "kinds.h"

#include <string>
#include <vector>

namespace picture {

constexpr int default_runs = 100;
constexpr int most_runs = 10000;

struct Options {
    int runs = default_runs;
    std::string output = "split-picture.svg";
    std::string fork_output = "split-picture-fork.svg";  // lessons 1 and 2, beside it
    std::string why_output = "split-picture-why.svg";    // lesson 3's why, beside it
    std::string record = "split-picture.runs";           // beside the picture
    std::string program;                                 // the fork-demo to run
    const Kind* count = nullptr;                         // --count's kind: count its runs, draw nothing
    std::vector<std::string> from;                       // records to draw again, running nothing
    bool help = false;
};

Options parse_options(int argc, char** argv);

extern const char* const usage;
std::string help_text();

}  // namespace picture

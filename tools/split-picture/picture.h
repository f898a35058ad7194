// SPDX-License-Identifier: MIT
// The pictures of a batch, one for each lesson, as SVG documents.  Every
// figure in them comes from the batch's series and their tallies, which are
// those of its record.
#pragma once

#include "layout.h"

#include <string>
#include <vector>

namespace picture {

Batch batch_of(int runs, const std::string& record_path, const Conditions& conditions, std::vector<Series> series);

// A picture for each lesson, each an SVG document.
struct Pictures {
    std::string fork;    // lessons 1 and 2: what fork() returned, each process's counter
    std::string output;  // lesson 3 by kind of output: how the lines came, with the counts
    std::string why;     // lesson 3's why: the strips, one CPU against two
};

Pictures pictures_of(const Batch& batch);

std::string fork_picture_of(const Batch& batch);
std::string output_picture_of(const Batch& batch);
std::string why_picture_of(const Batch& batch);

}  // namespace picture

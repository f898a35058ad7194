// SPDX-License-Identifier: MIT
// The lines a correct run of fork-demo prints, without their newlines, in the
// order each process prints them: what the tests expect, and what a stand-in
// that pretends to be fork-demo writes.  Header only, and only the C++
// library, so that a stand-in can compile it without the tests' libraries.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace fork_demo_lines {

constexpr int counted = 50;                       // each process counts 0 to 49
constexpr std::size_t per_process = 2 + counted;  // its two opening lines, then its count

inline std::vector<std::string> parent(pid_t parent, pid_t child)
{
    const std::string head = "pid " + std::to_string(parent) + ": ";
    std::vector<std::string> lines{
        head + "fork returned " + std::to_string(child),
        head + "parent received child pid " + std::to_string(child) + ", starts counting...",
    };
    for (int i = 0; i < counted; ++i)
        lines.push_back(head + "parent i = " + std::to_string(i));
    return lines;
}

inline std::vector<std::string> child(pid_t child)
{
    const std::string head = "pid " + std::to_string(child) + ": ";
    std::vector<std::string> lines{head + "fork returned 0", head + "child says hello"};
    lines.insert(lines.end(), counted, head + "child  i = 0");
    return lines;
}

// The bytes a process writes for these lines: each with its newline.
inline std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

}  // namespace fork_demo_lines

// SPDX-License-Identifier: MIT
// The kinds of run, each defined here once with its name and its definition:
// the picture's legend, panels and timeline, the table, --count and the tests
// all take them from here.  A run is read as the order its lines came in, a
// letter for each line: P the parent's, C the child's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace picture {

enum class Category : std::uint8_t { parent_first, child_first, mixed_parent_began, mixed_child_began };
constexpr std::size_t category_count = 4;
constexpr std::array<Category, category_count> all_categories = {
    Category::parent_first, Category::child_first, Category::mixed_parent_began, Category::mixed_child_began};

struct CategoryWords {
    const char* name;        // "two blocks, the parent's first"
    const char* definition;  // what a run must be to be one
};

const CategoryWords& words_for(Category category);
inline const char* name_of(Category category) { return words_for(category).name; }
inline std::size_t index_of(Category category) { return static_cast<std::size_t>(category); }
bool is_mixed(Category category);
// Both mixed categories at once, where a panel has no mixed run to draw.
extern const char* const any_mixed;

// What a process's window is, which the rule of mixing goes by.
extern const char* const window_definition;

// When the lines mix, as the picture and the README state it: whichever
// process began, exactly when the two windows overlap.  tally.h's overlap()
// is the same rule, on the kernel's stamps.
extern const char* const mixing_rule;

// What a cut line is, as the picture's legend and the README name it.
extern const char* const cut_line;

// How many times the lines go from one process to the other.
int switches(const std::string& who);

// Mixed when they switch more than once; two blocks otherwise.  Which
// process began is the first line's.
Category category_of(const std::string& who);

}  // namespace picture

// SPDX-License-Identifier: MIT
#include "categories.h"

namespace picture {

namespace {

// Sorts a run, given as its string of P and C letters, into one of four categories and supplies
// the wording for each. category_of() goes by the number of switches and the first letter.
// words_for() then takes the category's number as an index into this table, so the rows must stay
// in the enum's order.
const std::array<CategoryWords, category_count> words = {{
    {"two blocks, the parent's first", "all of the parent's lines, then all of the child's"},
    {"two blocks, the child's first", "all of the child's lines, then all of the parent's"},
    {"mixed, the parent began", "the lines switch between the processes more than once, the parent's first"},
    {"mixed, the child began", "the lines switch between the processes more than once, the child's first"},
}};

}  // namespace

const char* const any_mixed = "mixed, whichever process began";

const char* const window_definition = "A process's window runs from its first write to its last.";

const char* const mixing_rule = "Either process may begin; the lines mix exactly when the two windows overlap.";

const char* const cut_line = "a line cut in two by the other process's write";

const CategoryWords& words_for(Category category) { return words.at(index_of(category)); }

bool is_mixed(Category category)
{
    return category == Category::mixed_parent_began || category == Category::mixed_child_began;
}

int switches(const std::string& who)
{
    int count = 0;
    // Each letter is compared with the one before it, so PPCCP gives 2, and an empty or one-letter
    // string gives 0.
    for (std::size_t i = 1; i < who.size(); ++i)
        count += who[i] != who[i - 1] ? 1 : 0;
    return count;
}

Category category_of(const std::string& who)
{
    // PPCC switches once and is parent_first; PCP switches twice and is mixed_parent_began. An
    // empty string comes out as child_first.
    const bool parent_began = !who.empty() && who[0] == 'P';
    if (switches(who) > 1)
        return parent_began ? Category::mixed_parent_began : Category::mixed_child_began;
    return parent_began ? Category::parent_first : Category::child_first;
}

}  // namespace picture

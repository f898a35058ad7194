# SPDX-License-Identifier: MIT
# Sourced by a test script that runs a block of CONTRIBUTING.md as written.
# whole_tree_block FILE PATTERN: the lines of the first "sh whole-tree" block
# after the first line of FILE that matches PATTERN (a sed address).
whole_tree_block() {
    sed -n "/$2/,\$p" "$1" | sed -n '/^```sh whole-tree$/,$p' | sed '/^```$/q' | sed '1d;$d'
}

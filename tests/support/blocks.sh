# SPDX-License-Identifier: MIT
# Sourced by a test script that runs a block of CONTRIBUTING.md as written.
# whole_tree_block FILE PATTERN: the lines of the first "sh whole-tree" block
# after the first line of FILE that matches PATTERN (an extended regular
# expression).  It reads FILE to its end, in the shell itself: a reader in a
# pipe that stopped at the block would let a writer die of SIGPIPE, by chance.
whole_tree_block() {
    local line state=before
    while IFS= read -r line; do
        case $state in
            before) if [[ $line =~ $2 ]]; then state=after; fi ;;
            after) if [ "$line" = '```sh whole-tree' ]; then state=within; fi ;;
            within) if [ "$line" = '```' ]; then state=done; else printf '%s\n' "$line"; fi ;;
        esac
    done <"$1"
}

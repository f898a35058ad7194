#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# map.sh against small trees of its own: a folder that the map does not name,
# and one that the map names but the tree does not hold, each fail the
# check, which names the folder.
# Usage: map_see_faults.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/../support/script.sh"

# case_of NAME WANT FOLDER...: a tree that holds the FOLDERs, and a map that
# names src/, tests/, tests/unit/ and tools/ (and, after its end, doc/);
# map.sh must fail on it, saying WANT.
case_of() {
    local name=$1 want=$2 tree=$work/$1 said
    shift 2
    mkdir "$tree"
    (cd "$tree" && mkdir -p "$@")
    printf '%s\n' '# Contributing' '## Map of the tree' '- `src/`: the program.' '- `tests/`: the suite.' \
        '- `tests/unit/`: its cases.' '- `tools/`: the tools.' '## After the map' '- `doc/`: not a line of it.' \
        >"$tree/CONTRIBUTING.md"
    if said=$(bash "$source_dir/tests/documents/map.sh" "$tree"); then
        fail "$name: passed, saying: $said"
    elif [[ $said != *"$want"* ]]; then
        fail "$name: did not say '$want', but: $said"
    else
        echo "$name: fails, saying '$want'"
    fi
}
case_of AFolderNotNamed "does not name doc/, which the tree holds" src tests/unit tools doc
case_of AFolderNamedThatIsNotThere "names tests/unit/, which the tree does not hold" src tests tools
exit $status

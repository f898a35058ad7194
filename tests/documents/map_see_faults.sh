#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# map.sh against small trees of its own: a map that names each folder passes,
# whatever build/ and .git/ hold; a folder the map does not name, and one the
# map names that the tree does not hold, each fail, naming the folder.
# Usage: map_see_faults.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/../support/script.sh"

# case_of NAME WANT FOLDER...: a tree that holds the FOLDERs, and a map that
# names src/, tests/, tests/unit/ and tools/; WANT is what map.sh must say,
# on a run that passes ("passes: ...") or fails.
case_of() {
    local name=$1 want=$2 tree=$work/$1
    shift 2
    mkdir -p "$tree"
    (cd "$tree" && mkdir -p "$@")
    printf '%s\n' '# Contributing' '## Map of the tree' '- `src/`: the program.' '- `tests/`: the suite.' \
        '- `tests/unit/`: its cases.' '- `tools/`: the tools.' '## After the map' '- `doc/`: not a line of it.' \
        >"$tree/CONTRIBUTING.md"
    local code=0 said passes=no
    said=$(bash "$source_dir/tests/documents/map.sh" "$tree" 2>&1) || code=$?
    [ $code != 0 ] || passes=yes
    if [[ $want == "passes: "* ]]; then want=${want#passes: } must=yes; else must=no; fi
    if [ $passes = $must ] && [[ $said == *"$want"* ]]; then
        echo "$name: as it must"
    else
        fail "$name: status $code, said: $said"
    fi
}
case_of EveryFolderNamed 'passes: the map names every folder' src tests/unit tools build/x .git/objects
case_of AFolderNotNamed 'does not name doc/, which the tree holds' src tests/unit tools doc
case_of AFolderWithinToolsNotNamed 'does not name tools/extra/' src tests/unit tools/extra
case_of AFolderNamedThatIsNotThere 'names tests/unit/, which the tree does not hold' src tests tools
exit $status

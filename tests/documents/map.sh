#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# CONTRIBUTING.md's map of the tree names every folder there is, at the top of
# the tree and within tests/ and tools/, and no folder that is not there: a
# folder added or renamed without its line in the map fails here.  A folder
# the map names is the first `folder/` of one of its list items.  The tree is
# read from the files themselves, not from git, so that an unpacked source
# tarball is checked as a clone is; build/ and git's own are not the tree's.
#
# Usage: map.sh SOURCE_DIR
set -euo pipefail
source=$1
contributing=$source/CONTRIBUTING.md

named=$(awk '/^## / { within = $0 == "## Map of the tree" } within && /^- `[^`]*\/`/' "$contributing" |
    sed -E 's/^- `([^`]*)\/`.*/\1/' | sort)
present=$(cd "$source" && find . -mindepth 1 -maxdepth 1 -type d ! -name .git ! -name build -printf '%P\n'
    for folder in tests tools; do find "$folder" -mindepth 1 -maxdepth 1 -type d; done)
present=$(sort <<<"$present")

if [ -z "$named" ]; then
    echo "FAILED: CONTRIBUTING.md has no \"## Map of the tree\" that names a folder"
    exit 1
fi
status=0
while IFS= read -r folder; do
    echo "FAILED: CONTRIBUTING.md's map does not name $folder/, which the tree holds"
    status=1
done < <(comm -13 <(echo "$named") <(echo "$present") | sed '/^$/d')
while IFS= read -r folder; do
    echo "FAILED: CONTRIBUTING.md's map names $folder/, which the tree does not hold"
    status=1
done < <(comm -23 <(echo "$named") <(echo "$present") | sed '/^$/d')
[ "$status" -ne 0 ] || echo "the map names every folder of the tree:" $named
exit $status

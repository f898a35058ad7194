#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# strict_scripts.sh on the tree as a source tarball unpacks it, or where no git
# lists the files: it reads them from the folders themselves, finds scripts
# there, and every one stops at its first failing command, as in the clone.
# Usage: strict_scripts_unpacked.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/../support/script.sh"

mkdir "$work/tree"
find "$source_dir" -mindepth 1 -maxdepth 1 ! -name build ! -name .git -exec cp -R -t "$work/tree" {} +
# A clone copied to a machine without git holds git's folder, and a build
# holds the scripts CMake writes: neither is the tree's, and neither is read.
mkdir -p "$work/tree/.git/hooks" "$work/tree/build/release"
for written in .git/hooks/pre-commit.sample build/release/written.sh; do
    printf '#!/bin/sh\necho not strict\n' >"$work/tree/$written"
done
# Whatever folder holds the scratch one, no git repository is found from it.
GIT_DIR="$work/no-repository" bash "$source_dir/tests/tools/strict_scripts.sh" "$work/tree" ||
    fail "the unpacked tree's scripts were not all found strict"
exit $status

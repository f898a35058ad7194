#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every script of the tree stops at its first failing command, so that a
# step that fails is never taken for one that passed: before any command, a
# bash script sets -euo pipefail and an sh script -eu.  A file sourced by
# others (no #! line) has its caller's settings.  tools/vm-init is the one
# exception: as the virtual machine's first process it must reach its
# power-off whatever fails on the way, and says so.  Without git to list the
# tree's files (a tarball, or a clone on a machine with no git), every file
# is read but git's own folder and the builds', which hold none of the tree's.
# Usage: strict_scripts.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0 checked=0
while IFS= read -r -d '' path; do
    path=${path#./}
    [ -f "$path" ] && [ ! -L "$path" ] || continue
    first=$(head -n 1 "$path")
    case $first in
        '#!'*bash*) want='set -euo pipefail' ;;
        '#!/bin/sh'*) want='set -eu' ;;
        *) continue ;;
    esac
    [ "$path" != tools/vm-init ] || continue
    checked=$((checked + 1))
    # The first line that is neither a comment nor blank.
    command=$(awk '!/^[[:space:]]*(#|$)/ { print; exit }' "$path")
    if [ "$command" != "$want" ]; then
        echo "FAILED: $path runs '$command' before '$want'"
        status=1
    fi
done < <(git ls-files -z 2>/dev/null || find . \( -path ./.git -o -path ./build \) -prune -o -type f -print0)
[ "$checked" -gt 0 ] || { echo "FAILED: no script found"; exit 1; }
[ $status = 0 ] && echo "every script stops at its first failing command"
exit $status

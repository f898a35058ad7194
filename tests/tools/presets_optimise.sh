#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each preset that CONTRIBUTING.md's table calls optimised, or unoptimised
# with full debug information, compiles the program so: read from the
# compile command of src/test.cpp in a scratch configure of the preset.
# Usage: presets_optimise.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1 cmake=$2
. "$(dirname "$0")/../support/script.sh"

table=$(sed -n '/^## Presets/,/^## /p' "$source_dir/CONTRIBUTING.md" | grep '^| `')
[ -n "$table" ] || { echo "FAILED: CONTRIBUTING.md has no table of presets"; exit 1; }
checked=0
while IFS='|' read -r _ name said _; do
    name=$(tr -d ' `' <<<"$name")
    case $said in
        *"no optimisation, full debug information"*) want=unoptimised ;;
        *optimised*) want=optimised ;;
        *) continue ;;
    esac
    "$cmake" -S "$source_dir" --preset "$name" -B "$work/$name" >"$work/$name.log" 2>&1 ||
        { fail "$name: does not configure: $(tail -n 3 "$work/$name.log")"; continue; }
    # CMake writes each entry's command on a line before its file's.
    command=$(awk '/^ *"command": / { command = $0 } /^ *"file": ".*\/src\/test\.cpp"/ { print command; exit }' \
        "$work/$name/compile_commands.json")
    optimised=no debug=no
    [[ " $command " =~ \ -O([1-3s]|fast)\  ]] && optimised=yes
    [[ " $command " == *" -g "* ]] && debug=yes
    if [ $want = optimised ] && [ $optimised = yes ]; then
        echo "$name: optimised, as CONTRIBUTING.md says"
    elif [ $want = unoptimised ] && [ $optimised = no ] && [ $debug = yes ]; then
        echo "$name: no optimisation, full debug information, as CONTRIBUTING.md says"
    else
        fail "$name: CONTRIBUTING.md says '$(xargs <<<"$said")'; src/test.cpp is compiled: $command"
    fi
    checked=$((checked + 1))
done <<<"$table"
[ $checked -ge 2 ] || fail "CONTRIBUTING.md's table calls no preset optimised or unoptimised"
exit $status

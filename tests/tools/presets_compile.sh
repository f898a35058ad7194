#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Each preset that CONTRIBUTING.md's table calls optimised, or unoptimised
# with full debug information, compiles the program so, and against musl's
# headers alone where the table says "against musl", against none of musl's
# elsewhere, and with the sanitizers it names where it names them, with none
# elsewhere: read from the compile command of src/test.cpp in a scratch
# configure of the preset.
# Usage: presets_compile.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1 cmake=$2
. "$(dirname "$0")/../support/script.sh"

table=$(sed -n '/^## Presets/,/^## /p' "$source_dir/CONTRIBUTING.md" | grep '^| `')
[ -n "$table" ] || { echo "FAILED: CONTRIBUTING.md has no table of presets"; exit 1; }
checked=0 musl_rows=0 sanitized_rows=0
# Only musl's C headers: the system's dropped, and musl's (multiarch name) given.
musl_headers=' -nostdinc .* -isystem [^ ]*-linux-musl '
while IFS='|' read -r _ name said _; do
    name=$(tr -d ' `' <<<"$name")
    case $said in
        *"no optimisation, full debug information"*) want=unoptimised ;;
        *optimised*) want=optimised ;;
        *) want= ;;
    esac
    [[ -n $want || $said == *"against musl"* || $said == *Sanitizer* ]] || continue
    "$cmake" -S "$source_dir" --preset "$name" -B "$work/$name" >"$work/$name.log" 2>&1 ||
        { fail "$name: does not configure: $(tail -n 3 "$work/$name.log")"; continue; }
    # CMake writes each entry's command on a line before its file's.
    command=$(awk '/^ *"command": / { command = $0 } /^ *"file": ".*\/src\/test\.cpp"/ { print command; exit }' \
        "$work/$name/compile_commands.json")
    optimised=no debug=no musl=no
    [[ " $command " =~ \ -O([1-3s]|fast)\  ]] && optimised=yes
    [[ " $command " == *" -g "* ]] && debug=yes
    [[ " $command " =~ $musl_headers ]] && musl=yes
    if [ -z "$want" ]; then
        :
    elif [ $want = optimised ] && [ $optimised = yes ]; then
        echo "$name: optimised, as CONTRIBUTING.md says"
    elif [ $want = unoptimised ] && [ $optimised = no ] && [ $debug = yes ]; then
        echo "$name: no optimisation, full debug information, as CONTRIBUTING.md says"
    else
        fail "$name: CONTRIBUTING.md says '$(xargs <<<"$said")'; src/test.cpp is compiled: $command"
    fi
    [ -z "$want" ] || checked=$((checked + 1))
    if [[ $said == *"against musl"* ]]; then
        musl_rows=$((musl_rows + 1))
        [ $musl = yes ] && echo "$name: against musl's headers, as CONTRIBUTING.md says" ||
            fail "$name: CONTRIBUTING.md says it is built against musl; src/test.cpp is compiled: $command"
    elif [ $musl = yes ]; then
        fail "$name: compiled against musl, which CONTRIBUTING.md does not say: $command"
    fi
    # The sanitizers it names, and the frame pointers it keeps; none elsewhere.
    sanitizers=$(grep -oE -- '-fsanitize=[a-z,]+' <<<"$command" | tr ',=' '\n\n' | grep -xE 'address|undefined' |
        sort | xargs || true)
    if [[ $said == *"AddressSanitizer and UndefinedBehaviorSanitizer, frame pointers kept"* ]]; then
        sanitized_rows=$((sanitized_rows + 1))
        [ "$sanitizers" = "address undefined" ] && [[ " $command " == *" -fno-omit-frame-pointer "* ]] &&
            echo "$name: with AddressSanitizer and UndefinedBehaviorSanitizer, frame pointers kept, as CONTRIBUTING.md says" ||
            fail "$name: CONTRIBUTING.md names its sanitizers; src/test.cpp is compiled: $command"
    elif [[ $command == *-fsanitize* ]]; then
        fail "$name: compiled with a sanitizer, which CONTRIBUTING.md does not say: $command"
    fi
done <<<"$table"
[ $sanitized_rows = 1 ] || fail "CONTRIBUTING.md's table calls $sanitized_rows presets, not one, sanitized"
[ $musl_rows = 1 ] || fail "CONTRIBUTING.md's table calls $musl_rows presets, not one, built against musl"
[ $checked -ge 2 ] || fail "CONTRIBUTING.md's table calls no preset optimised or unoptimised"
exit $status

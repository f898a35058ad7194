#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the test scripts share (script.sh) keeps its word, since every script
# test's verdict rests on it: $work is a writable folder of the script's own,
# gone when the script ends, however it ends; fail says "FAILED: " and its
# words, goes on, and makes the script end with 1, though it then ends with 0
# or skips (77); a script that fails nothing ends with 0; and the jobs it
# leaves running end with it.
# Usage: script_test.sh
set -euo pipefail
support=$(cd "$(dirname "$0")" && pwd)/script.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
verdict=0
wrong() {
    echo "FAILED: $*"
    verdict=1
}

# NAME|BODY|status|output
while IFS='|' read -r name body want said; do
    bash -c ". '$support'; echo \"\$work\" >'$scratch/$name.work'
        [ -d \"\$work\" ] && [ -w \"\$work\" ] || exit 9
        $body
        exit \$status" >"$scratch/$name.out" 2>&1 && code=0 || code=$?
    [ "$code" = "$want" ] || wrong "$name: the script ended with status $code, not $want"
    [ "$(cat "$scratch/$name.out")" = "$(printf '%b' "$said")" ] ||
        wrong "$name: it said '$(cat "$scratch/$name.out")', not '$(printf '%b' "$said")'"
    [ -s "$scratch/$name.work" ] && [ ! -e "$(cat "$scratch/$name.work")" ] || wrong "$name: its \$work is left"
done <<'CASES'
FailsNothing|true|0|
FailsTwiceAndGoesOn|fail first; fail second; echo after|1|FAILED: first\nFAILED: second\nafter
FailsAndThenEndsWithZero|fail first; exit 0|1|FAILED: first
SkipsAfterAFailure|fail first; exit 77|1|FAILED: first
CASES
# A job it leaves running ends with it, and is waited for, whether the script
# ends or is ended by SIGTERM, SIGINT or SIGHUP, which end it with status 1.
# The job, once it has said it is ready, takes a second to end and then says
# so: a script that did not wait for it would be gone before it has said so.
while IFS='|' read -r ending want; do
    rm -f "$scratch/ready" "$scratch/ended"
    bash -c ". '$support'
        (trap 'kill \$sleeping; sleep 1; echo >\"$scratch/ended\"; exit 0' TERM; sleep 300 & sleeping=\$!
            : >'$scratch/ready'; wait) &
        echo \$! >'$scratch/left'
        for _ in \$(seq 500); do [ ! -e '$scratch/ready' ] || break; sleep 0.01; done
        $ending; sleep 300" >/dev/null 2>&1 && code=0 || code=$?
    [ "$code" = "$want" ] || wrong "after '$ending', the script ended with status $code, not $want"
    [ -e "$scratch/ended" ] || wrong "after '$ending', a job it left was not ended and waited for"
    left=$(cat "$scratch/left")
    if kill -0 "$left" 2>/dev/null; then
        wrong "after '$ending', a job it left, pid $left, still runs"
        kill "$left"
    fi
done <<'ENDINGS'
exit 0|0
kill -TERM $$|1
kill -INT $$|1
kill -HUP $$|1
ENDINGS
[ $verdict = 0 ] && echo "script.sh fails what a script fails, and cleans up after it"
exit $verdict

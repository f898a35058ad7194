#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's figures for the experiments whose counts vary are those of the
# record that tools/measure made, doc/measured.md: each batch's count and
# load there, summed up in the README's own words.  Each sentence that the
# record gives is built here from its rows and must stand in the README as
# it is (its lines joined); and each count that the README shows one of
# those experiments print is one that the record's batches span.
# Usage: measured.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
record=$source_dir/doc/measured.md
readme=$(tr -s '\n' ' ' <"$source_dir/README.md")

# rows TITLE: the rows of the table under "## TITLE", a line each, the
# columns separated by spaces.
rows() {
    awk -v title="## $1" '
        /^## / { within = ($0 == title); next }
        within && /^\| [0-9]/ { gsub(/^\| | \|$/, ""); gsub(/ \| /, " "); print }' "$record"
}
# loads ROWS: the loads of the first column, as the README words them.
loads() {
    awk '{ x = int($1 + 0.5); if (NR == 1 || x < lo) lo = x; if (NR == 1 || x > hi) hi = x }
        END { if (lo == hi) print "at a load of about " lo; else print "at loads of " lo " to " hi }' <<<"$1"
}
# range ROWS COLUMN: "LOW to HIGH" of a column, or the one figure where they are the same.
range() {
    awk -v c="$2" '{ if (NR == 1 || $c < lo) lo = $c; if (NR == 1 || $c > hi) hi = $c }
        END { print (lo == hi) ? lo : lo " to " hi }' <<<"$1"
}

# shown COMMAND LINES: the sum of the counts that the README shows COMMAND
# print, each the last figure of an output line that matches LINES.
shown() {
    awk -v command="$ $1" -v lines="$2" '$0 == command { within = 1; next }
        within && (/^\$ / || /^```/) { exit }
        within && $0 ~ lines { sum += $NF; found = 1 }
        END { if (found) print sum }' "$source_dir/README.md"
}

status=0
# shows COMMAND ROWS COLUMN [LINES]: the count the README shows COMMAND print
# is one that the record's batches span, so that no example contradicts the
# figures.
shows() {
    local figure
    figure=$(shown "$1" "${4:-.}")
    if [ -z "$figure" ]; then
        echo "FAILED: README.md does not show what \$ $1 printed"
        status=1
    elif awk -v x="$figure" -v c="$3" 'NR == 1 || $c < lo { lo = $c } NR == 1 || $c > hi { hi = $c }
            END { exit !(x >= lo && x <= hi) }' <<<"$2"; then
        echo "shown as the record spans it: $figure, from \$ $1"
    else
        echo "FAILED: README.md shows $figure from \$ $1, which the record's batches ($(range "$2" "$3")) do not span"
        status=1
    fi
}
says() {  # says SENTENCE: the README holds it, or the test fails naming it
    if [[ $readme == *"$1"* ]]; then
        echo "as the record has it: $1"
    else
        echo "FAILED: README.md does not say, as doc/measured.md has it: $1"
        status=1
    fi
}
for title in 'On a terminal' 'Line buffered in a pipe' 'A buffer of 1024 bytes' 'The prompt' \
    'One CPU against two'; do
    [ -n "$(rows "$title")" ] || { echo "FAILED: doc/measured.md has no rows under '## $title'"; status=1; }
done
[ $status = 0 ] || exit $status

cpus_here=$(grep -oE 'with [0-9]+ CPUs' "$record" | head -n 1 | grep -oE '[0-9]+' || true)
[ -n "$cpus_here" ] || { echo "FAILED: doc/measured.md does not say how many CPUs its machine had"; status=1; }
says "Figures here come from a PC with $cpus_here *CPUs*"
terminal=$(rows 'On a terminal')
says "Here, in $(wc -l <<<"$terminal") batches $(loads "$terminal"), $(range "$terminal" 2) runs of 50 mixed"
pipe=$(rows 'Line buffered in a pipe')
says "here, in $(wc -l <<<"$pipe") batches $(loads "$pipe"), $(range "$pipe" 2) of 50 mixed"
cut=$(rows 'A buffer of 1024 bytes')
says "here, in $(wc -l <<<"$cut") batches of 100 $(loads "$cut"), \`grep\` counted $(range "$cut" 2) pieces"
prompt=$(rows 'The prompt')
says "Here, in $(wc -l <<<"$prompt") runs $(loads "$prompt"), $(awk '$2 == 0' <<<"$prompt" | wc -l) gave 0,\
 $(awk '$2 == 51' <<<"$prompt" | wc -l) gave 51 (the prompt before every one of them),\
 $(awk '$2 != 0 && $2 != 51' <<<"$prompt" | wc -l) between"
cpus=$(rows 'One CPU against two')
says "Here one CPU gave more mixed runs than two in $(awk '$2 > $3' <<<"$cpus" | wc -l) batches of\
 $(wc -l <<<"$cpus"), $(loads "$cpus"): one CPU $(range "$cpus" 2) of 50, two $(range "$cpus" 3); count your own"
shows "build/release/split-picture --count terminal --runs 50" "$terminal" 2 "^mixed"
shows "grep -vc '^pid [0-9]*: [^:]*\$' runs.txt" "$cut" 2
shows "sed -n '/^P/,\$p' run.txt | grep -c ': child'" "$prompt" 2
shows "taskset -c 0 build/release/split-picture --count terminal --runs 50 | grep mixed" "$cpus" 2
exit $status

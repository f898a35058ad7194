#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/measure, run whole against the built binaries on two CPUs, the
# fewest it takes: a record of the README's varying experiments with every
# batch it promises, each count one that its command can give, each load a
# load average, the machine's CPUs as nproc gives them, each batch as many
# runs as its table says and on the CPUs it says, all in the form of the
# committed doc/measured.md, and no scratch file left; and its wrong uses
# refused, one CPU among them.  The measuring is CONTRIBUTING.md's block for
# it, as written, from the top of a tree of the test's own.  Skipped (77) on
# one CPU.
# Usage: measure.sh SOURCE_DIR FORK_DEMO SPLIT_PICTURE
set -euo pipefail
source_dir=$1 fork_demo=$2 split_picture=$3
(($(nproc) >= 2)) || { echo "one CPU: tools/measure needs two"; exit 77; }

. "$(dirname "$0")/../support/script.sh"
. "$(dirname "$0")/../support/blocks.sh"
(cd "$work" && bash "$source_dir/tools/measure" >/dev/null 2>"$work/err") && code=0 || code=$?
[ $code = 1 ] && grep -qF "no build/release/fork-demo" "$work/err" || fail "without a build: status $code, said $(cat "$work/err")"
bash "$source_dir/tools/measure" extra >/dev/null 2>"$work/err" && code=0 || code=$?
[ $code = 2 ] && grep -qF "usage: tools/measure" "$work/err" || fail "with an argument: status $code, said $(cat "$work/err")"

mkdir -p "$work/build/release"
# fork-demo as the record's commands start it, each start noted with the
# buffer that stdbuf set, so that a batch runs it as many times as it says.
# Under a buffer of 1024 bytes it writes a whole line, then a line cut in two
# (ids of every digit from 0 to 9), so that each batch of 100 runs counts 100
# pieces that are not whole lines.
cat >"$work/build/release/fork-demo" <<EOF
#!/bin/sh
echo "\${_STDBUF_O-}" >>"$work/starts"
[ "\${_STDBUF_O-}" != 1024 ] || { printf 'pid 9080: a line\\npid 9081: a li\\nne cut\\n'; exit 0; }
exec "$fork_demo" "\$@"
EOF
chmod +x "$work/build/release/fork-demo"
# split-picture as the record's commands start it, each start noted with
# the CPUs it may run on and what it was asked, so that each batch runs on
# the CPUs it says and counts the runs it says; and each of its counts told
# as a power of two by its place (1, 2, 4 and 8), so that the record's sum of
# the two kinds that mixed, 12, is theirs alone.
cat >"$work/build/release/split-picture" <<EOF
#!/bin/sh
echo "\$(sed -n 's/^Cpus_allowed_list:\t//p' /proc/self/status) \$*" >>"$work/cpus"
"$split_picture" "\$@" | awk -F': ' -v OFS=': ' 'NR > 1 { \$2 = 2 ^ (NR - 2) } 1'
EOF
chmod +x "$work/build/release/split-picture"
(cd "$work" && exec taskset -c 0 bash "$source_dir/tools/measure" >/dev/null 2>"$work/err") && code=0 || code=$?
[ $code = 1 ] && grep -qF "one CPU against two needs two CPUs" "$work/err" ||
    fail "on one CPU: status $code, said $(cat "$work/err")"
# A hang shows as a record that stops growing: each batch adds its row within
# seconds, and within a few times that on a loaded machine, so the measuring
# is ended once a minute passes without a new row, while a slow machine's
# batches, however many minutes they take together, all run.  timeout's group
# holds every process the measuring starts, and the signal ends them all.
quiet_limit=$((600 * ${FORK_DEMO_TIMEOUT_SCALE:-1}))  # tenths of a second
measuring_block=$(whole_tree_block "$source_dir/CONTRIBUTING.md" 'To measure again')
mkdir "$work/doc" "$work/tools"
cp -p "$source_dir/tools/measure" "$work/tools/"
: >"$work/doc/measured.md"
# On two CPUs, the fewest it measures on, with a folder of the test's own
# for its scratch files, which it must leave as it found it.
mkdir "$work/tmp"
(cd "$work" && TMPDIR=$work/tmp exec timeout -k 1 3600 taskset -c 0,1 bash -c "$measuring_block" 2>"$work/err") &
measuring=$!
rows=-1 quiet=0
while kill -0 "$measuring" 2>/dev/null; do
    now=$(wc -l <"$work/doc/measured.md")
    if [ "$now" != "$rows" ]; then rows=$now quiet=0; else quiet=$((quiet + 1)); fi
    if [ "$quiet" -ge "$quiet_limit" ]; then
        fail "it wrote no row for $((quiet_limit / 10)) s, after $rows lines"
        kill "$measuring" 2>/dev/null || true
        break
    fi
    sleep 0.1
done
wait "$measuring" || [ "$quiet" -ge "$quiet_limit" ] || fail "it failed: $(cat "$work/err")"
[ ! -s "$work/err" ] || fail "it said on stderr: $(cat "$work/err")"
[ -z "$(ls -A "$work" | grep -vx 'build\|cpus\|doc\|err\|starts\|tmp\|tools')" ] || fail "it left files: $(ls -A "$work")"
[ "$(ls -A "$work/doc")" = measured.md ] || fail "it left in doc/: $(ls -A "$work/doc")"
[ -z "$(ls -A "$work/tmp")" ] || fail "it left scratch files: $(ls -A "$work/tmp")"
# Its 12 batches of 50 runs on a terminal and 9 in a line buffered pipe, on
# every CPU it may use, the two it was given, then 12 on CPU 0 against 12 on
# CPUs 0 and 1, in turn.
{
    for _ in $(seq 12); do echo "0-1 --count terminal --runs 50"; done
    for _ in $(seq 9); do echo "0-1 --count pipe-stdbuf-oL --runs 50"; done
    for _ in $(seq 12); do printf '0 --count terminal --runs 50\n0-1 --count terminal --runs 50\n'; done
} >"$work/cpus.want"
diff "$work/cpus.want" "$work/cpus" >"$work/cpus.diff" ||
    fail "its batches ran split-picture on other CPUs or with other options than they say: $(cat "$work/cpus.diff")"
runs=$(grep -cx 1024 "$work/starts" || true)
[ "$runs" = $((12 * 100)) ] || fail "the batches of the 1024-byte buffer ran fork-demo $runs times, not 12 of 100"
machine="Made by \`tools/measure\` on $(. /etc/os-release && echo "$PRETTY_NAME"), $(dpkg --print-architecture), with 2 CPUs, on"
grep -qxF "$machine" "$work/doc/measured.md" || fail "the record does not name this machine as: $machine"
[ "$(head -n 1 "$work/doc/measured.md")" = "<!-- SPDX-License-Identifier: MIT -->" ] || fail "the record has no licence line first"
# Its form is the committed record's, which it made: the same words and
# tables, all but the batches' rows and where and when it ran.
form() {
    grep -v '^| [0-9]' "$1" |
        sed -E 's/^(Made by `tools\/measure` on ).*(, with )[0-9]+( CPUs, on)$/\1SYSTEM\2N\3/; s/^[0-9]{4}-[0-9]{2}-[0-9]{2}\./DATE./'
}
diff <(form "$source_dir/doc/measured.md") <(form "$work/doc/measured.md") >"$work/form.diff" ||
    fail "the record is not in the form of doc/measured.md: $(cat "$work/form.diff")"

# title|rows|highest count|count: each table, its rows, and the count of a
# table of the runs that mixed, as told above, or else the most its command
# can count: for the prompt, the child's lines that a whole run has, but its
# first.
prompt_most=$("$fork_demo" | grep -c ': child')
checked=
while IFS='|' read -r title want most each; do
    checked+="## $title"$'\n'
    rows=$(awk -v title="## $title" '/^## / { within = ($0 == title); next } within && /^\| [0-9]/' "$work/doc/measured.md")
    [ "$(grep -c . <<<"$rows")" = "$want" ] || fail "'$title': $(grep -c . <<<"$rows") rows, not $want"
    while IFS= read -r row; do
        [[ $row =~ ^\|\ [0-9]+\.[0-9]{2}(\ \|\ [0-9]+)+\ \|$ ]] || { fail "'$title': a row reads '$row'"; continue; }
        for count in $(cut -d'|' -f3- <<<"$row" | tr -d '|'); do
            if [ -n "$each" ]; then
                [ "$count" = "$each" ] || fail "'$title': a count of $count, not $each: '$row'"
            else
                ((count <= most)) || fail "'$title': a count of $count, above $most: '$row'"
            fi
        done
    done <<<"$rows"
done <<EOF2
On a terminal|12||12
Line buffered in a pipe|9||12
A buffer of 1024 bytes|12||100
The prompt|40|$prompt_most|
One CPU against two|12||12
EOF2
# Every table the record holds is one checked above, in its order.
[ "$(grep '^## ' "$work/doc/measured.md")"$'\n' = "$checked" ] ||
    fail "the record's tables are not the ones checked: $(grep '^## ' "$work/doc/measured.md")"
[ $status = 0 ] && echo "tools/measure records every batch the README's figures need"
exit $status

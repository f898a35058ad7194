#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every command that README.md, doc/advanced.md and the manual page show
# a learner, as written, and checks what each printed against what they say it
# prints.
#
# README.md: every console and sh block outside "Build and run"; doc/advanced.md
# and CONTRIBUTING.md: every one.  A "$ " line is a command, the lines after it what it printed.  In
# a "console" block that is the output on every machine, and must come
# exactly, process ids and addresses aside.  In a "console varies" block the
# figures depend on the machine: each line must be of a kind the document
# shows, and counts must add up to the runs the command makes; a command shown
# without output must print nothing.  A "console as-root" block is a console
# block that root runs as itself, run only when we are root.  An "sh" block's
# lines must each succeed and print or make something.  An "sh whole-tree"
# block, in CONTRIBUTING.md alone, is not run here: it works on the whole
# source tree and its build (the linters, the packages, the mutation pass), which a block's
# folder does not hold.  The tests of what each does run it as written (the
# package tests, the measure test, the golden pictures' test, the mutation
# pass's own test), or hold it to what CI runs (the linters').  The manual page's
# EXAMPLES are run as console blocks, with fork-demo on PATH.  No line of a
# block in README.md, doc/advanced.md or CONTRIBUTING.md is longer than a
# column of a code-hosting page shows.  ("Build and run" is CI's to run, on
# the machine itself: .ci/run reads its blocks.)
#
# Each block runs as a learner would run it: in an interactive bash on a
# terminal of its own (script), as an ordinary user (nobody, when we are
# root), in a folder of its own laid out like the top of the tree after the
# build; a "console as-root" block, in a folder of root's that no one else
# may enter, as root's home is, so that what it has another user run must not
# reach into the tree.  No command may be refused for its user's rights.  Each
# runs in a PID namespace of its own, so that when it ends, or is killed at
# its deadline, every process it started ends with it.  The blocks
# run side by side.  Whatever a block leaves in its folder must be ignored by
# .gitignore.  Every split-picture option that the README names must be one
# that split-picture accepts, and every use of tools/need one that it knows.
#
# Lesson 3's part on musl runs build/musl/fork-demo: this script builds it
# from the same source as the musl preset does, so that it is the program the
# README's build gives a learner, whatever this build's own C library is.
#
# Usage: readme.sh README MANPAGE GROFF FORK_DEMO SPLIT_PICTURE SOURCE_DIR CMAKE CXX
set -euo pipefail
readme=$1 page=$2 groff=$3 binary=$4 picture=$5 source=$6 cmake=$7 cxx=$8
advanced=$source/doc/advanced.md contributing=$source/CONTRIBUTING.md
documents=("$readme" "$advanced" "$contributing")
# The widest line that a README column at 880 px shows whole.
widest=90
# Seconds a block may go on without printing or writing anything: each of
# its commands prints or writes as it goes (split-picture its progress on
# the terminal), the longest pause a fork that bash retries after 8 s, so a
# block that stops changing has hung, however slowly a loaded machine of two
# CPUs runs the others, pictures of 800 runs among them.  And seconds for a
# whole block, below CTest's time-out.  An emulated machine is far slower:
# the build's time-out factor stretches both as it stretches CTest's.
scale=${FORK_DEMO_TIMEOUT_SCALE:-1}  # as the suite gives it; 1 where it is run by hand
quiet_limit=$((45 * scale))
deadline=$((240 * scale))
# Bytes by which a block's commands may grow its folder, printing or
# writing, far above the most that any does (a picture's build, 5 MB): a
# program that prints or writes without end is ended at once, not at the
# deadline, and so are the blocks still running, which run it too.
growth_limit=$((16 * 1024 * 1024))

# A sanitized build: LeakSanitizer cannot work under strace or without
# process creation, and stdbuf preloads its library ahead of the sanitizers'.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0"

# However this script ends, the blocks still running end with it (script.sh):
# timeout passes the signal on to the block's namespace, which takes all it holds.
. "$(dirname "$0")/../support/script.sh"
chmod 755 "$work"

# --- The blocks, one folder each: cmd.K, expected.K, and where it came from.
blocks=0
block= commands=0
new_block() {  # new_block KIND WHERE
    blocks=$((blocks + 1))
    block=$work/block$blocks
    commands=0
    mkdir "$block"
    echo "$1" >"$block/kind"
    echo "$2" >"$block/where"
}
add_command() {
    commands=$((commands + 1))
    printf '%s\n' "$1" >"$block/cmd.$commands"
    : >"$block/expected.$commands"
}
add_output() {
    if [ "$commands" -eq 0 ]; then
        fail "$(cat "$block/where"): output before any command: $1"
        return
    fi
    printf '%s\n' "$1" >>"$block/expected.$commands"
}

parse_blocks() {  # parse_blocks FILE NAME SKIPPED-SECTION: a block folder for each block of commands
    local section= in_block=false kind= number=0 line
    while IFS= read -r line; do
        number=$((number + 1))
        if ! $in_block; then
            if [[ $line == '## '* ]]; then
                section=${line#'## '}
            elif [[ $line == '```'* ]]; then
                in_block=true
                case ${line#'```'} in
                    console) kind=exact ;;
                    'console varies') kind=varies ;;
                    'console as-root') kind=as-root ;;
                    sh | bash | shell) kind=sh ;;
                    'sh whole-tree')
                        kind=
                        [ "$2" = CONTRIBUTING.md ] || fail "$2 line $number: an sh whole-tree block, which is not run"
                        ;;
                    *) kind= ;;
                esac
                [ "$section" != "$3" ] || kind=
                [ -z "$kind" ] || new_block "$kind" "$2 line $number ($section)"
            fi
            continue
        fi
        if [ "$line" = '```' ]; then
            in_block=false
            continue
        fi
        case $kind in
            '') ;;
            sh) [ -z "$line" ] || [[ $line == '#'* ]] || add_command "$line" ;;
            *) if [[ $line == '$ '* ]]; then add_command "${line#'$ '}"; else add_output "$line"; fi ;;
        esac
    done <"$1"
}
parse_blocks "$readme" README.md "Build and run"
parse_blocks "$advanced" doc/advanced.md ""
parse_blocks "$contributing" CONTRIBUTING.md ""
readme_blocks=$blocks

# The manual page's examples, as it renders in plain text: a "$ " line, then
# its output indented as far, up to a blank line.
rendered=$("$groff" -man -Tascii -P-cbou "$page")
in_examples=false indent=
while IFS= read -r line; do
    if [[ $line =~ ^[A-Z] ]]; then
        in_examples=false
        [ "$line" != EXAMPLES ] || in_examples=true
        indent=
        continue
    fi
    $in_examples || continue
    if [[ $line =~ ^(\ +)\$\ (.*)$ ]]; then
        if [ -z "$indent" ]; then
            new_block exact "the manual page's EXAMPLES"
        fi
        indent=${BASH_REMATCH[1]}
        add_command "${BASH_REMATCH[2]}"
    elif [ -n "$indent" ] && [ -n "$line" ]; then
        add_output "${line#"$indent"}"
    else
        indent=
    fi
done <<<"$rendered"

# An example left without its command would otherwise go unseen.
empty_examples=$(awk '/^\.SH/ { within = $2 == "EXAMPLES" } within && /^\.EX/ { n++; shown = 0 }
    within && /^\$ / { shown = 1 } within && /^\.EE/ && !shown { print n }' "$page")
for example in $empty_examples; do
    fail "the manual page's EXAMPLES: example $example shows no command"
done

if [ "$readme_blocks" -eq 0 ]; then
    fail "README.md, doc/advanced.md and CONTRIBUTING.md show no block of commands outside Build and run"
fi

# A line longer than a column shows is cut off where a learner reads it.
for document in "${documents[@]}"; do
    awk -v widest="$widest" -v name="${document#"$source"/}" '
        /^```/ { code = !code; next }
        code && length($0) > widest {
            printf "%s line %d: %d characters, more than %d: %s\n", name, NR, length($0), widest, $0
        }' "$document"
done >"$work/too-wide"
while IFS= read -r line; do
    fail "$line"
done <"$work/too-wide"
if [ "$blocks" -eq "$readme_blocks" ]; then
    fail "the manual page's EXAMPLES show no command with its output"
fi

# --- Each block's folder: the top of a built tree, as far as its commands use it.
musl_binary=$work/musl/fork-demo
if ! { "$cmake" -S "$source" -B "$work/musl" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$cxx" \
    -DFORK_DEMO_C_LIBRARY=musl -DFORK_DEMO_BUILD_TESTS=OFF && "$cmake" --build "$work/musl" --target fork-demo; } \
    >"$work/musl.log" 2>&1; then
    fail "the musl build of fork-demo, which lesson 3 runs:"
    tail -n 20 "$work/musl.log"
    exit 1
fi
if [ "$(id -u)" -eq 0 ]; then
    as_learner=(unshare --pid --fork --kill-child setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)"
        --clear-groups)
else
    as_learner=(unshare --user --pid --fork --kill-child)
fi
for ((b = 1; b <= blocks; b++)); do
    block=$work/block$b
    mkdir -p "$block/tree/build/release" "$block/tree/build/musl" "$block/tree/tools" "$block/bin"
    # Copies, not links: the learner's user may not reach into our build tree.
    cp "$binary" "$block/tree/build/release/fork-demo"
    cp "$musl_binary" "$block/tree/build/musl/fork-demo"
    cp "$picture" "$block/tree/build/release/split-picture"
    cp "$source/tools/need" "$source/tools/debian-packages" "$block/tree/tools/"
    cp "$binary" "$block/bin/fork-demo"
    # The picture's and musl's builds are done already; any other cmake command is not one the README may show.
    cat >"$block/bin/cmake" <<'EOF'
#!/bin/sh
case "$*" in "--build --preset picture" | "--workflow --preset musl") exit 0 ;; esac
echo "cmake stand-in: the README's tests provide only 'cmake --build --preset picture'" \
    "and 'cmake --workflow --preset musl', not 'cmake $*'" >&2
exit 1
EOF
    chmod 755 "$block/bin/cmake"
    (cd "$block/tree" && find . -mindepth 1 | sort) >"$block/before"
    if [ "$(id -u)" -eq 0 ]; then
        if [ "$(<"$block/kind")" = as-root ]; then chmod 700 "$block"; else chown -R nobody "$block"; fi
        # The check itself: were root's folder open to others, a command that
        # has nobody run something from the tree would pass here and fail in
        # root's home.
        if [ "$(<"$block/kind")" = as-root ] &&
            setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups test -e "$block/tree"; then
            fail "$(<"$block/where"): nobody may reach into the folder of a block that root runs"
        fi
    fi
done

run_block() {  # run_block FOLDER: each command in turn, in an interactive bash on a terminal
    local block=$1 k n
    # A fresh PID namespace numbers its processes from 1.  Ids of one digit
    # make the lines, and so the C library's writes, shorter than on any real
    # machine: a hundred processes first give the blocks ids of three.
    for ((n = 0; n < 100; n++)); do /bin/true; done
    for ((k = 1; ; k++)); do
        [ -e "$block/cmd.$k" ] || break
        (cd "$block/tree" && CMD=$(<"$block/cmd.$k") SHELL=/bin/bash HOME=$block \
            FORK_DEMO_UNDER_TEST=$block/tree/build/release/fork-demo PATH=$block/bin:$PATH \
            script -qec 'exec bash --norc -ic "$CMD"' /dev/null </dev/null >"$block/actual.$k" 2>&1) &&
            echo 0 >"$block/status.$k" || echo $? >"$block/status.$k"
    done
}
export -f run_block
as_root=(unshare --pid --fork --kill-child)
running=()  # of each block still running, its timeout's process
# What changes as a block prints or writes: its files, their sizes and times.
files_of() { find "$1" -printf '%p %s %T@\n' 2>/dev/null || true; }
size_of() { awk '{ s += $(NF - 1) } END { print s + 0 }' <<<"$1"; }
first_size=()  # of each block, before it ran
for ((b = 1; b <= blocks; b++)); do
    first_size[b]=$(size_of "$(files_of "$work/block$b")")
    runner=("${as_learner[@]}")
    if [ "$(<"$work/block$b/kind")" = as-root ]; then
        # Root's own commands: as anyone else they would show another run.
        [ "$(id -u)" -eq 0 ] || continue
        runner=("${as_root[@]}")
    fi
    # timeout signals its own process group, which holds the namespace's first
    # process; when that ends, the kernel ends every process in the namespace.
    timeout -k 2 "$deadline" "${runner[@]}" bash -c 'run_block "$1"' run_block "$work/block$b" \
        >"$work/block$b/runner" 2>&1 &
    running[b]=$!
done
last_change=() quiet=()
while [ ${#running[@]} -gt 0 ]; do
    for b in "${!running[@]}"; do
        if ! kill -0 "${running[b]-}" 2>/dev/null; then
            unset 'running[b]'
            continue
        fi
        files=$(files_of "$work/block$b")
        now=$(cksum <<<"$files") size=$(size_of "$files")
        if [ "$now" != "${last_change[b]-}" ]; then last_change[b]=$now quiet[b]=0; else quiet[b]=$((quiet[b] + 1)); fi
        if [ $((size - first_size[b])) -gt "$growth_limit" ]; then
            : >"$work/block$b/flooded"
            # What prints without end is most likely the program under test,
            # which the blocks still running would run to their deadlines.
            for c in "${!running[@]}"; do
                [ "$c" != "$b" ] || continue
                : >"$work/block$c/cut_short"
                kill "${running[c]}" 2>/dev/null || true
                unset 'running[c]'
            done
        elif [ "${quiet[b]}" -ge "$quiet_limit" ]; then
            : >"$work/block$b/stalled"
        else
            continue
        fi
        kill "${running[b]}" 2>/dev/null || true
        unset 'running[b]'
    done
    sleep 1
done
runner_failed=false
for _ in $(jobs -p); do
    wait -n || runner_failed=true
done

# --- What each printed, against what it is said to print.
# A carriage return takes the terminal back to the start of the line, and
# what follows is written over what was there, as a progress line is.
normalize() {
    awk '{ n = split($0, parts, "\r"); line = ""
           for (i = 1; i <= n; i++) line = parts[i] substr(line, length(parts[i]) + 1)
           sub(/ +$/, "", line); print line }' | sed -E 's/pid [0-9]+/pid N/g; s/fork returned [1-9][0-9]*/fork returned N/g;
        s/0x[0-9a-f]+/0xN/g; s/\) = [1-9][0-9]*$/) = N/'
}
# uniq -c counts the lines it is given, which are as many in every run: the
# counts shown, whole (no head), add up to what a real run's do.
uniq_counts() {  # uniq_counts COMMAND FILE: whether FILE is the whole of uniq -c's counts
    [[ $1 == *'uniq -c'* && $1 != *'| head'* ]] && [ -s "$2" ] && ! grep -qvE '^ *[0-9]+ ' "$2"
}
count_sum() { awk '{ s += $1 } END { print s + 0 }' "$1"; }
shape() { sed -E 's/[0-9]+/N/g; s/[[:alpha:]]+/W/g; s/[[:space:]]+/ /g; s/^ //; s/ $//'; }
words() { grep -oE '[[:alpha:]]+' | sort -u; }

# The counts at the head of each line add up to the runs of `seq N`, or to no
# more when only the first lines are kept.  split-picture's counts, a
# "KIND: N runs" line and then a "WAY: N" line for each way a run came, add up
# to its --runs N, which the first line gives, or to no more when grep keeps
# some of them.
counts_add_up() {  # counts_add_up COMMAND FILE
    local runs sum
    [ -s "$2" ] || return 0
    if [[ $1 =~ seq\ ([0-9]+) ]]; then
        runs=${BASH_REMATCH[1]}
        grep -qvE '^ *[0-9]+ ' "$2" && return 0
        sum=$(count_sum "$2")
        if [[ $1 == *'| head'* ]]; then [ "$sum" -le "$runs" ]; else [ "$sum" -eq "$runs" ]; fi
    elif [[ $1 =~ split-picture\ --count\ ([a-z-]+)\ --runs\ ([0-9]+) ]]; then
        local kind=${BASH_REMATCH[1]}
        runs=${BASH_REMATCH[2]}
        sum=$(awk -F': ' '!/ runs$/ { s += $2 } END { print s + 0 }' "$2")
        if [[ $1 == *'| grep'* ]]; then
            [ "$sum" -le "$runs" ]
        else
            [ "$(sed -n 1p "$2")" = "$kind: $runs runs" ] && [ "$sum" -eq "$runs" ]
        fi
    fi
}

ignored() {  # ignored PATH: whether .gitignore keeps PATH out of git
    local path=${1#./} pattern subject glob
    while IFS= read -r pattern; do
        [ -n "$pattern" ] && [[ $pattern != '#'* ]] || continue
        if [[ $pattern == */ ]]; then
            subject=/$path/ glob=*/${pattern#/}*
        elif [[ $pattern == /* ]]; then
            subject=$path glob=${pattern#/}
        else
            subject=${path##*/} glob=$pattern
        fi
        # shellcheck disable=SC2053
        if [[ $subject == $glob ]]; then return 0; fi
    done <"$source/.gitignore"
    return 1
}

for ((b = 1; b <= blocks; b++)); do
    block=$work/block$b
    kind=$(<"$block/kind") where=$(<"$block/where")
    if [ "$kind" = as-root ]; then
        [ "$(id -u)" = 0 ] || { echo "not root, so not run: $where"; continue; }
        kind=exact
    fi
    if [ ! -e "$block/cmd.1" ]; then
        fail "$where: a block without a command"
        continue
    fi
    if [ -e "$block/stalled" ]; then
        fail "$where: printed and wrote nothing for $quiet_limit seconds, and was ended:"
        cat "$block"/cmd.*
        continue
    fi
    if [ -e "$block/flooded" ]; then
        fail "$where: printed and wrote more than $growth_limit bytes, and was ended:"
        cat "$block"/cmd.*
        continue
    fi
    if [ -e "$block/cut_short" ]; then
        echo "not judged, as it was ended when a block printed without end: $where"
        continue
    fi
    for ((k = 1; ; k++)); do
        [ -e "$block/cmd.$k" ] || break
        command=$(<"$block/cmd.$k")
        if [ ! -e "$block/status.$k" ]; then
            # What its runner said, if anything, is shown below with the others'.
            fail "$where: \$ $command: did not finish within $deadline seconds"
            continue
        fi
        normalize <"$block/actual.$k" >"$block/got.$k"
        normalize <"$block/expected.$k" >"$block/want.$k"
        # Whatever the block's user reads or writes must be theirs to reach.
        if grep -q 'Permission denied' "$block/got.$k" && ! grep -q 'Permission denied' "$block/want.$k"; then
            fail "$where: \$ $command: its user may not reach what it uses:"
            grep -m 5 'Permission denied' "$block/got.$k"
            continue
        fi
        case $kind in
            exact)
                if cmp -s "$block/want.$k" "$block/got.$k"; then
                    echo "as shown: \$ $command"
                else
                    fail "$where: \$ $command"
                    diff "$block/want.$k" "$block/got.$k" | head -n 20 || true
                fi
                ;;
            varies)
                allowed=$( (printf '%s\n' "$command"; cat "$block/want.$k") | words)
                ok=true
                # Shown with no output, it must print none; shown with some, it must print some.
                if [ -s "$block/want.$k" ]; then [ -s "$block/got.$k" ] || ok=false; else [ ! -s "$block/got.$k" ] || ok=false; fi
                while IFS= read -r got; do
                    grep -qxF -- "$(shape <<<"$got")" <(shape <"$block/want.$k") || ok=false
                    for word in $(words <<<"$got"); do
                        grep -qxF -- "$word" <<<"$allowed" || ok=false
                    done
                done <"$block/got.$k"
                if ! counts_add_up "$command" "$block/want.$k"; then
                    fail "$where: the output shown for \$ $command does not add up to its runs"
                elif uniq_counts "$command" "$block/want.$k" &&
                    [ "$(count_sum "$block/want.$k")" != "$(count_sum "$block/got.$k")" ]; then
                    fail "$where: the counts shown for \$ $command add up to $(count_sum "$block/want.$k")," \
                        "a real run's to $(count_sum "$block/got.$k")"
                elif $ok && counts_add_up "$command" "$block/got.$k"; then
                    echo "of the kind shown: \$ $command"
                    sed 's/^/    /' "$block/got.$k"
                else
                    fail "$where: \$ $command printed what the README does not show it printing:"
                    head -n 20 "$block/got.$k"
                fi
                ;;
            sh)
                if [ "$(<"$block/status.$k")" -ne 0 ]; then
                    fail "$where: \$ $command: exit status $(<"$block/status.$k")"
                    tail -n 20 "$block/got.$k"
                elif [ ! -s "$block/got.$k" ] && cmp -s "$block/before" <(cd "$block/tree" && find . -mindepth 1 | sort); then
                    fail "$where: \$ $command printed nothing and made nothing"
                else
                    echo "ran: \$ $command"
                fi
                ;;
        esac
    done
    while IFS= read -r left; do
        ignored "$left" || fail "$where: its commands leave $left, which .gitignore does not ignore"
    done < <(cd "$block/tree" && find . -mindepth 1 -type f | sort | comm -13 "$block/before" -)
done
if $runner_failed; then
    for ((b = 1; b <= blocks; b++)); do
        [ ! -s "$work/block$b/runner" ] || { echo "block $b:"; head -n 20 "$work/block$b/runner"; }
    done
fi

# --- Every split-picture option the README names is one split-picture takes.
options=$({
    cat "${documents[@]}" | grep -o 'split-picture[^`]*' | grep -oE -- ' --[a-z][a-z-]*' || true
    awk '/^## / { within = $0 == "## The pictures" } /^```/ { code = !code; next } within && !code' "$readme" |
        grep -oE -- '`--[a-z][a-z-]*' | tr -d '`' || true
} | tr -d ' ' | sort -u)
refused() {  # refused OPTION: what split-picture says on stderr if it does not take OPTION
    said=$(timeout -k 1 10 "$picture" "$1" 2>&1 >/dev/null </dev/null || true)
    [[ $said == *"unknown option"* ]]
}
# The check itself sees an option that split-picture does not take.
refused --no-such-option || fail "split-picture does not say 'unknown option' of --no-such-option: $said"
for option in $options; do
    if refused "$option"; then
        fail "README.md names split-picture $option, which it does not take: $said"
    else
        echo "split-picture takes $option"
    fi
done

# --- Every use that the README tells a learner to install is one tools/need knows.
uses=$(cat "${documents[@]}" | grep -oE 'tools/need [a-z]+' | sed 's/^tools\/need //' | sort -u)
[ -n "$uses" ] || fail "README.md names no use of tools/need"
for use in $uses; do
    if grep -q "^$use:" "$source/tools/debian-packages"; then
        echo "tools/need knows $use"
    else
        fail "README.md says tools/need $use, a use that tools/debian-packages does not list"
    fi
done

# --- Every link from one document to another, or to one of its own sections,
# leads somewhere: the file is in the tree, and the section is one of its
# headings, as a code-hosting page makes a heading its anchor (lower case,
# spaces as hyphens, other punctuation dropped).
anchors() {  # anchors FILE: the anchor of each of its headings
    sed -n 's/^#\{1,6\} //p' "$1" | tr '[:upper:]' '[:lower:]' | sed 's/[^a-z0-9 _-]//g; s/ /-/g'
}
for document in "${documents[@]}"; do
    name=${document#"$source"/}
    while IFS= read -r link; do
        target=${link%%#*} anchor=
        [[ $link != *'#'* ]] || anchor=${link#*#}
        if [ -n "$target" ]; then target=$(dirname "$document")/$target; else target=$document; fi
        if [ ! -e "$target" ]; then
            fail "$name links to $link: there is no ${target#"$source"/}"
        elif [ -n "$anchor" ] && ! grep -qxF -- "$anchor" <(anchors "$target"); then
            fail "$name links to $link: ${target#"$source"/} has no section of that anchor"
        else
            echo "$name links to $link"
        fi
    done < <(grep -oE '\]\([^)]+\)' "$document" | sed 's/^](//; s/)$//' | grep -vE '^[a-z]+:' | sort -u)
done

exit $status

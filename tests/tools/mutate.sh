#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/mutate on a fixture tree of its own: a CMake project whose tests
# check that sum.sh adds, that wait.sh ends a sleep, and that double.sh
# doubles, one that changes a tracked file, and one that some mutants make
# skip.  Its mutants are known: one the tests catch, one they do not, one
# listed as equivalent, one that stops the configuration (only when
# configured afresh; or when configured again, for a file that is no CMake
# file), one that hangs the test, one of a cached setting, which must not
# reach the mutants after it, and checks that only a listed fault shows to be
# needed.  Every process that the tool starts carries a variable of
# this run in its environment, so that any of them left behind is found,
# whatever its name.
# Usage: mutate.sh SOURCE_DIR PYTHON3
set -euo pipefail
source_dir=$1 python3=$2

work=$(mktemp -d)
marker="FORK_DEMO_MUTATE_FIXTURE=$work"
status=0
fail() {
    echo "FAILED: $*"
    status=1
}
# Whatever the tool left: this run's processes, found by their environment.
leftovers() {
    grep -lsxzF "$marker" /proc/[0-9]*/environ | sed 's|^/proc/||; s|/environ$||' || true
}
cleanup() {
    for pid in $(leftovers); do kill -KILL "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

fixture=$work/fixture
mkdir -p "$fixture" "$work/tmp"
cat >"$fixture/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(fixture LANGUAGES NONE)
include(${CMAKE_CURRENT_SOURCE_DIR}/settings.cmake)
include(${CMAKE_CURRENT_SOURCE_DIR}/cached.cmake)
if(NOT DEFINED expected OR NOT SH_EXECUTABLE OR NOT shell STREQUAL "sh")
    message(FATAL_ERROR "settings.cmake sets no expected sum, or finds no sh")
endif()
enable_testing()
add_test(NAME sum COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check.sh ${expected})
add_test(NAME double COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/double-check.sh)
add_test(NAME cached COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/cached-check.sh ${sum_of_2_and_3})
add_test(NAME pristine COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/pristine-check.sh)
add_test(NAME skippable COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/skips.sh)
add_test(NAME self COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/self-check.sh)
add_test(NAME self-first COMMAND ${SH_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/self-first.sh)
set_tests_properties(skippable PROPERTIES SKIP_RETURN_CODE 77)
add_custom_target(built ALL COMMAND grep -qx built ${CMAKE_CURRENT_SOURCE_DIR}/built.txt)
EOF
# What the build checks: its line deleted, the tree configures but does not build.
printf 'built\n' >"$fixture/built.txt"
# Tests that check a figure of their own file, after it and (at the exit)
# before it: each one's listed fault is there too.
printf '%s\n' 'x=$((2 * 3))' '[ "$x" = 6 ] || exit 1' >"$fixture/self-check.sh"
cat >"$fixture/self-first.sh" <<'EOF'
trap '[ "$x" = 6 ] || exit 1' EXIT
x=$((2 * 3))
EOF
# A test that runs here, and that some of its mutants make skip.
printf '%s\n' '[ 2 -gt 1 ] || exit 77' >"$fixture/skips.sh"
# A test that changes a tracked file, as a suite may, and needs it as
# committed: each run of the suite must find it put back.
printf 'as committed\n' >"$fixture/tracked.txt"
printf '%s\n' 'here=$(dirname "$0")' '[ "$(cat "$here/tracked.txt")" = "as committed" ] || exit 1' \
    'echo changed >"$here/tracked.txt"' >"$fixture/pristine-check.sh"
# A cached setting, which a configuration that keeps the cache does not set
# again; its mutants are the last of its file, so that a mutant's value, were
# the cache not put back, would be what the mutants after it run with.
printf 'set(sum_of_2_and_3\n    5 CACHE STRING "the sum that cached-check.sh expects")\n' >"$fixture/cached.cmake"
printf '%s\n' '[ "$(sh "$(dirname "$0")/sum.sh" 2 3)" = "$1" ]' >"$fixture/cached-check.sh"
cat >"$fixture/CMakePresets.json" <<'EOF'
{
  "version": 6,
  "configurePresets": [{"name": "release", "binaryDir": "${sourceDir}/build/release"}],
  "buildPresets": [{"name": "release", "configurePreset": "release"}],
  "testPresets": [{"name": "release", "configurePreset": "release", "output": {"outputOnFailure": true}}]
}
EOF
printf 'set(expected 5)\nfind_program(SH_EXECUTABLE sh)\nfile(STRINGS ${CMAKE_CURRENT_LIST_DIR}/shell shell)\n' \
    >"$fixture/settings.cmake"
printf 'sh\n' >"$fixture/shell"  # read when configuring, though no CMake file
printf 'echo $(($1 + $2))\nunused=7\n' >"$fixture/sum.sh"
printf 'kill "$1"\n' >"$fixture/wait.sh"
printf 'echo $(($1 * 2))\n' >"$fixture/double.sh"
printf '%s\n' '[ "$("$(dirname "$0")/double.sh" 3)" = 6 ] || exit 1' >"$fixture/double-check.sh"
# The test leaves a process behind on every run, as a faulty suite might: one
# that has left the tree of processes, as a daemon does.
cat >"$fixture/check.sh" <<'EOF'
here=$(dirname "$0")
(sleep 300 </dev/null >/dev/null 2>&1 &)
sleep 300 &
sh "$here/wait.sh" $!
wait
[ "$(sh "$here/sum.sh" 2 3)" = "$1" ]
EOF
cat >"$work/equivalents" <<'EOF'
# A comment, and a blank line, are no entries.

sum.sh: unused=7
  mutation: 7 -> 6
  why: nothing reads it
EOF
# One small file of each kind, whose mutants are listed below (a statement
# over two lines, in C++ or shell, has no line to delete; C++'s (void)! has
# no negation to drop; a comment, after a blank, right after code or at a
# line's start, has no figure to move).
mkdir "$fixture/kinds"
printf '%s\n' 'int f(int a, int b) { return a < b ? a + 1 : !b; }  // 2' '/* 3 + 4' '   5 */' 'x = g(a);' 'y = g(a,' \
    '      b);' '(void)!g(a);' 'z = h();// 6' >"$fixture/kinds/f.cpp"
printf '%s\n' '"""Counts 3' 'things."""' 'x = a and not b' 'y = f(a,' '      b)' >"$fixture/kinds/f.py"
printf '%s\n' '[ "$1" -eq 2 ] && apt-get install -y -q pkg  # 3' 'echo a \' '    b' '# 4 runs' >"$fixture/kinds/f.sh"
printf '%s\n' 'math(EXPR x "2 * 3")' 'target_link_options(t PRIVATE LINKER:-z,now' '    -fstack-protector)' 'if(NOT x)' \
    'endif()' >"$fixture/kinds/f.cmake"
printf '%s\n' 'Runs 50 times:' '' '```sh' 'fork-demo 2' '```' >"$fixture/kinds/f.md"
printf '%s\n' '{' '  "a": 1,' '  "b": 2' '}' >"$fixture/kinds/f.json"
printf '%s\n' 'use: a @b' >"$fixture/kinds/debian-packages"
printf '%s\n' '<svg>' '<g class="conditions">' '<text y="56">100 runs, 15 cores</text>' '</g>' \
    '<text y="76">7 of 100</text>' '</svg>' >"$fixture/kinds/f.svg"
# A line for each comparison of each kind, and a C++ header, each flipped alone.
mkdir "$fixture/flips"
printf '%s\n' '[ "$a" -eq "$b" ]' '[ "$a" -ne "$b" ]' '[ "$a" -lt "$b" ]' '[ "$a" -le "$b" ]' '[ "$a" -gt "$b" ]' \
    '[ "$a" -ge "$b" ]' '[ "$a" = "$b" ]' '[ "$a" != "$b" ]' '[ -n "$a" ]' '[ -z "$a" ]' 'a || b' >"$fixture/flips/f.sh"
printf '%s\n' 'x = a == b;' 'x = a != b;' 'x = a < b;' 'x = a <= b;' 'x = a > b;' 'x = a >= b;' 'x = a && b;' \
    'x = a || b;' >"$fixture/flips/f.h"
printf '%s\n' 'x = a == b' 'x = a != b' 'x = a < b' 'x = a <= b' 'x = a > b' 'x = a >= b' 'x = a and b' 'x = a or b' \
    'x = a in b' >"$fixture/flips/f.py"
printf '%s\n' 'if(a LESS b)' 'if(a LESS_EQUAL b)' 'if(a GREATER b)' 'if(a GREATER_EQUAL b)' 'if(a AND b)' 'if(a OR b)' \
    >"$fixture/flips/f.cmake"
mkdir "$fixture/tools"  # the file of CONTRIBUTING.md's example equivalent
printf '    constexpr int spare = 8;\n' >"$fixture/tools/example.cpp"
mkdir "$fixture/doc"  # the record of measured batches, whose figures are what was measured
printf '%s\n' '# Batches' '' '| load | mixed of 50 |' '|---|---|' '| 2.50 | 5 |' >"$fixture/doc/measured.md"
printf 'kind\tcpus\trun\npipe\t\t1\n' >"$fixture/kinds/batch.runs"  # and a record of split-picture's
printf 'build/\n' >"$fixture/.gitignore"
git -C "$fixture" init --quiet
git -C "$fixture" add .
git -C "$fixture" -c user.name=fixture -c user.email=fixture@invalid commit --quiet -m fixture
# double-check.sh runs double.sh itself, which only the working tree has made
# executable, as a new script is before its commit: each copy takes the
# tree's modes, not the commit's.
chmod +x "$fixture/double.sh"

# A run of the tool takes seconds; one that hangs (its own time-out gone) is
# stopped, and ends the test as failed, long before CTest's time-out: the
# cases after it would hang as well.
mutate() {  # mutate OUT ARGUMENTS...: the tool's stdout in OUT.out, its stderr in OUT.err, its status in code
    local out=$1
    shift
    (cd "$fixture" && env "$marker" TMPDIR="$work/tmp" timeout -k 5 60 "$python3" "$source_dir/tools/mutate" "$@" \
        >"$work/$out.out" 2>"$work/$out.err") && code=0 || code=$?
    [ $code != 124 ] || { fail "$out: tools/mutate still ran after 60 s, and was stopped"; exit 1; }
}
listing() {  # listing OUT ARGUMENTS...: mutate OUT ARGUMENTS... --list, which must succeed
    mutate "$@" --list
    [ $code = 0 ] || fail "$1: --list failed with status $code: $(cat "$work/$1.err")"
}
has() {  # has OUT TEXT: whether the tool's stdout holds TEXT as a whole line
    grep -qxF -- "$2" "$work/$1.out" || fail "$1: no line '$2' in its report:$(printf '\n%s' "$(cat "$work/$1.out" "$work/$1.err")")"
}
clean() {  # clean WHAT: no process and no scratch copy of the tool is left
    [ -z "$(leftovers)" ] || fail "$1: processes left running: $(leftovers | xargs -r ps -o pid=,args= -p)"
    [ -z "$(ls -A "$work/tmp")" ] || fail "$1: scratch copies left: $(ls -A "$work/tmp")"
}

# --- Each kind of outcome, in the report, by place.
mutate report --files sum.sh --files settings.cmake --files shell --files built.txt --equivalents "$work/equivalents" \
    --jobs 2 --timeout 120
[ $code = 1 ] || fail "report: exit $code, where a survivor means 1"
has report "survived (2):"  # the listed equivalent, had it run, would be a third
has report "sum.sh:2: 7 -> 8"
has report "    - unused=7"
has report "    + unused=8"
has report "sum.sh:2: delete the line"
has report "    (the suite left 1 process running)"
has report "    + (deleted)"
# The cache of the first configuration still holds what settings.cmake:2
# finds, so only a configuration afresh shows that it is gone.
has report "unbuilt (5):"
has report "built.txt:1: delete the line"
has report "settings.cmake:1: delete the command"
has report "settings.cmake:2: delete the command"
has report "settings.cmake:3: delete the command"
has report "shell:1: delete the line"
has report "survived: 2"
has report "killed: 9, of which did not build: 5"
has report "timed out: 0"
has report "equivalent, skipped: 1"
# Its progress names the tests that failed on each killed mutant.
grep -qE "^\[[0-9]+/[0-9]+\] killed: sum.sh:1: '\+' -> '-' \(failed: sum, cached\)$" "$work/report.err" ||
    fail "report: its progress does not name the tests that killed sum.sh:1's '+': $(cat "$work/report.err")"
clean report

# --- Each mutant runs with the cache as the first configuration left it,
# whatever the mutant before it cached: the survivors of sum.sh, run after
# the cached value's own mutants, still survive.
mutate cache --files cached.cmake --files sum.sh --timeout 60
[ $code = 1 ] || fail "cache: exit $code, where a survivor means 1"
has cache "survived (3):"
has cache "sum.sh:2: 7 -> 8"
clean cache

# --- The first mutant runs on the tree as committed, though the suite that
# proved the copy changed a tracked file: a survivor run alone survives.
mutate alone --mutant 'sum.sh:2: 7 -> 8' --timeout 60
[ $code = 1 ] || fail "alone: exit $code, where a survivor means 1"
has alone "survived: 1"
clean alone

# --- A mutant that makes a test skip, which the tree as it stands runs, is
# killed by that test: a check that no longer runs holds nothing.
mutate skips --mutant 'skips.sh:1: 2 -> 1' --mutant 'skips.sh:1: 2 -> 3' --timeout 60
[ $code = 1 ] || fail "skips: exit $code, where a survivor means 1"
has skips "survived (1):"
has skips "skips.sh:1: 2 -> 3"
has skips "killed: 1, of which did not build: 0"
grep -qE "^\[[0-9]+/[0-9]+\] killed: skips.sh:1: 2 -> 1 \(failed: skippable \(skipped\)\)$" "$work/skips.err" ||
    fail "skips: its progress does not name the skipped test that killed skips.sh:1's 2 -> 1: $(cat "$work/skips.err")"
clean skips

# --- A check of the suite's own, weakened, is put to the listed faults that
# its file holds: killed when the tests that catch one of them pass with both
# planted.  A listed fault that the suite does not catch is told; one whose
# line is gone, named as stale.
cat >"$work/faults" <<'EOF2'
sum.sh: unused=7
  mutation: 7 -> 8
  held by: double-check.sh
double.sh: echo $(($1 * 2))
  mutation: '*' -> '/'
  held by: check.sh double-check.sh
sum.sh: echo $(($1 * $2))
  mutation: '*' -> '/'
  held by: double-check.sh
self-check.sh: x=$((2 * 3))
  mutation: '*' -> '/'
  held by: self-check.sh
self-first.sh: x=$((2 * 3))
  mutation: '*' -> '/'
  held by: self-first.sh
EOF2
mutate held --files double-check.sh --faults "$work/faults" --timeout 60
[ $code = 1 ] || fail "held: exit $code, where a listed fault that is not caught means 1"
has held "killed for letting a listed fault through (2):"
has held "double-check.sh:1: 1 -> 0"
has held "double-check.sh:1: delete the line"
has held "    (it lets through double.sh:1: '*' -> '/')"
has held "listed faults that the suite does not catch (1):"
has held "$work/faults:1: sum.sh:2: 7 -> 8"
has held "survived: 1"  # exit 2 for exit 1: every failing status fails a test alike
grep -qxF "$work/faults:7: no longer planted, so the entry can go: sum.sh: echo \$((\$1 * \$2))" "$work/held.err" || fail "held: the stale fault was not named: $(cat "$work/held.err")"
clean held
# With no survivor at all, a listed fault that is not caught still fails the pass.
mutate held-alone --mutant 'double-check.sh:1: delete the line' --faults "$work/faults" --timeout 60
[ $code = 1 ] || fail "held-alone: exit $code, where a listed fault that is not caught means 1, survivor or none"
has held-alone "survived: 0"
has held-alone "listed faults that the suite does not catch (1):"
clean held-alone
# A fault in the very file whose check holds it, after the check or before
# it, is planted beside the mutant.
mutate self-held --mutant 'self-check.sh:2: delete the line' --mutant "self-check.sh:2: '=' -> '!='" \
    --mutant 'self-first.sh:1: delete the line' --faults "$work/faults" --timeout 60
has self-held "killed for letting a listed fault through (2):"
has self-held "self-check.sh:2: delete the line"
has self-held "    (it lets through self-check.sh:1: '*' -> '/')"
has self-held "self-first.sh:1: delete the line"
has self-held "    (it lets through self-first.sh:2: '*' -> '/')"
has self-held "killed: 3, of which did not build: 0"
clean self-held

# --- A tree that fails as it stands runs no mutant, and says why: of a suite
# that fails, the tests that failed with what they printed; of a build that
# fails, the step's own tail; in each, nothing that a step before it printed.
as_it_stands() {  # as_it_stands CASE FILE TEXT: FILE, uncommitted, holds TEXT; its first line's mutants run
    local case=$1 file=$2
    cp -p "$fixture/$file" "$work/$file.committed"
    printf '%s\n' "$3" >"$fixture/$file"
    mutate "$case" --files "$file" --timeout 60
    cp -p "$work/$file.committed" "$fixture/$file"
    [ $code = 1 ] || fail "$case: exit $code, where a tree that fails as it stands means 1"
    grep -qx "survived: 0" "$work/$case.out" || fail "$case: mutants were run: $(cat "$work/$case.out")"
    [ "$(grep -c '^\$ ' "$work/$case.err")" = 1 ] ||
        fail "$case: it showed more steps than the one that failed: $(cat "$work/$case.err")"
    clean "$case"
}
as_it_stands failing double.sh 'echo $(($1 * 3))'
grep -qF "tools/mutate: a scratch copy failed: the suite fails on the tree as it stands (8):" "$work/failing.err" &&
    grep -qE "^[[:space:]]*[0-9]+ - double \(Failed\)$" "$work/failing.err" ||
    fail "failing: it did not name the suite's failed test: $(cat "$work/failing.err")"
# The failed test's own line is shown, a passing one's is not.
grep -qE "Test +#[0-9]+: double .*\*\*\*Failed" "$work/failing.err" &&
    ! grep -qE "Test +#[0-9]+: sum .*Passed" "$work/failing.err" ||
    fail "failing: it did not show the failed test's line alone: $(cat "$work/failing.err")"
as_it_stands unconfigured settings.cmake 'message(FATAL_ERROR "a tree that does not configure")'
grep -qF "tools/mutate: a scratch copy failed: the tree as it stands does not configure (1):" \
    "$work/unconfigured.err" && grep -qF "a tree that does not configure" "$work/unconfigured.err" ||
    fail "unconfigured: it did not show why the configuration failed: $(cat "$work/unconfigured.err")"
as_it_stands unbuilt built.txt 'not built'
grep -qF "tools/mutate: a scratch copy failed: the tree as it stands does not build (" "$work/unbuilt.err" &&
    grep -qF "CMakeFiles/built] Error" "$work/unbuilt.err" ||
    fail "unbuilt: it did not show why the build failed: $(cat "$work/unbuilt.err")"

# --- A hung suite ends at the time-out, and every process with it.
mutate hang --files wait.sh --timeout 2
[ $code = 0 ] || fail "hang: exit $code, where no survivor means 0"
has hang "timed out (1):"
has hang "wait.sh:1: delete the line"
has hang "timed out: 1"
clean hang

# --- Interrupted in the middle of a hung suite, the tool leaves nothing; killed
# outright, its scratch copies end and clean up after themselves.
stop() {  # stop CASE SIGNAL STATUS: the tool, stopped by SIGNAL once a mutant's suite hangs, exits STATUS
    local case=$1 signal=$2 want=$3 tool hung= sleeping code=0
    (cd "$fixture" && exec env "$marker" TMPDIR="$work/tmp" "$python3" "$source_dir/tools/mutate" --files wait.sh \
        --timeout 120 >"$work/$case.out" 2>"$work/$case.err") &
    tool=$!
    for _ in $(seq 300); do  # the mutant's sleep, seen twice: the unmutated suite's lasts no time
        sleeping=$(for pid in $(leftovers); do [ "$(cat /proc/"$pid"/comm 2>/dev/null)" != sleep ] || echo "$pid"; done)
        [ -n "$sleeping" ] && [ "$sleeping" = "$hung" ] && break
        hung=$sleeping
        sleep 0.2
    done
    [ -n "$hung" ] || fail "$case: the mutant's suite never started"
    kill "-$signal" $tool
    # What the tool started ends with it, or soon after, without it.
    for _ in $(seq 300); do
        kill -0 $tool 2>/dev/null || [ -n "$(leftovers)" ] || break
        sleep 0.1
    done
    if kill -0 $tool 2>/dev/null; then
        fail "$case: still running 30 s after SIG$signal"
        kill -KILL $tool
    fi
    wait $tool || code=$?
    [ $code = "$want" ] || fail "$case: exit $code after SIG$signal, not $want"
    clean "$case"
}
stop stopped INT 130
stop killed KILL 137

# --- Each kind of file gets its own kinds of mutant.
listing kinds --files 'kinds/*'
grep -v '^    - ' "$work/kinds.out" >"$work/kinds.got" || true
cat >"$work/kinds.expected" <<'EOF'
kinds/debian-packages:1: delete the line
    + (deleted)
kinds/debian-packages:1: drop @b
    + use: a
kinds/debian-packages:1: drop a
    + use: @b
kinds/f.cmake:1: '*' -> '/'
    + math(EXPR x "2 / 3")
kinds/f.cmake:1: 2 -> 1
    + math(EXPR x "1 * 3")
kinds/f.cmake:1: 2 -> 3
    + math(EXPR x "3 * 3")
kinds/f.cmake:1: 3 -> 2
    + math(EXPR x "2 * 2")
kinds/f.cmake:1: 3 -> 4
    + math(EXPR x "2 * 4")
kinds/f.cmake:1: delete the command
    + (deleted)
kinds/f.cmake:2: delete the command (2 lines)
    + (deleted, with the line after it)
kinds/f.cmake:2: drop option LINKER:-z,now
    + target_link_options(t PRIVATE
kinds/f.cmake:3: drop option -fstack-protector
    + )
kinds/f.cmake:4: drop 'NOT'
    + if(x)
kinds/f.cpp:1: '+' -> '-'
    + int f(int a, int b) { return a < b ? a - 1 : !b; }  // 2
kinds/f.cpp:1: '<' -> '<='
    + int f(int a, int b) { return a <= b ? a + 1 : !b; }  // 2
kinds/f.cpp:1: 1 -> 0
    + int f(int a, int b) { return a < b ? a + 0 : !b; }  // 2
kinds/f.cpp:1: 1 -> 2
    + int f(int a, int b) { return a < b ? a + 2 : !b; }  // 2
kinds/f.cpp:1: drop '!'
    + int f(int a, int b) { return a < b ? a + 1 : b; }  // 2
kinds/f.cpp:4: delete the line
    + (deleted)
kinds/f.cpp:7: delete the line
    + (deleted)
kinds/f.cpp:8: delete the line
    + (deleted)
kinds/f.json:2: 1 -> 2
    + "a": 2,
kinds/f.json:2: delete the line
    + (deleted)
kinds/f.json:3: delete the line
    + (deleted; the line before it becomes: "a": 1)
kinds/f.json:3: 2 -> 3
    + "b": 3
kinds/f.md:1: 50 -> 51
    + Runs 51 times:
kinds/f.md:4: 2 -> 3
    + fork-demo 3
kinds/f.md:4: delete the line
    + (deleted)
kinds/f.py:3: 'and' -> 'or'
    + x = a or not b
kinds/f.py:3: delete the line
    + (deleted)
kinds/f.py:3: drop 'not'
    + x = a and b
kinds/f.sh:1: '&&' -> '||'
    + [ "$1" -eq 2 ] || apt-get install -y -q pkg  # 3
kinds/f.sh:1: '-eq' -> '-ne'
    + [ "$1" -ne 2 ] && apt-get install -y -q pkg  # 3
kinds/f.sh:1: 2 -> 1
    + [ "$1" -eq 1 ] && apt-get install -y -q pkg  # 3
kinds/f.sh:1: 2 -> 3
    + [ "$1" -eq 3 ] && apt-get install -y -q pkg  # 3
kinds/f.sh:1: delete the line
    + (deleted)
kinds/f.sh:1: drop option -q
    + [ "$1" -eq 2 ] && apt-get install -y pkg  # 3
kinds/f.sh:1: drop option -y
    + [ "$1" -eq 2 ] && apt-get install -q pkg  # 3
kinds/f.svg:5: 100 -> 101
    + <text y="76">7 of 101</text>
kinds/f.svg:5: 7 -> 8
    + <text y="76">8 of 100</text>
EOF
diff -u "$work/kinds.expected" "$work/kinds.got" || fail "kinds: the mutants listed are not the ones above"

# --- Every comparison of each kind, and in a C++ header too, is flipped.
listing flips --files 'flips/*'
grep -v -e '^    ' -e ': delete the line$' "$work/flips.out" >"$work/flips.got" || true
cat >"$work/flips.expected" <<'EOF'
flips/f.cmake:1: 'LESS' -> 'LESS_EQUAL'
flips/f.cmake:2: 'LESS_EQUAL' -> 'LESS'
flips/f.cmake:3: 'GREATER' -> 'GREATER_EQUAL'
flips/f.cmake:4: 'GREATER_EQUAL' -> 'GREATER'
flips/f.cmake:5: 'AND' -> 'OR'
flips/f.cmake:6: 'OR' -> 'AND'
flips/f.h:1: '==' -> '!='
flips/f.h:2: '!=' -> '=='
flips/f.h:3: '<' -> '<='
flips/f.h:4: '<=' -> '<'
flips/f.h:5: '>' -> '>='
flips/f.h:6: '>=' -> '>'
flips/f.h:7: '&&' -> '||'
flips/f.h:8: '||' -> '&&'
flips/f.py:1: '==' -> '!='
flips/f.py:2: '!=' -> '=='
flips/f.py:3: '<' -> '<='
flips/f.py:4: '<=' -> '<'
flips/f.py:5: '>' -> '>='
flips/f.py:6: '>=' -> '>'
flips/f.py:7: 'and' -> 'or'
flips/f.py:8: 'or' -> 'and'
flips/f.py:9: 'in' -> 'not in'
flips/f.sh:1: '-eq' -> '-ne'
flips/f.sh:2: '-ne' -> '-eq'
flips/f.sh:3: '-lt' -> '-le'
flips/f.sh:4: '-le' -> '-lt'
flips/f.sh:5: '-gt' -> '-ge'
flips/f.sh:6: '-ge' -> '-gt'
flips/f.sh:7: '=' -> '!='
flips/f.sh:8: '!=' -> '='
flips/f.sh:9: '-n' -> '-z'
flips/f.sh:10: '-z' -> '-n'
flips/f.sh:11: '||' -> '&&'
EOF
diff -u "$work/flips.expected" "$work/flips.got" || fail "flips: the comparisons flipped are not the ones above"

# --- A sample is the same for the same seed, and lists what it would run.
listing first --sample 3 --seed 11
listing second --sample 3 --seed 11
cmp -s "$work/first.out" "$work/second.out" || fail "the same seed drew different samples"
[ "$(grep -c '^[^ ]' "$work/first.out")" = 3 ] || fail "--sample 3 listed: $(cat "$work/first.out")"
listing named --mutant 'kinds/f.sh:1: drop option -q' --mutant 'kinds/f.cpp:1: 1 -> 2'
[ "$(grep '^[^ ]' "$work/named.out")" = $'kinds/f.cpp:1: 1 -> 2\nkinds/f.sh:1: drop option -q' ] ||
    fail "--mutant listed: $(cat "$work/named.out")"

# --- One record may stand for the rest of a file, from its line on; one
# whose line is gone is named as stale.
printf '%s\n' 'kinds/f.cpp: x = g(a);' '  mutation: every mutant from this line on' '  why: only CI runs it' \
    'kinds/f.py: y = 1' '  mutation: every mutant from this line on' '  why: an old line' >"$work/rest"
listing rest --files 'kinds/f.*' --equivalents "$work/rest"
grep -q '^kinds/f\.cpp:1: ' "$work/rest.out" || fail "rest: the lines before the record's were skipped too"
grep -q '^kinds/f\.cpp:4: ' "$work/rest.out" && fail "rest: the record's own line was run"
grep -q '^kinds/f\.py:3: ' "$work/rest.out" || fail "rest: a record whose line is gone skipped its file"
grep -qF "$work/rest:4: no longer planted" "$work/rest.err" || fail "rest: the stale record was not named: $(cat "$work/rest.err")"
grep -qF "$work/rest:1:" "$work/rest.err" && fail "rest: the record in use was named stale"

# --- Wrong use is told, with status 2.
# Each number it takes that is out of its range, refused with status 2 and
# what the range is, before anything is run.
while read -r option value said; do
    mutate misuse "$option" "$value" --list
    [ $code = 2 ] && grep -qF -- "$said" "$work/misuse.err" ||
        fail "$option $value: exit $code, said: $(cat "$work/misuse.err")"
done <<'EOF'
--jobs 0 --jobs must be
--sample 0 --sample must be
--timeout 0 --timeout must be above 0
--timeout -1 --timeout must be above 0
EOF

mutate nothing --files 'no-such-file*' --list
[ $code = 2 ] || fail "--files matching nothing: exit $code, not 2"
for record in doc/measured.md '*.runs'; do
    mutate nothing --files "$record" --list
    [ $code = 2 ] || fail "the record $record got mutants: exit $code, not 2: $(cat "$work/nothing.out")"
done
mutate nothing --mutant 'kinds/f.sh:1: 2 -> 4' --list
[ $code = 2 ] || fail "--mutant naming no mutant: exit $code, not 2"
grep -qF -- "--mutant kinds/f.sh:1: 2 -> 4: no such mutant" "$work/nothing.err" || fail "--mutant naming none: $(cat "$work/nothing.err")"

# A write that fails fails the tool, and says so; a reader that has gone
# hears nothing more.  Either way, no traceback.
(cd "$fixture" && "$python3" "$source_dir/tools/mutate" --list >/dev/full 2>"$work/full.err") && code=0 || code=$?
[ $code = 1 ] || fail "--list into /dev/full: exit $code, not 1"
[ "$(cat "$work/full.err")" = "tools/mutate: write error: No space left on device" ] ||
    fail "--list into /dev/full: $(cat "$work/full.err")"
# The pipe's reader is closed before the tool starts, so that its first write fails.
code=0
(cd "$fixture" && "$python3" -c 'import os, subprocess, sys
reader, writer = os.pipe()
os.close(reader)
sys.exit(subprocess.run(sys.argv[1:], stdout=writer).returncode)' "$python3" "$source_dir/tools/mutate" --list \
    2>"$work/gone.err") || code=$?
[ $code = 1 ] || fail "--list to a reader that has gone: exit $code, not 1"
[ ! -s "$work/gone.err" ] || fail "--list to a reader that has gone: $(cat "$work/gone.err")"

printf 'sum.sh: unused=7\n  mutation: 7 -> 8\n' >"$work/unfinished"
mutate unfinished --list --equivalents "$work/unfinished"
[ $code = 2 ] || fail "an equivalent without its reason: exit $code, not 2"
grep -qF "$work/unfinished:1:" "$work/unfinished.err" || fail "an equivalent without its reason: $(cat "$work/unfinished.err")"
printf 'sum.sh: unused=7\n  why: no mutation\nsum.sh: unused=7\n  mutation: 7 -> 8\n  why: whole\n' >"$work/unfinished"
mutate unfinished --list --equivalents "$work/unfinished"
[ $code = 2 ] || fail "an equivalent without its mutation, before another: exit $code, not 2"
grep -qF "$work/unfinished:1:" "$work/unfinished.err" || fail "an equivalent without its mutation: $(cat "$work/unfinished.err")"
printf 'sum.sh: unused = 7\n  mutation: 7 -> 8\n  why: an old line\n' >"$work/stale"
listing stale --files sum.sh --equivalents "$work/stale"
grep -qxF "$work/stale:1: no longer planted, so the entry can go: sum.sh: unused = 7" "$work/stale.err" || fail "a stale equivalent: $(cat "$work/stale.err")"

# --- Each default that --help gives is the one that CONTRIBUTING.md gives.
defaults=$("$python3" "$source_dir/tools/mutate" --help | tr -s ' \n' ' ' |
    grep -oE -- '--[a-z]+ [A-Z]+ [^-]*\(default [0-9]+\)' | sed -E 's/^(--[a-z]+) .*\(default ([0-9]+)\)$/\1 \2/')
[ -n "$defaults" ] || fail "tools/mutate --help gives no default"
while read -r option value; do
    grep -qF "(default $value)" <(grep -F -- "\`$option" "$source_dir/CONTRIBUTING.md") ||
        fail "CONTRIBUTING.md does not give $option's default, $value, on the line that names it"
done <<<"$defaults"

# --- CONTRIBUTING.md's block that runs the pass installs what it needs and
# runs the tool with options it takes: with --list on the fixture, it lists
# mutants (which ones, the draw decides).
. "$(dirname "$0")/../support/blocks.sh"
block=$(whole_tree_block "$source_dir/CONTRIBUTING.md" '^## The mutation pass$')
[ "$(sed -n 1p <<<"$block")" = "sh tools/need mutate" ] ||
    fail "CONTRIBUTING.md's pass does not begin with sh tools/need mutate: $block"
pass=$(sed -n 2p <<<"$block")
# shellcheck disable=SC2086  # the block's options, as a shell splits them
[[ $pass == "tools/mutate "* ]] && [ "$(wc -l <<<"$block")" = 2 ] && mutate block ${pass#tools/mutate } --list &&
    [ $code = 0 ] && [ -s "$work/block.out" ] ||
    fail "CONTRIBUTING.md's pass, $pass, does not run on a tree: $(cat "$work/block.out" "$work/block.err")"

# --- CONTRIBUTING.md's other examples are entries as the tool reads them: its
# equivalent skips the one mutant it names, in a file that holds its line;
# its listed fault is an entry of tools/mutate-faults, word for word.
example_after() {  # example_after TEXT: the first text block after the line holding TEXT
    # Read to the end: a reader that quit early would leave a writer to die of SIGPIPE.
    awk -v text="$1" 'index($0, text) { after = 1 } after && !done && /^```text$/ { within = 1; next }
        within && /^```$/ { within = 0; done = 1 } within' "$source_dir/CONTRIBUTING.md"
}
example_after 'their reason begins "not an equivalent, but"' >"$work/example"
[ "$(wc -l <"$work/example")" = 3 ] || fail "CONTRIBUTING.md shows no equivalent of three lines: $(cat "$work/example")"
listing example --files 'tools/example.cpp' --equivalents "$work/example"
[ "$(grep '^[^ ]' "$work/example.out")" = $'tools/example.cpp:1: 8 -> 7\ntools/example.cpp:1: delete the line' ] && [ ! -s "$work/example.err" ] ||
    fail "CONTRIBUTING.md's example equivalent, as the tool reads it, leaves:$(printf '\n%s' "$(cat "$work/example.out" "$work/example.err")")"
fault=$(example_after 'lists such faults, each a mutant')
[ "$(wc -l <<<"$fault")" = 3 ] || fail "CONTRIBUTING.md shows no listed fault of three lines: $fault"
[ "$(grep -xF -A2 -- "$(head -n 1 <<<"$fault")" "$source_dir/tools/mutate-faults")" = "$fault" ] ||
    fail "CONTRIBUTING.md's example listed fault is no entry of tools/mutate-faults: $fault"

# --- Where git tells which files the tree tracks: CONTRIBUTING.md's example
# survivor is a mutant that the tree plants, shown as --list shows it; and
# every entry of the tree's own equivalents, as it stands, is a mutant that
# the committed sources still plant.  The sources are the commit's, not the
# working tree's, where a mutant of a listed line would make its entry stale,
# and be caught for that alone.
example=$(sed -n '/a survivor looks like this:/,/^```$/p' "$source_dir/CONTRIBUTING.md" |
    sed -n '/^survived (1):$/,/^```$/p' | sed '1d;$d')
[ "$(wc -l <<<"$example")" = 3 ] || fail "CONTRIBUTING.md shows no survivor of three lines: $example"
if git -C "$source_dir" rev-parse --verify --quiet HEAD >/dev/null; then
    shown=$(cd "$source_dir" && "$python3" tools/mutate --list --mutant "$(head -n 1 <<<"$example")" \
        2>"$work/example.err") || true
    [ "$shown" = "$example" ] ||
        fail "CONTRIBUTING.md's example survivor is not what the tree plants: $shown$(grep -v 'no longer planted' "$work/example.err")"
    committed=$work/committed
    mkdir "$committed"
    git -C "$source_dir" archive HEAD | tar -x -C "$committed"
    cp "$source_dir/tools/mutate-equivalents" "$source_dir/tools/mutate-faults" "$committed/tools/"
    git -C "$committed" init --quiet && git -C "$committed" add .
    (cd "$committed" && "$python3" "$source_dir/tools/mutate" --list >/dev/null 2>"$work/own.err") ||
        fail "the tree's own --list failed: $(cat "$work/own.err")"
    [ ! -s "$work/own.err" ] || fail "tools/mutate-equivalents or tools/mutate-faults: $(cat "$work/own.err")"
fi

# A listed reason is the reader's, as a comment is: its figures are not planted.
(cd "$source_dir" && "$python3" tools/mutate --list --files tools/mutate-equivalents --files tools/mutate-faults) \
    >"$work/lists.out" 2>/dev/null || fail "the lists' own --list failed"
grep -A1 -E '^tools/mutate-(equivalents|faults):[[:digit:]]+: [[:digit:]]+ -> [[:digit:]]+' "$work/lists.out" >"$work/figures" || true
! grep -q '^    - why:' "$work/figures" || fail "a figure of a listed reason is planted: $(grep -B1 '^    - why:' "$work/figures")"

# A reason that sends its mutant to CI's root of a Debian release is true
# only while CI makes that root.
for list in mutate-equivalents mutate-faults; do
    for release in $(grep -oE 'Debian [0-9]+' "$source_dir/tools/$list" | cut -d' ' -f2 | sort -u); do
        grep -qF "step \"Debian $release (" "$source_dir/.ci/run" ||
            fail "tools/$list names Debian $release, in whose root .ci/run runs nothing"
    done
done

[ $status = 0 ] && echo "tools/mutate plants, runs, reports and cleans up as it says"
exit $status

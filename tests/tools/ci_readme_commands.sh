#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's two commands as .ci/run reads them, to run them first: the Nth
# sh block under "## Build and run", each of its lines, and no other block.
# Read from the README itself, and from a small one of the test's own in which
# sh blocks come before, between and after them; a block it lacks is refused.
# How it runs them: a line that fails stops its block, and the program's block
# must have run the program.  And the processors it builds with: every one, up
# to 6.
# Usage: ci_readme_commands.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/../support/script.sh"

# The blocks as this test reads them: the sh blocks of the section, each
# ended by an empty line.
blocks_under_build_and_run() {  # blocks_under_build_and_run README
    local line section= within=false
    while IFS= read -r line; do
        if [[ $line == '## '* ]]; then
            section=$line
        elif $within; then
            if [ "$line" = '```' ]; then within=false && echo; else printf '%s\n' "$line"; fi
        elif [ "$section" = '## Build and run' ] && [ "$line" = '```sh' ]; then
            within=true
        fi
    done <"$1"
}
read_by_ci() {  # read_by_ci FOLDER N: .ci/run's readme_command N in FOLDER; its output in got, its status in code
    (. "$source_dir/.ci/run" && cd "$1" && readme_command "$2") >"$work/got" 2>"$work/said" && code=0 || code=$?
    got=$(cat "$work/got")
}

mkdir "$work/small"
cat >"$work/small/README.md" <<'FIXTURE'
# A small tree
```sh
echo before
```
## Build and run
```console
$ echo shown
```
```sh
echo one
echo one more
```
Between them.
```sh
echo two
```
## Later
```sh
echo after
```
FIXTURE
for folder in "$source_dir" "$work/small"; do
    mapfile -t -d '' want < <(blocks_under_build_and_run "$folder/README.md" | awk -v RS= -v ORS='\0' 1)
    [ ${#want[@]} = 2 ] || fail "$folder/README.md: ${#want[@]} sh blocks under Build and run, not the two commands"
    for n in 1 2; do
        read_by_ci "$folder" $n
        [ "$code" = 0 ] && [ "$got" = "${want[n - 1]-}" ] ||
            fail "$folder/README.md: block $n read by .ci/run as '$got' (status $code), not '${want[n - 1]-}'"
    done
    read_by_ci "$folder" 3
    [ "$code" = 1 ] && [ "$(cat "$work/said")" = 'README.md has no sh block number 3 under "## Build and run"' ] ||
        fail "$folder/README.md: block 3 read with status $code, saying: $(cat "$work/said")"
done
# It runs each block so that a line that fails stops it, and the program's
# block passes only if it ran the program: a parent and a child each said what
# fork returned to them; what a block prints is shown as it runs, and nothing
# is left behind.  Each case: the function, the block, then the status and
# the message it must end with.
runs='pid 2: fork returned 0
pid 1: fork returned 2'
mkdir "$work/tmp"
while IFS='|' read -r function block want_code want_said; do
    block=${block//\\n/$'\n'}
    (export TMPDIR=$work/tmp && . "$source_dir/.ci/run" && "$function" "$block") >"$work/got" 2>"$work/said" &&
        code=0 || code=$?
    got=$(cat "$work/got") said=$(cat "$work/said")
    [ "$code" = "$want_code" ] && [ "$said" = "$want_said" ] && { [ "$code" != 0 ] || [ "$got" = "$runs" ]; } ||
        fail "$function '$block': status $code, printing '$got' and saying '$said'"
done <<'CASES'
run_block|false\necho ran on|1|
run_block|echo 'pid 2: fork returned 0'\necho 'pid 1: fork returned 2'|0|
run_program_command|echo 'pid 2: fork returned 0'\necho 'pid 1: fork returned 2'|0|
run_program_command|false\necho 'pid 2: fork returned 0'\necho 'pid 1: fork returned 2'|1|
run_program_command|exit 3|3|
run_program_command|true|1|the README's program command ran no fork-demo: no parent and child said what fork returned
run_program_command|echo 'pid 2: fork returned 0'|1|the README's program command ran no fork-demo: no parent and child said what fork returned
run_program_command|echo 'pid 1: fork returned 2'|1|the README's program command ran no fork-demo: no parent and child said what fork returned
run_program_command|echo 'pid 2: fork returned 0 '\necho 'pid 1: fork returned 2'|1|the README's program command ran no fork-demo: no parent and child said what fork returned
CASES
[ -z "$(ls -A "$work/tmp")" ] || fail "the blocks' runs left in TMPDIR: $(ls -A "$work/tmp")"
# Its builds use every processor, up to 6 on a machine shared with others.
mkdir "$work/bin"
for processors in 1 3 6 15; do
    printf '#!/bin/sh\necho %s\n' "$processors" >"$work/bin/nproc"
    chmod +x "$work/bin/nproc"
    want=$((processors < 6 ? processors : 6))
    got=$(PATH="$work/bin:$PATH" && . "$source_dir/.ci/run" && echo "$CMAKE_BUILD_PARALLEL_LEVEL")
    [ "$got" = "$want" ] || fail "on $processors processors .ci/run builds with $got, not $want"
done
[ $status = 0 ] && echo ".ci/run reads the README's two commands, and those alone, runs them as it should, and builds on up to 6 processors"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every command that README.md shows together with its output (a "$ "
# line in a console block, the lines after it being what it printed) and fails
# unless each prints just that, process ids aside.  The commands run as
# written, in a scratch folder whose build/release/fork-demo is the binary
# under test; each is killed, with all it started, after 10 seconds.
# Usage: readme.sh README BINARY
set -euo pipefail
readme=$1 binary=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build/release"
ln -s "$binary" "$scratch/build/release/fork-demo"

# In a sanitized build: LeakSanitizer cannot work under strace, which some of
# the commands use.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

normalize() { sed -E 's/pid [0-9]+/pid N/g'; }

status=0
count=0
check() {  # check COMMAND EXPECTED
    local actual
    # timeout puts itself and the command in a process group of their own,
    # and on expiry signals the whole group.
    actual=$(cd "$scratch" && timeout -k 1 10 bash -c "$1" 2>&1 </dev/null) || true
    count=$((count + 1))
    if [ "$(normalize <<<"$actual")" = "$(normalize <<<"$2")" ]; then
        echo "as the README shows: \$ $1"
    else
        echo "FAILED: \$ $1"
        diff <(normalize <<<"$2") <(normalize <<<"$actual" | head -c 4096) | head -n 20 || true
        status=1
    fi
}

in_console=false
command=
expected=
while IFS= read -r line; do
    if ! $in_console; then
        [ "$line" != '```console' ] || in_console=true
        continue
    fi
    if [ "$line" = '```' ] || [[ $line == '$ '* ]]; then
        [ -z "$command" ] || check "$command" "$expected"
        command=
        expected=
        if [ "$line" = '```' ]; then
            in_console=false
        else
            command=${line#\$ }
        fi
        continue
    fi
    expected+="${expected:+$'\n'}$line"
done <"$readme"

if [ "$count" -eq 0 ]; then
    echo "FAILED: $readme shows no command with its output"
    exit 1
fi
exit $status

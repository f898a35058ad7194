#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The linters' versions that CONTRIBUTING.md gives for this machine's Debian
# release are the ones installed here.  CI installs the linters in each of its
# Debian releases, so each row is checked there; a machine without a row
# (testing) or without the linters skips (status 77).  The sentence before
# the table names the releases of its rows, on every machine.
# Usage: linters.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

release=$(. /etc/os-release && echo "${VERSION_ID-}")
row=$(awk -F'|' -v release="$release" '
    /^\| Debian \| clang-format \| clang-tidy \| cppcheck \|$/ { table = 1; next }
    table && !/^\|/ { exit }
    table && $2 == " " release " " { print $3 $4 $5 }' "$source_dir/CONTRIBUTING.md")
if ! grep -q '^| Debian | clang-format | clang-tidy | cppcheck |$' "$source_dir/CONTRIBUTING.md"; then
    echo "FAILED: CONTRIBUTING.md has no table of the linters' versions"
    exit 1
fi
# The sentence that leads to the table names the releases its rows give.
releases=$(awk -F'|' '
    /^\| Debian \| clang-format \| clang-tidy \| cppcheck \|$/ { table = 1; next }
    table && !/^\|/ { exit }
    table && $2 !~ /^-+$/ { gsub(/ /, "", $2); print $2 }' "$source_dir/CONTRIBUTING.md" |
    sed '$!s/$/,/' | tr '\n' ' ' | sed 's/, \([^ ]*\) $/ and \1/; s/ $//')
if ! grep -qF "Debian $releases alike:" <(awk '/^\| Debian \| clang-format/ { exit } { print }' \
    "$source_dir/CONTRIBUTING.md" | tail -n 3 | tr '\n' ' '); then
    echo "FAILED: the sentence before CONTRIBUTING.md's table of linters does not say 'Debian $releases alike'"
    exit 1
fi
if [ -z "$row" ]; then
    echo "CONTRIBUTING.md gives no linters' versions for Debian '$release'"
    # CI runs only releases that the table must have.
    [ -z "${CI-}" ] || { echo "FAILED: CI runs on a Debian whose linters the table does not give"; exit 1; }
    exit 77
fi
read -r format tidy cppcheck <<<"$row"

status=0 checked=0
# check NAME WANT GOT: GOT is empty when the linter is not installed.
check() {
    [ -n "$3" ] || { echo "$1: not installed"; return; }
    checked=$((checked + 1))
    if [ "$2" = "$3" ]; then
        echo "$1 $3, as CONTRIBUTING.md says for Debian $release"
    else
        echo "FAILED: CONTRIBUTING.md gives $1 $2 for Debian $release; this one is $3"
        status=1
    fi
}
version() {  # version COMMAND PATTERN: the first match of PATTERN in COMMAND --version
    command -v "$1" >/dev/null || return 0
    "$1" --version | grep -oE "$2" | head -n 1 | grep -oE '[0-9]+(\.[0-9]+)?$'
}
check clang-format "$format" "$(version clang-format 'clang-format version [0-9]+')"
check clang-tidy "$tidy" "$(version clang-tidy 'LLVM version [0-9]+')"
check cppcheck "$cppcheck" "$(version cppcheck 'Cppcheck [0-9]+\.[0-9]+')"
[ "$checked" != 0 ] || exit 77
exit $status

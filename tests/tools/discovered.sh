#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every case that a test binary holds is one that CTest runs: each binary
# lists its cases, and for each of them CTest has a test that runs that
# binary with that case's filter.  A main that never ran GoogleTest, or a
# discovery that was lost, would leave the suite green with those cases
# unrun.
# Usage: discovered.sh CTEST BUILD_DIR BINARY...
set -euo pipefail
ctest=$1 build=$2
shift 2
. "$(dirname "$0")/../support/script.sh"
export LC_ALL=C  # one order of names for sort and comm
# Each test's command, one element a line: the binary, then "--gtest_filter=Suite.Case".
"$ctest" --test-dir "$build" --show-only=json-v1 |
    awk '/^ *"\// { binary = $0; sub(/^ *"/, "", binary); sub(/",?$/, "", binary) }
         /^ *"--gtest_filter=/ { name = $0; sub(/^ *"--gtest_filter=/, "", name); sub(/",?$/, "", name); print binary " " name }' |
    sort >"$work/run"
for binary in "$@"; do
    # "Suite." then "  Case  # GetParam() = ...": one "BINARY Suite.Case" a line.
    "$binary" --gtest_list_tests |
        awk -v binary="$binary" '/^[^ ]/ { suite = $1; next } { print binary " " suite $1 }' | sort >"$work/listed"
    [ -s "$work/listed" ] || fail "$binary lists no case"
    missing=$(comm -23 "$work/listed" "$work/run")
    [ -z "$missing" ] || fail "CTest does not run these cases: $(head -n 3 <<<"$missing" | tr '\n' ' ')"
done
[ $status = 0 ] && echo "CTest runs every case of each test binary"
exit $status

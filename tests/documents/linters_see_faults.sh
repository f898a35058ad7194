#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# linters.sh against a small CONTRIBUTING.md of its own and stand-in linters
# that print the versions each case gives: a linter of another version fails
# it, naming the linter and both versions; a linter that is not installed is
# said so and passed over; with none installed, or no row for this release
# outside CI, it skips (77); in CI a missing row fails it.
# Usage: linters_see_faults.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
. "$(dirname "$0")/../support/script.sh"

release=$(. /etc/os-release && echo "${VERSION_ID-}")
[ -n "$release" ] || { echo "this Debian has no release number (testing): no row to give it"; exit 77; }

# The tools linters.sh uses, and no linter of this machine's.
mkdir "$work/tools"
for tool in awk grep sed tr tail head; do ln -s "$(command -v "$tool")" "$work/tools/$tool"; done

# case_of NAME CI ROW LINTERS WANT_STATUS WANT_SAID: CONTRIBUTING.md's table
# holds ROW ("" for none) for this release, the stand-ins are LINTERS (each
# NAME=VERSION), CI is set when CI is "ci"; linters.sh must end with
# WANT_STATUS, and its output hold each line of WANT_SAID.
case_of() {
    local name=$1 ci=$2 row=$3 linters=$4 want_status=$5 want_said=$6 tree=$work/$1 linter said code line
    local before=$status releases=99
    status=0
    [ -z "$row" ] || releases="$release and 99"
    mkdir -p "$tree/bin"
    {
        printf '%s\n' '# Contributing' '' 'The linters must report nothing, in the versions of Debian' \
            "$releases alike:" '' '| Debian | clang-format | clang-tidy | cppcheck |' '|---|---|---|---|'
        [ -z "$row" ] || echo "| $release | $row |"
        printf '%s\n' '| 99 | 30 | 30 | 3.1 |' '' 'After the table.'
    } >"$tree/CONTRIBUTING.md"
    for linter in $linters; do
        case $linter in
            clang-format=*) printf '#!/bin/sh\necho "Debian clang-format version %s.0.6"\n' "${linter#*=}" ;;
            clang-tidy=*) printf '#!/bin/sh\nprintf "Debian LLVM version %s.0.6\\n  Optimized build.\\n"\n' "${linter#*=}" ;;
            cppcheck=*) printf '#!/bin/sh\necho "Cppcheck %s"\n' "${linter#*=}" ;;
        esac >"$tree/bin/${linter%%=*}"
        chmod +x "$tree/bin/${linter%%=*}"
    done
    said=$(env -u CI ${ci:+CI=true} PATH="$tree/bin:$work/tools" \
        "$BASH" "$source_dir/tests/documents/linters.sh" "$tree" 2>&1) && code=0 || code=$?
    [ "$code" = "$want_status" ] || fail "$name: status $code, not $want_status, saying: $said"
    while IFS= read -r line; do
        [ -z "$line" ] || grep -qxF -- "$line" <<<"$said" || fail "$name: did not say '$line', but: $said"
    done <<<"$want_said"
    [ "$status" != 0 ] || echo "$name: status $code, as it should"
    status=$((status | before))
}

row='14 | 14 | 2.10'
case_of AllAsTheTableSays '' "$row" 'clang-format=14 clang-tidy=14 cppcheck=2.10' 0 "clang-format 14, as CONTRIBUTING.md says for Debian $release
clang-tidy 14, as CONTRIBUTING.md says for Debian $release
cppcheck 2.10, as CONTRIBUTING.md says for Debian $release"
case_of AClangFormatOfAnotherVersion '' "$row" 'clang-format=15 clang-tidy=14 cppcheck=2.10' 1 \
    "FAILED: CONTRIBUTING.md gives clang-format 14 for Debian $release; this one is 15"
case_of AClangTidyOfAnotherVersion '' "$row" 'clang-format=14 clang-tidy=13 cppcheck=2.10' 1 \
    "FAILED: CONTRIBUTING.md gives clang-tidy 14 for Debian $release; this one is 13"
case_of ACppcheckOfAnotherVersion '' "$row" 'clang-format=14 clang-tidy=14 cppcheck=2.11' 1 \
    "FAILED: CONTRIBUTING.md gives cppcheck 2.10 for Debian $release; this one is 2.11"
case_of OneInstalled '' "$row" 'cppcheck=2.10' 0 "clang-format: not installed
clang-tidy: not installed
cppcheck 2.10, as CONTRIBUTING.md says for Debian $release"
case_of NoneInstalled '' "$row" '' 77 'clang-format: not installed'
case_of NoRowForThisRelease '' '' 'clang-format=14' 77 "CONTRIBUTING.md gives no linters' versions for Debian '$release'"
case_of NoRowForThisReleaseInCi ci '' 'clang-format=14' 1 \
    "FAILED: CI runs on a Debian whose linters the table does not give"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The linters as CI runs them (.ci/run) and as CONTRIBUTING.md tells a
# contributor to: the same options, and with them each linter fails on a file
# that has a finding for it and passes one that has none, with the tree's own
# settings, so that "must report nothing" is what stops a change.  Skipped
# (77) where the linters are not installed.
# Usage: ci_linters.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
for linter in clang-format clang-tidy cppcheck; do
    command -v "$linter" >/dev/null || { echo "$linter is not installed"; exit 77; }
done

. "$(dirname "$0")/../support/script.sh"

# options LINTER FILE: the options of FILE's first command that LINTER begins,
# its lines joined, one a line and sorted.
options() {
    awk -v linter="$1" '
        !on && $1 == linter { on = 1 }
        on { more = /\\$/; sub(/\\$/, ""); text = text " " $0; if (!more) { print text; exit } }' "$2" |
        tr ' ' '\n' | grep -E '^-' | sort -u || true
}
for linter in clang-format cppcheck; do
    ci=$(options "$linter" "$source_dir/.ci/run")
    [ -n "$ci" ] || { fail ".ci/run runs no $linter"; continue; }
    # --quiet changes only what CI's log shows.
    told=$(options "$linter" "$source_dir/CONTRIBUTING.md")
    [ "$(grep -vx -- --quiet <<<"$ci")" = "$(grep -vx -- --quiet <<<"$told")" ] ||
        fail "CONTRIBUTING.md runs $linter with $(echo $told), CI with $(echo $ci)"
done
# clang-tidy reads the compile commands of the build folder after -p: the
# release build's, for a contributor as for CI.
tidy_folder() { grep -o -m 1 'clang-tidy.* -p [^ ]*' "$1" | sed 's/.* -p //'; }
ci=$(tidy_folder "$source_dir/.ci/run")
[ -n "$ci" ] && [ "$(tidy_folder "$source_dir/CONTRIBUTING.md")" = "$ci" ] ||
    fail "CONTRIBUTING.md runs clang-tidy on the compile commands of $(tidy_folder "$source_dir/CONTRIBUTING.md"), CI on ${ci:-none}'s"

# A file with a finding for each linter (its layout, a variable never read,
# atoi's unchecked conversion), and one with none; the tree's settings.
cp "$source_dir/.clang-format" "$source_dir/.clang-tidy" "$source_dir/.cppcheck-suppressions" "$work/"
printf '#include <cstdlib>\nint parse(const char* s) { int unused = 1;  return std::atoi(s); }\n' >"$work/finding.cpp"
printf 'int twice(int x) { return 2 * x; }\n' >"$work/none.cpp"
printf '[%s,%s]\n' "{\"directory\": \"$work\", \"command\": \"c++ -c finding.cpp\", \"file\": \"finding.cpp\"}" \
    "{\"directory\": \"$work\", \"command\": \"c++ -c none.cpp\", \"file\": \"none.cpp\"}" \
    >"$work/compile_commands.json"
lint() {  # lint FILE: each linter as CI runs it, on FILE; which of them failed
    local failed=()
    # shellcheck disable=SC2046 # the options are words
    clang-format $(options clang-format "$source_dir/.ci/run") "$1" >/dev/null 2>&1 || failed+=(clang-format)
    clang-tidy --quiet -p "$work" "$1" >/dev/null 2>&1 || failed+=(clang-tidy)
    # shellcheck disable=SC2046
    cppcheck $(options cppcheck "$source_dir/.ci/run") "$1" >/dev/null 2>&1 || failed+=(cppcheck)
    echo "${failed[*]-}"
}
got=$(cd "$work" && lint finding.cpp)
[ "$got" = "clang-format clang-tidy cppcheck" ] || fail "on a file with a finding for each, only '$got' failed"
got=$(cd "$work" && lint none.cpp)
[ -z "$got" ] || fail "on a file with no finding, '$got' failed"
[ $status = 0 ] && echo "CI's linters and CONTRIBUTING.md's fail on a finding, and only then"
exit $status

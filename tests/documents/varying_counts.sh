#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A count that varies from run to run, shown in a "console varies" block,
# stays within what the prose before the block says of every run: each
# block's command, as written, run a few times.
# Usage: varying_counts.sh SOURCE_DIR FORK_DEMO
set -euo pipefail
source_dir=$1 fork_demo=$2
. "$(dirname "$0")/../support/script.sh"

mkdir -p "$work/build/release"
ln -s "$fork_demo" "$work/build/release/fork-demo"
# The command of the first console block after the line that holds TEXT.
command_after() {  # command_after DOCUMENT TEXT
    awk -v text="$2" 'index($0, text) { after = 1 } after && /^```console/ { within = 1; next }
        within && /^\$ / { sub(/^\$ /, ""); print; exit }' "$source_dir/$1"
}

# DOCUMENT|the prose's words|the least|the most|the only counts, if only some
while IFS='|' read -r document words least most only; do
    command=$(command_after "$document" "$words")
    [ -n "$command" ] || { fail "$document: no block after \"$words\""; continue; }
    for run in 1 2 3 4 5; do
        count=$(cd "$work" && timeout -k 1 20 bash -c "$command" </dev/null 2>&1 | xargs) || true
        if ! [[ $count =~ ^[0-9]+$ ]] || ((count < least || count > most)) ||
            { [ -n "$only" ] && [[ " $only " != *" $count "* ]]; }; then
            fail "$document: \$ $command printed '$count' in run $run, which \"$words\" does not allow"
            continue 2
        fi
    done
    echo "$document: \$ $command: within what \"$words\" says, five runs of five"
done <<'CASES'
doc/advanced.md|The parent's 52 lines are always|52|104|
doc/advanced.md|52 is a run whose child was ended, 104 one|52|104|52 104
CASES
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# whole_run.sh, the runner of every test binary, on cases of the deadline's
# stand-in: it passes the binary's status on, fails a binary that ended
# before GoogleTest had finished and says so on standard error, and leaves
# nothing in the temporary folder.  CTest runs this script itself, not through
# the runner, which would pass it however it failed were the runner broken.
# Usage: whole_run_test.sh STAND_IN
set -euo pipefail
stand_in=$1
. "$(dirname "$0")/script.sh"
runner=$(dirname "$0")/whole_run.sh

# filter|status|told: each case, the status the runner must end with, and
# whether it says the binary ended early.
while IFS='|' read -r filter want told; do
    mkdir "$work/$filter"
    # The stand-in lingers a second after its case; one that hangs is ended.
    TMPDIR=$work/$filter FORK_DEMO_CASE_SECONDS=1 timeout -k 1 20 bash "$runner" "$stand_in" \
        "--gtest_filter=$filter" >/dev/null 2>"$work/$filter.err" && code=0 || code=$?
    echo "$filter: exit $code"
    [ "$code" = "$want" ] || fail "$filter: exit $code, not $want"
    said=
    [ "$told" = no ] || said="$stand_in ended (status 0) before GoogleTest had finished"
    [ "$(cat "$work/$filter.err")" = "$said" ] || fail "$filter: said '$(cat "$work/$filter.err")', not '$said'"
    [ -z "$(ls -A "$work/$filter")" ] || fail "$filter: left in TMPDIR: $(ls -A "$work/$filter")"
done <<'CASES'
Ends.InTime|0|no
Fails.AsGoogleTestTellsIt|1|no
Ends.ByExitingInItsMiddle|1|yes
CASES
exit $status

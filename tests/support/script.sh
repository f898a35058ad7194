# SPDX-License-Identifier: MIT
# Sourced by a test script: a scratch folder, $work, which goes when the
# script ends, and fail, which says what failed and makes the script's status,
# $status, 1, and its exit status 1 however it then ends.  However the script
# ends (or is ended: SIGINT, SIGTERM and SIGHUP end it with status 1), the jobs
# it started and that still run are ended with it, and waited for.
# Usage: . "$(dirname "$0")/../support/script.sh"
work=$(mktemp -d)
end_the_script() {
    local code=$? running
    running=$(jobs -p)
    [ -z "$running" ] || { kill $running 2>/dev/null; wait; } || true
    rm -rf "$work"
    # A script that failed a check ends with 1, whatever its last word was:
    # 0, or the skip's 77.
    ((${status:-0} == 0 || code == 1)) || exit 1
}
trap end_the_script EXIT
trap 'exit 1' INT TERM HUP
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

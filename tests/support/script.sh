# SPDX-License-Identifier: MIT
# Sourced by a test script: a scratch folder, $work, which goes when the
# script ends, and fail, which says what failed and makes the script's final
# status, $status, 1.  However the script ends (or is ended: SIGINT, SIGTERM
# and SIGHUP end it with status 1), the jobs it started and that still run
# are ended with it, and waited for.
# Usage: . "$(dirname "$0")/../support/script.sh"
work=$(mktemp -d)
end_the_script() {
    local running
    running=$(jobs -p)
    [ -z "$running" ] || { kill $running 2>/dev/null; wait; } || true
    rm -rf "$work"
}
trap end_the_script EXIT
trap 'exit 1' INT TERM HUP
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

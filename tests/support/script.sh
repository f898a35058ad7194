# SPDX-License-Identifier: MIT
# Sourced by a test script: a scratch folder, $work, which goes when the
# script ends, and fail, which says what failed and makes the script's final
# status, $status, 1.
# Usage: . "$(dirname "$0")/../support/script.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

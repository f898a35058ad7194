#!/bin/sh
# SPDX-License-Identifier: MIT
# Every GoogleTest binary's runner (CMake's emulator of it, so that CTest runs
# each case through it): the binary's status, and a failure when it ended
# before GoogleTest had finished.  A case that ended the test process with
# _exit(0), in its own code or in a fork that took the other branch, would
# pass otherwise.  GoogleTest makes the file that TEST_PREMATURE_EXIT_FILE
# names as it starts, and removes it once it is done.
# Usage: whole_run.sh TEST_BINARY ARGUMENT...
set -eu
mark=$(mktemp)
TEST_PREMATURE_EXIT_FILE=$mark "$@" && status=0 || status=$?
if [ -e "$mark" ]; then
    rm -f "$mark"
    echo "$1 ended (status $status) before GoogleTest had finished" >&2
    [ "$status" != 0 ] || status=1
fi
exit $status

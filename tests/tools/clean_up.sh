#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The clean-up of the scripts that make mounts, when a step fails or a tool
# they ask fails.  .ci/root's clean-up, sourced from the script itself, with a
# copy that has a bind mount of the same file system in it, and with a
# findmnt that dies of SIGPIPE; and tests/packages/reproducible.sh, run whole,
# with a build that fails and with a mount that fails.  In a mount namespace
# of this test's own, whose mounts vanish with it.
# Usage: clean_up.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

# In a mount namespace of its own, or skipped where none can be had.
. "$(dirname "$0")/own_mounts.sh" "$0" "$@"

status=0
fail() {
    echo "FAILED: $*"
    status=1
}

# root_cleanup CASE MOUNTED FINDMNT OUTCOME: .ci/root's clean-up of a copy in
# which a folder of the same file system is bind-mounted (MOUNTED yes) or
# nothing is, with the real findmnt or one that dies of SIGPIPE once it has
# written the first line (as when grep -q stops reading); OUTCOME is removed
# or kept, and a kept copy's bound folder must still hold its file.
root_cleanup() {
    local case=$1 mounted=$2 findmnt=$3 outcome=$4
    local work=$scratch/$case/run.ABCDEF kept=$scratch/$case/kept
    mkdir -p "$work/root/mnt" "$kept"
    echo precious >"$kept/file"
    [ "$mounted" = no ] || mount --bind "$kept" "$work/root/mnt"
    local said code=0
    said=$(bash -c '
        set -euo pipefail
        source "$1/.ci/root"
        work=$2
        [ "$3" = real ] || findmnt() { command findmnt "$@" | sed -n 1p; return 141; }
        cleanup
    ' clean-up "$source_dir" "$work" "$findmnt" 2>&1) || code=$?
    [ -z "$(mounted_under "$work")" ] || umount "$work/root/mnt"
    [ -e "$kept/file" ] || fail "$case: the clean-up deleted a file through the bind mount"
    case $outcome in
        removed) [ ! -e "$work" ] || fail "$case: the copy was left in place: $said" ;;
        kept)
            [ -d "$work/root" ] || fail "$case: the copy was deleted"
            [[ $said == *"left in place"* ]] || fail "$case: it did not say the copy was left in place: $said"
            ;;
    esac
    echo "$case: exit $code, said: ${said:-nothing}"
}
root_cleanup NothingMounted no real removed
root_cleanup ABindMount yes real kept
root_cleanup FindmntDiesOfSigpipe yes sigpipe kept
root_cleanup FindmntDiesOfSigpipeWithNothingMounted no sigpipe kept

# rebuild_fails CASE CMAKE [STAND_IN]: reproducible.sh with CMAKE as its
# cmake, and STAND_IN (a command that refuses, and says so) first on PATH as
# mount; it must fail, get as far as the refusal, and leave nothing in
# TMPDIR.  (It mounts only as root.)
rebuild_fails() {
    local case=$1 cmake=$2 stand_in=${3-}
    local tmp=$scratch/$case/tmp bin=$scratch/$case/bin code
    mkdir -p "$tmp" "$bin"
    [ -z "$stand_in" ] || printf '#!/bin/sh\necho "%s: refused by the test" >&2\nexit 32\n' "$stand_in" >"$bin/$stand_in"
    chmod -R +x "$bin"
    env PATH="$bin:$PATH" TMPDIR="$tmp" timeout -k 1 60 \
        bash "$source_dir/tests/packages/reproducible.sh" "$source_dir" "$cmake" false "$scratch/$case/work" \
        >"$scratch/$case.out" 2>&1 && code=0 || code=$?
    [ "$code" != 0 ] || fail "$case: reproducible.sh passed with a step that fails"
    [ -z "$stand_in" ] || grep -qF "$stand_in: refused by the test" "$scratch/$case.out" ||
        fail "$case: reproducible.sh did not get as far as $stand_in"
    local left
    left=$(ls -A "$tmp")
    [ -z "$left" ] || fail "$case: left behind in TMPDIR: $left"
    echo "$case: exit $code"
    sed 's/^/    /' "$scratch/$case.out"
}
rebuild_fails ABuildThatFails false
rebuild_fails AMountThatFails false mount
exit $status

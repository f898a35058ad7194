#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/vm-test without a virtual machine: how it stops, run by a user other
# than root, the defaults its opening comment gives, and its functions,
# sourced from the script itself.  Its verdict,
# from a table of the statuses its parts may end with; and its clean-up, run
# by the EXIT trap after a step that fails, in a mount namespace of this
# test's own, against a scratch root with mounts nested in it and a process
# running inside it.
# Usage: vm_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

status=0
fail() {
    echo "FAILED: $*"
    status=1
}

# Run by a user other than root, tools/vm-test stops before it does anything:
# a wrong use with status 2, a right one with 1, as it must run as root.  It
# says so on stderr alone; stdout, which is for the result, stays empty.
# Once, before the test starts again in its own mount namespace.
use_of_vm_test() {
    local as_nobody=() arguments want_code want_err code out err said
    [ "$(id -u)" != 0 ] || as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    # As root, a right use would make Debian roots and install packages.
    if [ "$("${as_nobody[@]}" id -u)" = 0 ]; then
        fail "vm-test's use: the run as another user is root's"
        return
    fi
    said=$(mktemp)
    while IFS='|' read -r arguments want_code want_err; do
        # shellcheck disable=SC2086 # the arguments are words
        # Read from a descriptor opened here: nobody may not reach a tree in
        # root's own folder.
        out=$("${as_nobody[@]}" bash /dev/fd/3 $arguments 3<"$source_dir/tools/vm-test" 2>"$said") && code=0 || code=$?
        err=$(cat "$said")
        [ "$code" = "$want_code" ] && [ "$err" = "$want_err" ] && [ -z "$out" ] ||
            fail "vm-test $arguments: status $code, said '$out' and '$err', not $want_code and '$want_err'"
    done <<END
|2|usage: tools/vm-test ARCH, where ARCH is one of: arm64 armhf riscv64
arm64 armhf|2|usage: tools/vm-test ARCH, where ARCH is one of: arm64 armhf riscv64
mips|2|usage: tools/vm-test ARCH, where ARCH is one of: arm64 armhf riscv64
arm64|1|tools/vm-test: must run as root (debootstrap, chroot, binfmt_misc)
armhf|1|tools/vm-test: must run as root (debootstrap, chroot, binfmt_misc)
riscv64|1|tools/vm-test: must run as root (debootstrap, chroot, binfmt_misc)
END
    rm -f "$said"
    [ "$status" != 0 ] || echo "vm-test's use: every row of the table checked"
}

# Each setting that vm-test's opening comment lists has the default it gives
# there in parentheses, "(4)" or "(default true)", the script's own; and it
# lists every setting that the script gives a default.
defaults_of_vm_test() {
    local name value checked=0
    while read -r name value; do
        if grep -qF -e "\${$name:-$value}" -e "\${$name-$value}" "$source_dir/tools/vm-test"; then
            checked=$((checked + 1))
        else
            fail "vm-test's opening comment gives $name the default $value, which the script does not"
        fi
    done < <(awk '/^# The environment may set:/ { within = 1; next } within && !/^#/ { exit }
        within && /^#   [A-Z_]+ / { if (name) print name, text; name = $2; text = $0; next }
        within { text = text " " $0 }
        END { if (name) print name, text }' "$source_dir/tools/vm-test" |
        sed -nE 's/^([A-Z_]+) [^(]*\((default )?([^:)]*)[:)].*/\1 \3/p')
    # And every setting the script gives a default is one the comment lists.
    local defaulted
    defaulted=$(grep -oE '\$\{[A-Z_]+:?-' "$source_dir/tools/vm-test" | sort -u | wc -l)
    [ "$checked" = "$defaulted" ] ||
        fail "vm-test's opening comment gives $checked settings' defaults, where the script has $defaulted"
    [ "$status" != 0 ] || echo "vm-test's defaults: each is the one its opening comment gives"
}
[ "${FORK_DEMO_OWN_MOUNTS-}" = yes ] || use_of_vm_test
[ "${FORK_DEMO_OWN_MOUNTS-}" = yes ] || defaults_of_vm_test
[ "$status" = 0 ] || exit "$status"

# In a mount namespace of its own, or skipped where none can be had.
. "$(dirname "$0")/own_mounts.sh" "$0" "$@"

# verdict CTEST_STATUS VM_STATUS: what it says and the status it ends with.
# CTEST_STATUS is empty when the guest wrote none; 124 is timeout's own
# status, 137 that of a qemu that timeout had to kill.
while read -r ctest vm said; do
    [ "$ctest" != - ] || ctest=
    got=$(source "$source_dir/tools/vm-test" && verdict "$ctest" "$vm" 4800) && code=0 || code=$?
    want_code=1
    [ "$said" != PASS ] || want_code=0
    [ "$got" = "$said" ] && [ "$code" = "$want_code" ] ||
        fail "verdict '$ctest' '$vm': said '$got' with status $code, not '$said' with status $want_code"
done <<'EOF'
0 0 PASS
1 0 FAIL: ctest exit status 1
8 0 FAIL: ctest exit status 8
- 0 FAIL: ctest wrote no exit status
0 1 FAIL: qemu exit status 1
0 124 FAIL: the virtual machine was still running after 4800 s and was killed
- 124 FAIL: the virtual machine was still running after 4800 s and was killed; ctest wrote no exit status
0 137 FAIL: the virtual machine was still running after 4800 s and was killed
2 139 FAIL: qemu exit status 139; ctest exit status 2
EOF
echo "verdict: every row of the table checked"


# run COMMAND: a step ends with its command's own status, and what the
# command prints goes to standard error, as standard output is for the result.
for want in 0 3; do
    got=$(source "$source_dir/tools/vm-test" && run sh -c "echo said; echo warned >&2; exit $want" 2>"$scratch/run.err") &&
        code=0 || code=$?
    [ "$code" = "$want" ] && [ -z "$got" ] && [ "$(cat "$scratch/run.err")" = $'said\nwarned' ] ||
        fail "run of a step ending $want: status $code, said '$got' and '$(cat "$scratch/run.err")'"
done
echo "run: a step's status and what it said, on standard error"

# unmount_all where findmnt fails: it fails, and says on standard error that
# mounts may remain.
got=$(source "$source_dir/tools/vm-test" && root=$scratch/none && findmnt() { return 1; } &&
    unmount_all 2>"$scratch/findmnt.err") && code=0 || code=$?
[ "$code" = 1 ] && [ -z "$got" ] &&
    [ "$(cat "$scratch/findmnt.err")" = "tools/vm-test: findmnt failed: mounts under $scratch/none may remain" ] ||
    fail "unmount_all where findmnt fails: status $code, said '$got' and '$(cat "$scratch/findmnt.err")'"
echo "unmount_all: a findmnt that fails is a failure, told on standard error"

# unmount_all where a mount will not go, even lazily: it says which on
# standard error, goes on to the mounts above it, deepest first, and fails.
code=0
fake=$scratch/fake
got=$(source "$source_dir/tools/vm-test" && root=$fake &&
    findmnt() { printf '%s\n' / "$fake/a" "$fake/a/b" "$fake-other"; } &&
    umount() { echo "umount $*" >>"$scratch/umounts"; [ "$1" = -l ] && [ "$2" != "$fake/a/b" ]; } &&
    unmount_all 2>"$scratch/umount.err") || code=$?
[ "$code" = 1 ] && [ -z "$got" ] &&
    [ "$(cat "$scratch/umount.err")" = "tools/vm-test: could not unmount $fake/a/b" ] &&
    [ "$(cat "$scratch/umounts")" = "umount $fake/a/b
umount -l $fake/a/b
umount $fake/a
umount -l $fake/a" ] ||
    fail "unmount_all where a mount will not go: status $code, said '$got' and '$(cat "$scratch/umount.err")'," \
        "tried: $(cat "$scratch/umounts")"
echo "unmount_all: a mount that will not go is told on standard error, and the others still go"

# try CASE STAND_IN: a step fails while a process runs inside the root with
# its working folder in a nested mount (which keeps it busy), STAND_IN naming
# the part of the clean-up that fails too.
try() {
    local case=$1 stand_in=$2 root=$scratch/$1
    mkdir -p "$root/usr" "$root/dev"
    mount --bind /usr "$root/usr"
    mount -o remount,bind,ro "$root/usr"
    for link in bin lib lib64; do
        [ ! -e "/$link" ] || ln -s "usr/$link" "$root/$link"
    done
    mount -t tmpfs outer "$root/dev"
    mkdir "$root/dev/pts"
    mount -t tmpfs inner "$root/dev/pts"
    chroot "$root" /usr/bin/sh -c 'cd /dev/pts && exec sleep 60' &
    local inside=$! code=0
    # Until the process is inside, the clean-up would find nothing to kill.
    local tries=0
    until [ "$(readlink "/proc/$inside/root" 2>/dev/null)" = "$root" ]; do
        ((++tries < 100)) || { fail "$case: the process never ran inside the root"; return; }
        sleep 0.1
    done
    local out
    # A bash of its own: in this one, under "|| code=$?", set -e would not act.
    out=$(bash -c "$failing_step" failing-step "$source_dir" "$root" "$stand_in" 2>"$scratch/$case.err") || code=$?
    [ "$code" = 1 ] || fail "$case: the clean-up ended with status $code, not the failed step's 1"
    [[ $out == "FAIL test in "*" s: step build ended with status 1 "* ]] ||
        fail "$case: the clean-up said '$out', not which step failed"
    local left
    left=$(mounted_under "$root")
    [ -z "$left" ] || fail "$case: mounts left under the root: $left"
    # Deepest first, each mount goes, lazily where it is busy, and none is
    # told as one that would not.
    ! grep -F "could not unmount" "$scratch/$case.err" || fail "$case: the clean-up found a mount it could not unmount"
    # Killed, it is gone, or a zombie until this shell, its parent, waits.
    local state
    state=$(sed 's/.*) //' "/proc/$inside/stat" 2>/dev/null | cut -c1 || true)
    [ -z "$state" ] || [ "$state" = Z ] || fail "$case: the process inside the root still runs (state $state)"
    kill -KILL "$inside" 2>/dev/null || true
    wait "$inside" 2>/dev/null || true
    echo "$case: exit $code, said: $out"
    sed 's/^/    /' "$scratch/$case.err"
}

# The run that fails, with one of these stand-ins for a part of the clean-up
# that fails as it can for real: a kill that fails, as it does when the
# process was gone before the signal; an umount that fails once on every
# mount, as on one that is busy, where umount -l goes on.
failing_step='
    set -euo pipefail
    source "$1/tools/vm-test"
    root=$2 arch=test started=$(date +%s) step_started=$started durations= child=
    case $3 in
        kill_loses_its_race) kill() { builtin kill "$@" 2>/dev/null; return 1; } ;;
        umount_finds_it_busy) umount() { [ "$1" = -l ] || return 32; command umount "$@"; } ;;
    esac
    trap cleanup EXIT
    step build "a step that fails"
    false
'
try AKillThatLosesItsRace kill_loses_its_race
try BusyMounts umount_finds_it_busy
try NothingElseFails nothing_else_fails

# interrupt CASE PROGRAM: vm-test is stopped by SIGTERM while a step runs
# PROGRAM (sh -c); the clean-up sends the step's whole process group SIGTERM,
# then SIGKILL, quietly, and the run ends with SIGTERM's status.
interrupt() {
    local case=$1 root=$scratch/$1 tries=0 step code=0 out
    mkdir -p "$root"
    bash -c '
        set -euo pipefail
        source "$1/tools/vm-test"
        root=$2 arch=test started=$(date +%s) step_started=$started durations= child=
        trap cleanup EXIT
        trap "exit 143" TERM
        step build "a step that is stopped"
        run sh -c "$3" "$2"
    ' interrupted "$source_dir" "$root" "$2" >"$scratch/$case.out" 2>"$scratch/$case.err" &
    step=$!
    until [ -e "$root/started" ]; do
        ((++tries < 100)) || { fail "$case: the step never started"; kill -KILL $step; return; }
        sleep 0.1
    done
    kill -TERM $step
    wait $step || code=$?
    out=$(cat "$scratch/$case.out")
    [ "$code" = 143 ] || fail "$case: ended with status $code, not SIGTERM's 143"
    [[ $out == "FAIL test in "*" s: step build ended with status 143 "* ]] || fail "$case: said '$out'"
    [ "$(cat "$scratch/$case.err")" = "== vm-test test: build: a step that is stopped" ] ||
        fail "$case: said on stderr: $(cat "$scratch/$case.err")"
    # The group was the step's session: none of it runs (a zombie is its reaper's to wait for).
    ! grep -qv '^Z' <(ps -o stat= -s "$(cat "$root/session")") || fail "$case: the step's processes still run"
}
# One that ends on SIGTERM, and one that only SIGKILL ends.
interrupt StoppedStepEndsOnTerm 'trap "echo >\"$0/termed\"; exit 0" TERM; ps -o sid= $$ >"$0/session"; sleep 300 & : >"$0/started"; wait'
[ -e "$scratch/StoppedStepEndsOnTerm/termed" ] || fail "StoppedStepEndsOnTerm: the step was sent no SIGTERM"
interrupt StoppedStepEndsOnKill 'trap "" TERM; ps -o sid= $$ >"$0/session"; sleep 300 & : >"$0/started"; wait'
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/need on each of its paths.  The script itself runs, beside a package
# list of its own in which two packages are on no machine (one of them behind
# an include), with the real dpkg-query and with stand-ins for id, sudo and
# apt-get that record every call; sudo is on PATH only where a case puts it
# there.
# Usage: need.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/tools" "$scratch/bin" "$scratch/sudo"
cp "$source_dir/tools/need" "$scratch/tree/tools/need"
present="dpkg coreutils"  # on every Debian machine
absent="fork-demo-absent-one fork-demo-absent-two"
# Each missing package sits at its own depth of "@" includes, so that an
# include that took in nothing would leave one of them out.
cat >"$scratch/tree/tools/debian-packages" <<EOF
present: $present
base: @present fork-demo-absent-one
test: @base fork-demo-absent-two
EOF
for package in $present; do
    [ "$(dpkg-query -W -f='${Status}' "$package")" = "install ok installed" ] ||
        { echo "FAILED: $package is not installed, so this machine is no Debian machine to test on"; exit 1; }
done

# Every command there is, but for the stand-ins.
for path in /usr/local/bin/* /usr/bin/* /bin/* /usr/sbin/* /sbin/*; do
    name=${path##*/}
    case $name in id | sudo | apt-get) continue ;; esac
    [ -e "$scratch/bin/$name" ] || ln -s "$path" "$scratch/bin/$name"
done
cat >"$scratch/bin/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && exec echo "$STANDIN_UID"
exec /usr/bin/id "$@"
EOF
cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get as uid $STANDIN_UID: $*" >>"$STANDIN_LOG"
EOF
# STANDIN_SUDO: grants (at once), asks (for a password, which only a terminal
# can give), or refuses (the user is not in the sudoers file).
cat >"$scratch/sudo/sudo" <<'EOF'
#!/bin/sh
echo "sudo $*" >>"$STANDIN_LOG"
interactive=yes
if [ "$1" = -n ]; then
    interactive=no
    shift
fi
case $STANDIN_SUDO in
    grants) ;;
    asks) [ $interactive = yes ] || { echo "sudo: a password is required" >&2; exit 1; } ;;
    refuses) echo "$(id -un) is not in the sudoers file." >&2; exit 1 ;;
esac
[ "$1" = -v ] && exit 0
STANDIN_UID=0 exec "$@"
EOF
chmod +x "$scratch/bin/id" "$scratch/bin/apt-get" "$scratch/sudo/sudo"

status=0
fail() {
    echo "FAILED: $case: $*"
    status=1
}

# check CASE USE UID SUDO TERMINAL OUTCOME, where SUDO is none, grants, asks
# or refuses, TERMINAL yes or no, and OUTCOME nothing (nothing was missing),
# installed (apt-get as root installed exactly what was missing) or told (exit
# 1, and one line that says what to run).
check() {
    case=$1
    local use=$2 uid=$3 sudo=$4 terminal=$5 outcome=$6 path=$scratch/bin code=0
    [ "$sudo" = none ] || path=$scratch/sudo:$path
    local log=$scratch/$case.log err=$scratch/$case.err
    : >"$log"
    local command="sh tools/need $use 2>'$err'"
    if [ "$terminal" = yes ]; then  # standard input a terminal, as a user's shell has it
        command="script -qec \"$command\" /dev/null"
    fi
    (cd "$scratch/tree" && env PATH="$path" STANDIN_UID="$uid" STANDIN_SUDO="$sudo" STANDIN_LOG="$log" \
        timeout -k 1 10 sh -c "$command" </dev/null >/dev/null) || code=$?
    local calls
    calls=$(grep '^apt-get' "$log" || true)
    case $outcome in
        nothing)
            [ $code = 0 ] || fail "exit $code"
            [ ! -s "$log" ] || fail "called, with nothing missing: $(cat "$log")"
            [ ! -s "$err" ] || fail "said: $(cat "$err")"
            ;;
        installed)
            [ $code = 0 ] || fail "exit $code: $(cat "$err")"
            local first second
            first=$(sed -n 1p <<<"$calls")
            second=$(sed -n 2p <<<"$calls")
            [ "$(wc -l <<<"$calls")" = 2 ] || fail "expected two apt-get calls, update then install: $calls"
            [[ $first == "apt-get as uid 0: update"* ]] || fail "the first call is not apt-get update as root: $first"
            [[ $second == "apt-get as uid 0: "* ]] || fail "apt-get install did not run as root: $second"
            # What it was asked to install: the words that are neither options nor "install".
            local asked
            asked=$(sed 's/^apt-get as uid 0: //' <<<"$second" | tr ' ' '\n' | grep -v -e '^-' -e '^install$' | sort | tr '\n' ' ')
            [ "$asked" = "$(tr ' ' '\n' <<<"$absent" | sort | tr '\n' ' ')" ] ||
                fail "apt-get install was asked for [$asked], not for exactly the missing [$absent]"
            ;;
        told)
            [ $code = 1 ] || fail "exit $code, expected 1"
            [ -z "$calls" ] || fail "apt-get was called: $calls"
            [ "$(wc -l <"$err")" = 1 ] || fail "expected one line on standard error:$(printf '\n%s' "$(cat "$err")")"
            local said
            said=$(cat "$err")
            for package in $absent; do
                [[ $said == *"$package"* ]] || fail "the line does not name $package: $said"
            done
            for package in $present; do
                [[ " $said " != *" $package "* ]] || fail "the line names $package, which is installed: $said"
            done
            [[ $said == *"apt-get update"*"apt-get install"* ]] ||
                fail "the line does not say to run apt-get update before apt-get install: $said"
            ;;
    esac
    echo "$case: exit $code"
    sed 's/^/    /' "$log" "$err"
}

check NothingMissing present 1000 refuses no nothing
check AsRoot test 0 none no installed
check ThroughSudo test 1000 grants no installed
check ThroughSudoAfterAPassword test 1000 asks yes installed
check NeitherRootNorSudo test 1000 none no told
check SudoRefusesTheUser test 1000 refuses no told
check SudoRefusesTheUserOnATerminal test 1000 refuses yes told
check SudoWantsAPasswordButNoTerminalCanGiveIt test 1000 asks no told
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# tools/need, clause by clause of the contract in its opening comment.  The
# script itself runs, beside a package list of its own in which some packages
# are on no machine (one of them behind an include) and some are there only
# in part, with stand-ins for id, sudo, apt-get and dpkg-query that record
# every call they are given; sudo and dpkg-query are on PATH only where a
# case puts them there, and dpkg-query answers from the real one for every
# package but those there in part.  Then the real list, against what the
# README says each use installs.
# Usage: need.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tree/tools" "$scratch/bin" "$scratch/sudo" "$scratch/dpkg"
cp "$source_dir/tools/need" "$scratch/tree/tools/need"
present="dpkg coreutils"  # on every Debian machine
absent="fork-demo-absent-one fork-demo-absent-two"
in_part="fork-demo-configuration-left fork-demo-half-installed fork-demo-unpacked"
# Each missing package sits at its own depth of "@" includes, so that an
# include that took in nothing would leave one of them out.
cat >"$scratch/tree/tools/debian-packages" <<EOF
present: $present
base: @present fork-demo-absent-one
test: @base fork-demo-absent-two
part: @present $in_part
EOF
for package in $present; do
    [ "$(dpkg-query -W -f='${Status}' "$package")" = "install ok installed" ] ||
        { echo "FAILED: $package is not installed, so this machine is no Debian machine to test on"; exit 1; }
done

# Every command there is, but for the stand-ins.
for path in /usr/local/bin/* /usr/bin/* /bin/* /usr/sbin/* /sbin/*; do
    name=${path##*/}
    case $name in id | sudo | apt-get | dpkg-query) continue ;; esac
    [ -e "$scratch/bin/$name" ] || ln -s "$path" "$scratch/bin/$name"
done
cat >"$scratch/bin/id" <<'EOF'
#!/bin/sh
[ "$1" = -u ] && exec echo "$STANDIN_UID"
exec /usr/bin/id "$@"
EOF
cat >"$scratch/bin/apt-get" <<'EOF'
#!/bin/sh
echo "apt-get as uid $STANDIN_UID, DEBIAN_FRONTEND=${DEBIAN_FRONTEND-}: $*" >>"$STANDIN_LOG"
EOF
# dpkg's states of a package that is there only in part.
cat >"$scratch/dpkg/dpkg-query" <<'EOF'
#!/bin/sh
package=$(for word; do :; done; echo "$word")
case $package in
    fork-demo-configuration-left) echo "dpkg-query $*" >>"$STANDIN_LOG"; printf 'deinstall ok config-files' ;;
    fork-demo-half-installed) echo "dpkg-query $*" >>"$STANDIN_LOG"; printf 'install ok half-installed' ;;
    fork-demo-unpacked) echo "dpkg-query $*" >>"$STANDIN_LOG"; printf 'install ok unpacked' ;;
    *) exec /usr/bin/dpkg-query "$@" ;;
esac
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
chmod +x "$scratch/bin/id" "$scratch/bin/apt-get" "$scratch/dpkg/dpkg-query" "$scratch/sudo/sudo"

status=0
fail() {
    echo "FAILED: $case: $*"
    status=1
}

# need CASE WANT UID SUDO TERMINAL ARGUMENT...: runs tools/need with those
# arguments, as UID, with SUDO none, grants, asks or refuses, and standard
# input a terminal (TERMINAL yes) or not, and it must exit WANT; sets code,
# log and err.
need() {
    case=$1
    local want=$2 uid=$3 sudo=$4 terminal=$5 path=$scratch/dpkg:$scratch/bin
    shift 5
    [ "$sudo" = none ] || path=$scratch/sudo:$path
    log=$scratch/$case.log err=$scratch/$case.err out=$scratch/$case.out code=0
    : >"$log"
    local command="sh tools/need $* 2>'$err' >'$out'"
    if [ "$terminal" = yes ]; then  # standard input a terminal, as a user's shell has it
        command="script -qec \"$command\" /dev/null"
    fi
    # It takes a fraction of a second; one that hangs is ended at 60 s, which
    # no loaded machine comes near.
    (cd "$scratch/tree" && env -u DEBIAN_FRONTEND PATH="$path" STANDIN_UID="$uid" STANDIN_SUDO="$sudo" \
        STANDIN_LOG="$log" timeout -k 1 60 sh -c "$command" </dev/null >/dev/null) || code=$?
    echo "$case: exit $code"
    sed 's/^/    /' "$log" "$err"
    [ "$code" = "$want" ] || fail "exit $code, expected $want: $(cat "$err")"
}
# The calls a case must have made, exactly and in order, but for dpkg-query's.
expect_calls() {
    local calls
    calls=$(grep -v '^dpkg-query ' "$log" || true)
    [ "$calls" = "$1" ] || fail "the calls were:$(printf '\n%s' "$calls")
instead of:$(printf '\n%s' "$1")"
}
# A user who is not root: to tools/need, any uid but 0.
user=1000
update="apt-get as uid 0, DEBIAN_FRONTEND=: update -q"
install() { echo "apt-get as uid 0, DEBIAN_FRONTEND=noninteractive: install -y -q --no-install-recommends $*"; }
# 4 and 5: before apt-get runs, one line that names what it installs.
said_installing() {
    [ "$(cat "$err")" = "tools/need: installing $1" ] ||
        fail "expected 'tools/need: installing $1' on standard error, alone:$(printf '\n%s' "$(cat "$err")")"
}
through_sudo() { printf 'sudo apt-get update -q\n%s\nsudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends %s\n%s' "$update" "$*" "$(install "$@")"; }

# 3. Nothing missing: nothing run, nothing said.
need NothingMissing 0 "$user" refuses no present
expect_calls ""
[ ! -s "$err" ] || fail "said: $(cat "$err")"

# 1, 2 and 4: as root, update, then install exactly what is missing, in name
# order: packages behind includes, and those that dpkg has only in part.
need AsRoot 0 0 none no test
expect_calls "$update
$(install $absent)"
said_installing "$absent"
need PackagesThereOnlyInPartAreMissing 0 0 none no part
expect_calls "$update
$(install $in_part)"
for package in $in_part; do
    grep -qx "dpkg-query -W -f=\${Status} $package" "$log" || fail "dpkg-query was not asked for $package's status"
done

# 5. Through a sudo that acts, at once or after a password on a terminal.
need ThroughSudo 0 "$user" grants no test
expect_calls "sudo -n true
$(through_sudo $absent)"
said_installing "$absent"
need ThroughSudoAfterAPassword 0 "$user" asks yes test
expect_calls "sudo -n true
sudo -v
$(through_sudo $absent)"

# 6. Neither: one line that says what to run, and status 1.
told() {  # told SUDO_CALLS
    expect_calls "$1"
    [ "$(wc -l <"$err")" = 1 ] || fail "expected one line on standard error:$(printf '\n%s' "$(cat "$err")")"
    local said
    said=$(cat "$err")
    [[ $said == *"apt-get update, then apt-get install $absent" ]] ||
        fail "the line does not say to run apt-get update, then apt-get install $absent: $said"
    for package in $present; do
        [[ " $said " != *" $package "* ]] || fail "the line names $package, which is installed: $said"
    done
}
need NeitherRootNorSudo 1 "$user" none no test
told ""
need SudoRefusesTheUser 1 "$user" refuses no test
told "sudo -n true"
need SudoRefusesTheUserOnATerminal 1 "$user" refuses yes test
told "sudo -n true
sudo -v"
need SudoWantsAPasswordButNoTerminalCanGiveIt 1 "$user" asks no test
told "sudo -n true"

# 7. A use mistyped, or none, is refused with status 2, before anything runs.
for use in tset tes Test test: '' '--list tset'; do
    need "AMistypedUse[$use]" 2 0 none no "$use"
    expect_calls ""
    [ -s "$err" ] || fail "nothing said on standard error"
done

# 8. --list: the packages, one a line, in name order; nothing installed.
need TheList 0 0 none no --list test
expect_calls ""
[ "$(cat "$out")" = "$(printf '%s\n' $present $absent | LC_ALL=C sort)" ] ||
    fail "--list test printed:$(printf '\n%s' "$(cat "$out")")"

# 9. No dpkg-query: it says what must be there, and installs nothing.
mkdir "$scratch/no-dpkg"
for path in "$scratch"/bin/*; do
    [ "${path##*/}" = dpkg-query ] || ln -s "$(readlink -f "$path")" "$scratch/no-dpkg/${path##*/}"
done
rm -f "$scratch/no-dpkg/dpkg-query"
case=NoDpkg
log=$scratch/$case.log
: >"$log"
(cd "$scratch/tree" && env PATH="$scratch/no-dpkg" STANDIN_UID=0 STANDIN_LOG="$log" sh tools/need test \
    2>"$scratch/$case.err") && code=0 || code=$?
[ $code = 0 ] || fail "exit $code"
[ ! -s "$log" ] || fail "called: $(cat "$log")"
grep -q "fork-demo-absent-one" "$scratch/$case.err" || fail "did not say what must be installed: $(cat "$scratch/$case.err")"
echo "$case: exit $code"

# The real list: every use that the documents run exists, and each installs
# what they say it installs.
case=TheReadmesUses
documents=("$source_dir/README.md" "$source_dir/doc/advanced.md" "$source_dir/CONTRIBUTING.md")
list_of() { sh "$source_dir/tools/need" --list "$1"; }
uses=$(cat "${documents[@]}" | grep -o 'tools/need [a-z]*' | cut -d' ' -f2 | sort -u)
# The README's own two among them, at the least: a list read wrong would check nothing.
for use in build test; do
    grep -qx "$use" <<<"$uses" || fail "the documents' uses, as read, lack $use: $uses"
done
for use in $uses; do
    list_of "$use" >/dev/null || fail "the documents run tools/need $use, which is no use"
done
# CONTRIBUTING.md shows each use's packages as "$ sh tools/need --list USE | xargs",
# then the names, on one line or more.
install_section=$(sed -n '/^## What the commands install/,/^## /p' "$source_dir/CONTRIBUTING.md")
shown=$(awk '/^```/ { if (use) print use, names; use = ""; names = ""; next }
    /^\$ sh tools\/need --list [a-z]+ / { if (use) print use, names; use = $5; names = ""; next }
    use { names = names " " $0 }' <<<"$install_section")
[ -n "$shown" ] || fail "CONTRIBUTING.md shows no use's packages"
while read -r use names; do
    [ "$(list_of "$use" | xargs)" = "$(tr -s ' ' '\n' <<<"$names" | LC_ALL=C sort | xargs)" ] ||
        fail "$use installs [$(list_of "$use" | xargs)], CONTRIBUTING.md says [$names]"
done <<<"$shown"
for use in build experiments test; do
    grep -q "^$use " <<<"$shown" || fail "CONTRIBUTING.md does not show what $use installs"
done
# "`sh tools/need USE` installs `PACKAGE`" and "(from PACKAGE, which `sh tools/need USE` installs)".
said_installed=$(sed -n -e 's/.*`sh tools\/need \([a-z]*\)` installs `\([^`]*\)`.*/\1 \2/p' \
    -e 's/.*(from \([a-z0-9.+-]*\), which `sh tools\/need \([a-z]*\)` installs).*/\2 \1/p' "${documents[@]}") ||
    fail "the documents could not be read for what tools/need installs"
while read -r use package; do
    grep -qx "$package" <(list_of "$use") || fail "the README says tools/need $use installs $package; it does not"
done <<<"$said_installed"
# "`sh tools/need ci` installs the linters": the three that .ci/run runs.
for linter in clang-format clang-tidy cppcheck; do
    grep -q "^ *step.*$linter" "$source_dir/.ci/run" || fail ".ci/run runs no $linter"
    grep -qx "$linter" <(list_of ci) || fail "the README says tools/need ci installs the linters; it lacks $linter"
done
# A tool that a use is named for finds its interpreter among that use's
# packages (tools/mutate, python3), where bash and sh come with every Debian.
for tool in "$source_dir"/tools/*; do
    use=$(basename "$tool")
    list_of "$use" >/dev/null 2>&1 || continue
    interpreter=$(sed -n '1s|^#!/usr/bin/env ||p' "$tool")
    case $interpreter in '' | sh | bash) continue ;; esac
    grep -qx "$interpreter" <(list_of "$use") || fail "tools/$use runs $interpreter, which tools/need $use does not install"
done
# And every program that a use's tools run comes from a package on that use's
# line: "USE PACKAGE WHAT", where WHAT is the tools' own text that runs it.
# What every Debian has (coreutils, tar, apt-get) is left out.
tools_of() {
    case $1 in
        mutate) cat "$source_dir/tools/mutate" "$source_dir/tools/mutant_runs.py" "$source_dir/tools/mutants.py" ;;
        vm) cat "$source_dir/tools/vm-test" ;;
    esac
}
while read -r use package what; do
    grep -qF -- "$what" <(tools_of "$use") || fail "the tools of $use no longer hold [$what]: which program do they run?"
    grep -qx -- "$package" <(list_of "$use") ||
        fail "the tools of $use run [$what], from $package, which tools/need $use does not install"
done <<'EOF'
mutate git ["git",
mutate cmake ["cmake",
mutate cmake ["ctest",
vm git git archive HEAD
vm debootstrap run debootstrap --foreign
vm qemu-user-static cat "/usr/lib/binfmt.d/qemu-$qemu_user.conf"
vm qemu-system-arm qemu=(qemu-system-aarch64
vm qemu-system-arm qemu=(qemu-system-arm
vm qemu-system-misc qemu=(qemu-system-riscv64
vm opensbi -bios /usr/lib/riscv64-linux-gnu/opensbi/
vm e2fsprogs mkfs.ext4 -q
vm e2fsprogs debugfs -R
vm mount umount "$target"
vm util-linux findmnt -rn
vm util-linux flock -n
vm util-linux setsid "$@"
EOF
echo "$case: checked"
exit $status

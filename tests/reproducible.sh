#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb and the .tar.gz twice from copies of the source, in folders
# of different names, under different umasks and time zones, at different
# times and (when we are root) as different users, and fails unless both
# builds give the same bytes.  Also checks the .tar.gz's own form: entries
# owned by root, an entry for its top folder, folders 0755.
# Usage: reproducible.sh SOURCE_DIR CMAKE CPACK
set -euo pipefail
source_dir=$1 cmake=$2 cpack=$3

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"  # the second build may run as another user
unset SOURCE_DATE_EPOCH  # the packages' own choice of time stamp is under test

build() {  # build NAME UMASK TZ [command prefix...]
    local name=$1 mask=$2 zone=$3
    shift 3
    # The tree as a source tarball has it: no build folder, no git.
    (umask 022 && mkdir -p "$scratch/$name" &&
        find "$source_dir" -mindepth 1 -maxdepth 1 ! -name build ! -name '.*' -exec cp -R {} "$scratch/$name/" \;)
    [ $# -eq 0 ] || chown -R nobody "$scratch/$name"
    "$@" env TZ="$zone" HOME="$scratch/$name" bash -c '
        set -e
        umask "$1"
        "$2" -S "$4" -B "$4/build" -DCMAKE_BUILD_TYPE=Release -DFORK_DEMO_BUILD_TESTS=OFF >/dev/null
        "$2" --build "$4/build" --parallel >/dev/null
        cd "$4/build" && "$3" -G "DEB;TGZ" >/dev/null
    ' build "$mask" "$cmake" "$cpack" "$scratch/$name"
}

as_other_user=()
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    as_other_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi

build first 022 UTC
sleep 1  # a later second, so that a time of build would show
mkdir -p "$scratch/second-with-a-longer-name"
[ ${#as_other_user[@]} -eq 0 ] || chown nobody "$scratch/second-with-a-longer-name"
echo "second build: umask 077, TZ=Pacific/Kiritimati, as ${as_other_user[*]:-the same user}"
build second-with-a-longer-name/tree 077 Pacific/Kiritimati "${as_other_user[@]}"

status=0
for kind in deb tar.gz; do
    a=$(echo "$scratch"/first/build/*."$kind")
    b=$(echo "$scratch"/second-with-a-longer-name/tree/build/*."$kind")
    if cmp -s "$a" "$b"; then
        echo "same bytes: $(basename "$a") ($(wc -c <"$a") bytes)"
    else
        echo "FAILED: the two builds' $(basename "$a") differ:"
        cmp "$a" "$b" || true
        status=1
    fi
done

tgz=$(echo "$scratch"/first/build/*.tar.gz)
top=$(basename "$tgz" .tar.gz)
listing=$(tar -tvzf "$tgz")
echo "$listing"
first=$(echo "$listing" | head -n 1)
if [[ $first != "drwxr-xr-x root/root "*" $top/" ]]; then
    echo "FAILED: the .tar.gz does not begin with a root-owned 0755 entry for $top/"
    status=1
fi
if echo "$listing" | grep -v ' root/root ' >/dev/null; then
    echo "FAILED: entries not owned by root"
    status=1
fi
if echo "$listing" | grep '^d' | grep -v '^drwxr-xr-x ' >/dev/null; then
    echo "FAILED: folders not 0755"
    status=1
fi
exit $status

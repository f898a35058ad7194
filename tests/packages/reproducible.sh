#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the .deb and the .tar.gz twice from copies of the source, in folders
# of different names on different file systems (the second on a tmpfs), under
# different umasks and time zones, at different times and (when we are root)
# as different users, and fails unless both builds give the same bytes.  Each
# build packs them with CONTRIBUTING.md's rebuild block, as written, which must
# print the hashes of the two packages that it made.  Also
# checks the packages' own form: every listing in name order, entries owned by
# root, an entry for the .tar.gz's top folder, folders 0755, and packed once
# more with SOURCE_DATE_EPOCH set, every time stamp that one.
# Usage: reproducible.sh SOURCE_DIR CMAKE CPACK WORK_DIR
set -euo pipefail
shopt -s lastpipe  # a check at the end of a pipeline sets the status of the whole script
source_dir=$1 cmake=$2 cpack=$3 work=$4

# As root the tmpfs is mounted in a mount namespace of our own, which takes
# it away with the last process of this script, however that ends.
if [ "$(id -u)" = 0 ] && [ "${FORK_DEMO_OWN_MOUNTS-}" != yes ] && command -v unshare >/dev/null; then
    exec env FORK_DEMO_OWN_MOUNTS=yes unshare --mount --propagation private bash "$0" "$@"
fi

rm -rf "$work"
mkdir -p "$work"
# Not under WORK_DIR: the second build runs as nobody, who may not reach into
# the build folder (a clone in root's home, or in a folder that mktemp made).
scratch=$(mktemp -d "${TMPDIR:-/tmp}/fork-demo-rebuild.XXXXXX")
second=$scratch/second-with-a-longer-name
# Set before anything can fail, so that a mount that fails leaves nothing.
trap 'umount "$second" 2>/dev/null || true; rm -rf "$scratch" "$second"' EXIT
apart=yes
if [ "${FORK_DEMO_OWN_MOUNTS-}" = yes ]; then
    mkdir "$second"
    mount -t tmpfs -o mode=0755,size=512m fork-demo-rebuild "$second"
elif [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ -w /dev/shm ]; then
    echo "not root: the second build goes to /dev/shm instead of a tmpfs of its own"
    second=$(mktemp -d /dev/shm/fork-demo-rebuild.XXXXXX)
else
    echo "not root and no writable tmpfs at /dev/shm: both builds are on one file system"
    mkdir "$second"
    apart=no
fi
second_on=$(stat -f -c %T "$second")
first_device=$(stat -c %d "$scratch") second_device=$(stat -c %d "$second")
if [ $apart = yes ] && { [ "$second_on" != tmpfs ] || [ "$second_device" = "$first_device" ]; }; then
    echo "FAILED: the second build's folder is on $second_on (device $second_device), not on a tmpfs apart from the first's"
    exit 1
fi
chmod 755 "$scratch" "$second"  # the second build may run as another user
unset SOURCE_DATE_EPOCH  # the packages' own choice of time stamp is under test

# CONTRIBUTING.md's block that rebuilds and compares: the first whole-tree
# block after it says how, run from the top of the tree with this build's cpack.
# The block that it shows first to make the packages must be its beginning.
. "$(dirname "$0")/../support/blocks.sh"
rebuild_block=$(whole_tree_block "$source_dir/CONTRIBUTING.md" 'To rebuild')
packing_block=$(whole_tree_block "$source_dir/CONTRIBUTING.md" '^## Packages$')
if [ "${rebuild_block%% && sha256sum*}" != "$packing_block" ]; then
    echo "FAILED: CONTRIBUTING.md makes the packages with $packing_block, and rebuilds them with $rebuild_block"
    exit 1
fi
built=build/release-tests  # the build folder that the block packs in

build() {  # build FOLDER UMASK TZ [command prefix...]
    local folder=$1 mask=$2 zone=$3
    shift 3
    # The tree as a source tarball has it: no build folder, no git.
    (umask 022 && mkdir -p "$folder" &&
        find "$source_dir" -mindepth 1 -maxdepth 1 ! -name build ! -name '.*' -exec cp -R -t "$folder" {} +)
    [ $# -eq 0 ] || chown -R nobody "$folder"
    "$@" env TZ="$zone" HOME="$folder" PATH="$(dirname "$cpack"):$PATH" bash -c '
        set -eo pipefail  # a block that fails fails the build, though grep ends its pipe
        umask "$1"
        "$2" -S "$3" -B "$3/$4" -DCMAKE_BUILD_TYPE=Release -DFORK_DEMO_BUILD_TESTS=OFF >/dev/null
        "$2" --build "$3/$4" --parallel >/dev/null
        cd "$3" && bash -c "$5" | grep -v "^CPack: " >hashes
    ' build "$mask" "$cmake" "$folder" "$built" "$rebuild_block" || {
        echo "FAILED: the build in $folder, or CONTRIBUTING.md's rebuild block after it, failed"
        exit 1
    }
}

as_other_user=()
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
    as_other_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
fi

echo "first build: umask 002, TZ=UTC"
build "$scratch/first" 002 UTC
sleep 1  # a later second, so that a time of build would show
echo "second build: umask 077, TZ=Pacific/Kiritimati, as ${as_other_user[*]:-the same user}, on $second_on"
build "$second/tree" 077 Pacific/Kiritimati "${as_other_user[@]}"

status=0
fail() {
    echo "FAILED: $*"
    status=1
}
# What the block printed: the hashes of the two packages that it made.
hashes=$(cd "$scratch/first/$built" && sha256sum ./*.deb ./*.tar.gz | sed 's|  \./|  |')
echo "CONTRIBUTING.md's block printed:"
cat "$scratch/first/hashes"
[ "$(cat "$scratch/first/hashes")" = "$hashes" ] || fail "not the hashes of the packages it made, which are:
$hashes"
for kind in deb tar.gz; do
    a=$(echo "$scratch/first/$built"/*."$kind")
    b=$(echo "$second/tree/$built"/*."$kind")
    if cmp -s "$a" "$b"; then
        echo "same bytes: $(basename "$a") ($(wc -c <"$a") bytes)"
    else
        fail "the two builds' $(basename "$a") differ:"
        cmp "$a" "$b" || true
    fi
done

# The time stamp that every entry carries: the members of the .deb's ar
# container, every file in its data and control parts, and every entry of the
# .tar.gz.  It is the one that SOURCE_DATE_EPOCH names, else the time of the
# last commit of the tree (when the tree is a git repository of its own),
# else the date of the changelog's newest entry.
ar_times() {  # ar_times FILE: "NAME TIME" for each member, read from its 60-byte header
    local file=$1 offset=8 total header size
    total=$(wc -c <"$file")
    while [ "$offset" -lt "$total" ]; do
        header=$(dd if="$file" bs=1 skip="$offset" count=60 2>/dev/null)
        echo "${header:0:16} ${header:16:12}" | awk '{ print $1, $2 }'
        size=${header:48:10}
        size=${size// /}
        offset=$((offset + 60 + size + size % 2))
    done
}
tar_times() {  # tar_times < TAR: "NAME TIME" for each entry
    TZ=UTC tar -tv --full-time | awk '{ print $6, $4, $5 }'
}
stamped() {  # stamped WHAT WANT < "NAME TIME" LINES
    local wrong
    wrong=$(grep -v " $2\$" || true)
    if [ -n "$wrong" ]; then
        fail "$1 has entries of another time than $2:"
        echo "$wrong"
    fi
}
all_stamped() {  # all_stamped FOLDER EPOCH WHY: every entry of both packages in FOLDER
    local deb tgz time
    deb=$(echo "$1"/*.deb)
    tgz=$(echo "$1"/*.tar.gz)
    time=$(TZ=UTC date -d "@$2" '+%Y-%m-%d %H:%M:%S')
    ar_times "$deb" | stamped "$3: the .deb's ar container" "$2"
    dpkg-deb --fsys-tarfile "$deb" | tar_times | stamped "$3: the .deb's data" "$time"
    dpkg-deb --ctrl-tarfile "$deb" | tar_times | stamped "$3: the .deb's control files" "$time"
    gzip -dc "$tgz" | tar_times | stamped "$3: the .tar.gz" "$time"
    echo "$3: $(ar_times "$deb" | wc -l) ar members and every tar entry of $time"
}
# The first build's tree has no git: the changelog's date.
changelog_epoch=$(dpkg-parsechangelog -l "$source_dir/packaging/changelog" -S Timestamp)
all_stamped "$scratch/first/$built" "$changelog_epoch" "without git or SOURCE_DATE_EPOCH, the changelog's date"
# Packed once more with a time that neither the changelog nor git would give.
stamp=1234567890
(cd "$scratch/first/$built" && SOURCE_DATE_EPOCH=$stamp "$cpack" -G "DEB;TGZ" -B "$scratch/stamped" >/dev/null)
all_stamped "$scratch/stamped" "$stamp" "with SOURCE_DATE_EPOCH=$stamp"
# And once more with the tree a git repository, whose last commit is of
# another time again.
if command -v git >/dev/null; then
    # Authored earlier, as a commit amended or picked onto another branch is:
    # the time is the commit's, not its author's.
    committed=1111111111 authored=1000000000
    (cd "$scratch/first" && git init -q && git add -A -- . ':!build' &&
        GIT_COMMITTER_DATE="@$committed +0000" GIT_AUTHOR_DATE="@$authored +0000" \
            git -c user.name=fork-demo -c user.email=fork-demo@invalid commit -q -m "the tree")
    (cd "$scratch/first/$built" && "$cpack" -G "DEB;TGZ" -B "$scratch/committed" >/dev/null)
    all_stamped "$scratch/committed" "$committed" "in a git repository, the last commit's time"
else
    echo "no git here: the time of the last commit is not tried"
fi

tgz=$(echo "$scratch/first/$built"/*.tar.gz)
top=$(basename "$tgz" .tar.gz)
listing=$(tar -tvzf "$tgz")
echo "$listing"
first=${listing%%$'\n'*}  # its first line
if [[ $first != "drwxr-xr-x root/root "*" $top/" ]]; then
    fail "the .tar.gz does not begin with a root-owned 0755 entry for $top/"
fi
if echo "$listing" | grep -v ' root/root ' >/dev/null; then
    fail "entries not owned by root"
fi
if echo "$listing" | grep '^d' | grep -v '^drwxr-xr-x ' >/dev/null; then
    fail "folders not 0755"
fi
# Name order, as a folder's entries sorted by name give it: each folder, then
# what it holds.  ("/" sorts first so that "a/b" comes before "a-b".)
in_name_order() {  # in_name_order WHAT < LISTING
    local listing
    listing=$(cat)
    if [ "$listing" != "$(tr / '\001' <<<"$listing" | LC_ALL=C sort | tr '\001' /)" ]; then
        fail "not in name order: $1"
        echo "$listing"
    fi
}
deb=$(echo "$scratch/first/$built"/*.deb)
tar -tzf "$tgz" | in_name_order "the .tar.gz"
dpkg-deb --fsys-tarfile "$deb" | tar -t | in_name_order "the .deb's data"
dpkg-deb --ctrl-tarfile "$deb" | tar -t | in_name_order "the .deb's control files"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./md5sums | cut -c35- | in_name_order "the .deb's md5sums"
exit $status

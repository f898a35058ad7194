# SPDX-License-Identifier: MIT
# Sourced by the tests that mount things: they need mounts of their own, which
# vanish with a mount namespace of their own, and run again inside one.  The
# package mount is not Essential, so a machine may lack it: without it, or
# without chroot, findmnt or unshare, the test is skipped (status 77).  Once
# inside, it gives the test a scratch folder, $scratch, which goes at the end
# only once nothing is mounted in it.
# Usage: . own_mounts.sh "$0" "$@"
for tool in mount umount findmnt chroot unshare; do
    command -v "$tool" >/dev/null || { echo "no $tool here"; exit 77; }
done
if [ "${FORK_DEMO_OWN_MOUNTS-}" != yes ]; then
    namespace=(--mount --propagation private)
    [ "$(id -u)" = 0 ] || namespace=(--user --map-root-user "${namespace[@]}")
    if ! unshare "${namespace[@]}" true 2>/dev/null; then
        echo "no mount namespace may be made here"
        exit 77
    fi
    FORK_DEMO_OWN_MOUNTS=yes exec unshare "${namespace[@]}" bash "$@" || exit
fi

mounted_under() { findmnt -rn -o TARGET | grep "^$1/" || true; }
scratch=$(mktemp -d)
remove_scratch() {
    local target
    for target in $(mounted_under "$scratch" | sort -r); do
        umount -l "$target"
    done
    [ -n "$(mounted_under "$scratch")" ] || rm -rf --one-file-system "$scratch"
}
trap remove_scratch EXIT

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The checks that read the shipped binary back (hardening.cmake and
# needs_only_libc.cmake) pass on it, which proves nothing unless they fail on
# a binary that lacks what they look for.  A stand-in is built with every
# hardening the build asks for, and passes both; then once for each of them
# with that one taken away, and each time the check must fail and name that
# one, and only that one.
# Usage: checks_see_faults.sh SOURCE_DIR CMAKE CXX READELF OBJDUMP OBJCOPY [HARDENING_CHECK]
set -euo pipefail
source_dir=$1 cmake=$2 cxx=$3 readelf=$4 objdump=$5 objcopy=$6 hardening_check=${7-}

. "$(dirname "$0")/../support/script.sh"

# What fork-demo calls that the C library may check; with NEEDS_LIBM, a call
# to another library too; with PARTLY, one that _FORTIFY_SOURCE leaves
# unchecked, as the size it copies is not known when it builds.
cat >"$work/stand_in.cpp" <<'EOF'
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
int main(int argc, char** argv)
{
#ifdef NEEDS_LIBM
    std::printf("%f\n", std::cos(argc));
#endif
#ifdef PARTLY
    char copy[64];
    std::strncpy(copy, argv[0], sizeof copy - 1);
    copy[sizeof copy - 1] = '\0';
    std::printf("%s\n", copy);
#endif
    std::printf("pid %d %p\n", getpid(), static_cast<void*>(argv));
    return 0;
}
EOF
every=(-O2 -D_FORTIFY_SOURCE=2 -fPIE -pie -Wl,-z,relro -Wl,-z,now -Wl,--as-needed)
if "$cxx" -fcf-protection -c -o "$work/probe.o" "$work/stand_in.cpp" 2>/dev/null; then
    every+=(-fcf-protection)
    x86=yes
else
    x86=
fi

# build NAME KEEP_COMMENT FLAGS...: the stand-in with every hardening, then FLAGS.
build() {
    local name=$1 keep_comment=$2
    shift 2
    "$cxx" "${every[@]}" -o "$work/$name" "$work/stand_in.cpp" "$@"
    [ "$keep_comment" = yes ] || "$objcopy" --remove-section=.comment "$work/$name"
}
# A failure's message, which CMake folds at its spaces where it is long, read unfolded.
failure_says() { grep -q -- "$1" <(tr -s ' \n' ' ' <"$work/said"); }
check() {  # check SCRIPT BINARY: the script's output, and its status
    "$cmake" -DBINARY="$2" -DREADELF="$readelf" -DOBJDUMP="$objdump" -DHARDENING_CHECK="$hardening_check" \
        -P "$source_dir/tests/packages/$1" >"$work/said" 2>&1
}

# Each tells what it found; the old dynamic tags, which mark -z now in
# FLAGS_1 alone, count as the new; on x86, a property note that says IBT and
# SHSTK, which the linker writes when told to, counts as main's endbr64.
build whole no
build old-tags no -Wl,--disable-new-dtags
binaries=(whole old-tags)
if [ -n "$x86" ]; then
    build noted no -Wl,-z,ibt -Wl,-z,shstk
    binaries+=(noted)
fi
for binary in "${binaries[@]}"; do
    check hardening.cmake "$work/$binary" || fail "hardening.cmake fails on the $binary stand-in: $(cat "$work/said")"
    for found in "position-independent executable" "every symbol bound at start-up" \
        "relocations made read-only after start-up" "checked C library functions" "no .comment section" \
        ${x86:+"control-flow protection"}; do
        grep -q "^-- yes: $found" "$work/said" || fail "hardening.cmake does not say it found $found: $(cat "$work/said")"
    done
done
if [ -n "$hardening_check" ]; then
    check hardening.cmake "$work/whole"
    grep -q "^-- hardening-check --nostackprotector.* agrees:" "$work/said" || fail "hardening.cmake said: $(cat "$work/said")"
fi
"$cmake" -DBINARY="$work/whole" -DREADELF="$readelf" -DOBJDUMP="$objdump" -P "$source_dir/tests/packages/hardening.cmake" \
    >"$work/said" 2>&1 || fail "hardening.cmake, without hardening-check, failed: $(cat "$work/said")"
grep -q "^-- hardening-check .* is not installed: it was not asked" "$work/said" ||
    fail "hardening.cmake, without hardening-check, said: $(cat "$work/said")"
check needs_only_libc.cmake "$work/whole" || fail "needs_only_libc.cmake fails on the stand-in: $(cat "$work/said")"
grep -qx -- "-- $work/whole needs only libc.so.6" "$work/said" || fail "needs_only_libc.cmake said: $(cat "$work/said")"

# Without a tool, or with a file that is no binary, each fails and says so.
for script in hardening.cmake needs_only_libc.cmake; do
    if "$cmake" -DBINARY="$work/whole" -DOBJDUMP="$objdump" -P "$source_dir/tests/packages/$script" \
        >"$work/said" 2>&1 || ! failure_says "READELF is not set\|no readelf was found"; then
        fail "$script, without readelf, said: $(cat "$work/said")"
    fi
    if check "$script" "$work/stand_in.cpp" || ! failure_says "readelf .*failed on $work/stand_in.cpp"; then
        fail "$script, on a file that is no binary, said: $(cat "$work/said")"
    fi
done
if "$cmake" -DBINARY="$work/whole" -DREADELF="$readelf" -P "$source_dir/tests/packages/hardening.cmake" \
    >"$work/said" 2>&1 || ! failure_says "OBJDUMP is not set"; then
    fail "hardening.cmake, without objdump, said: $(cat "$work/said")"
fi

# NAME|KEEP_COMMENT|FLAGS|what hardening.cmake must say is missing
while IFS='|' read -r name keep_comment flags missing; do
    [[ $name != cf-* ]] || [ -n "$x86" ] || continue
    # shellcheck disable=SC2086 # the flags are words
    build "$name" "$keep_comment" $flags
    if check hardening.cmake "$work/$name"; then
        fail "hardening.cmake passes a stand-in built with $flags"
        continue
    fi
    said=$(sed -n 's/^ *no: //p' "$work/said")
    [[ $said == "$missing"* ]] && [ "$(wc -l <<<"$said")" = 1 ] ||
        fail "hardening.cmake, on a stand-in built with $flags, says not only 'no: $missing':$(printf '\n%s' "$(cat "$work/said")")"
done <<'EOF'
not-pie|no|-fno-PIE -no-pie|position-independent executable
shared-object|no|-shared|position-independent executable
lazy|no|-Wl,-z,lazy|every symbol bound at start-up
no-relro|no|-Wl,-z,norelro|relocations made read-only after start-up
unchecked|no|-U_FORTIFY_SOURCE|checked C library functions
partly-checked|no|-DPARTLY|checked C library functions
comment|yes||no .comment section
cf-protection|no|-fcf-protection=none|control-flow protection
cf-note-of-ibt-alone|no|-Wl,-z,ibt|control-flow protection
EOF

# Debian's checker is asked too, and its "no" is a failure, with what it said.
printf '#!/bin/sh\n[ "$1" = --help ] || echo "stand-in: no"\n[ "$1" = --help ]\n' >"$work/disagrees"
chmod +x "$work/disagrees"
if "$cmake" -DBINARY="$work/whole" -DREADELF="$readelf" -DOBJDUMP="$objdump" -DHARDENING_CHECK="$work/disagrees" \
    -P "$source_dir/tests/packages/hardening.cmake" >"$work/said" 2>&1 ||
    ! failure_says "hardening-check --nostackprotector.* disagrees" || ! grep -q "stand-in: no" "$work/said"; then
    fail "hardening.cmake, with a hardening-check that says no, said: $(cat "$work/said")"
fi

# It is asked for no stack protector, nor AArch64's branch protection where it
# knows of it; without the property note, for no control-flow protection
# either.
printf '#!/bin/sh\n[ "$1" != --help ] || { echo "  --nobranchprotection"; exit; }\necho "$*" >>"%s"\n' \
    "$work/asked" >"$work/records"
chmod +x "$work/records"
for binary in "${binaries[@]}"; do
    "$cmake" -DBINARY="$work/$binary" -DREADELF="$readelf" -DOBJDUMP="$objdump" -DHARDENING_CHECK="$work/records" \
        -P "$source_dir/tests/packages/hardening.cmake" >"$work/said" 2>&1 || fail "hardening.cmake said: $(cat "$work/said")"
done
want="--nostackprotector --nocfprotection --nobranchprotection $work/whole
--nostackprotector --nocfprotection --nobranchprotection $work/old-tags"
[ -z "$x86" ] || want+=$'\n'"--nostackprotector --nobranchprotection $work/noted"
[ "$(cat "$work/asked")" = "$want" ] || fail "hardening-check was asked: $(cat "$work/asked"), not: $want"

build libm no -DNEEDS_LIBM -lm
if check needs_only_libc.cmake "$work/libm"; then
    fail "needs_only_libc.cmake passes a stand-in that needs libm too"
else
    failure_says " needs \[libm.so.6;libc.so.6\]; expected only \[libc.so.6\]" ||
        fail "needs_only_libc.cmake, on a stand-in that needs libm, said: $(cat "$work/said")"
fi

[ $status = 0 ] && echo "the binary's checks pass the whole stand-in, and fail each that lacks one thing, naming it"
exit $status

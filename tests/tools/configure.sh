#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Real configures of the tree, each in a scratch build folder of its own.  A
# contributor's compiler configures, whatever package it is from: g++ named
# by its version, clang++, a folder of stand-ins first on PATH as ccache's
# is, a compiler launcher; and the musl build builds with one whose default
# is no PIE.  A build line that lacks the compiler a default build runs is
# refused, so that `sh tools/need build` installs it.  And the presets
# program and release, configured one after the other, leave each folder as
# its own preset made it.  CTest's time-outs stretch by the factor, and a
# factor below the least that the cache's help for it tells is refused.
# Usage: configure.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1 cmake=$2

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0
fail() {
    echo "FAILED: $*"
    status=1
}

# The tree as a source tarball has it, with no build folder.
tree=$scratch/tree
mkdir "$tree"
find "$source_dir" -mindepth 1 -maxdepth 1 ! -name build ! -name .git -exec cp -R -t "$tree" {} +

# configure CASE OUTCOME [ENV=VALUE...] -- [CMAKE ARGUMENT...]: OUTCOME is
# configures, or refuses (with a message that has the words of $refusal).
refusal="build line of tools/debian-packages lacks"
configure() {
    local case=$1 outcome=$2 environment=()
    shift 2
    while [ "$1" != -- ]; do
        environment+=("$1")
        shift
    done
    shift
    local code=0 log=$scratch/$case.log
    env "${environment[@]}" "$cmake" -S "$tree" -B "$scratch/$case" "$@" >"$log" 2>&1 || code=$?
    case $outcome in
        configures) [ $code = 0 ] || fail "$case: the configure failed:$(printf '\n%s' "$(tail -n 15 "$log")")" ;;
        refuses)
            [ $code != 0 ] || fail "$case: the configure went ahead"
            # CMake folds a long message where its words fall, so it is read unfolded.
            grep -qF "$refusal" <(tr -s '\n ' '  ' <"$log") ||
                fail "$case: the configure did not say \"$refusal\":$(printf '\n%s' "$(tail -n 15 "$log")")"
            ;;
    esac
    echo "$case: exit $code"
    grep -e 'build line' -e 'contributor' "$log" | sed 's/^/    /' || true
}

# The compiler that the build line's g++ is, by the name of its version.
default=$(readlink -f /usr/bin/g++)
named=
for compiler in /usr/bin/g++-[0-9]*; do
    [ "$(readlink -f "$compiler")" != "$default" ] || named=$compiler
done

configure DefaultCompiler configures --
if [ -n "$named" ]; then
    configure GxxByItsVersion configures -- -DCMAKE_CXX_COMPILER="$named"
else
    echo "GxxByItsVersion: no g++ here is named by its version"
fi
if command -v clang++ >/dev/null; then
    configure Clang configures -- -DCMAKE_CXX_COMPILER=clang++
    grep -qxF 'set(CMAKE_CXX_COMPILER_ID "Clang")' "$scratch/Clang"/CMakeFiles/*/CMakeCXXCompiler.cmake ||
        fail "Clang: the build is not clang++'s"
else
    echo "Clang: no clang++ here"
fi
# As /usr/lib/ccache holds them: the compiler's names, each a link that a
# package other than the compiler's ships.
mkdir "$scratch/masquerade"
ln -s "${named:-$default}" "$scratch/masquerade/c++"
configure AFolderOfStandInsFirstOnPath configures PATH="$scratch/masquerade:$PATH" --
printf '#!/bin/sh\nexec "$@"\n' >"$scratch/launcher"
chmod +x "$scratch/launcher"
configure ALauncher configures -- -DCMAKE_CXX_COMPILER_LAUNCHER="$scratch/launcher"
# A compiler whose default is code that is not position independent (Debian's
# are built to default to it; others are not): the musl build, a static-pie
# one, still compiles its objects so and links.
configure MuslWithoutPieByDefault configures -- -DFORK_DEMO_C_LIBRARY=musl -DFORK_DEMO_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS=-fno-pie
"$cmake" --build "$scratch/MuslWithoutPieByDefault" --target fork-demo >"$scratch/musl-build.log" 2>&1 ||
    fail "MuslWithoutPieByDefault: the build failed:$(printf '\n%s' "$(tail -n 15 "$scratch/musl-build.log")")"

# CTest's last resort for each script's test, stretched by the factor that
# an emulated machine sets.
configure Stretched configures FORK_DEMO_TIMEOUT_SCALE=99 --
for case in DefaultCompiler:300 Stretched:29700; do
    limits=$("$(dirname "$cmake")/ctest" --test-dir "$scratch/${case%:*}" --show-only=json-v1 | tr -d ' \n' |
        grep -oE '"name":"TIMEOUT","value":[0-9.]+' | sed 's/.*://' | sort -u)
    [ "$limits" = "${case#*:}.0" ] || fail "${case%:*}: the scripts' time-outs are [$limits], not ${case#*:} s"
done
# The factor's help, as the cache gives it to ccache and cmake-gui, tells the
# least factor there is: the one below it is refused, in the same words.
least=$(sed -n "s/^\/\/Factor for CTest's time-outs, a whole number from \([0-9]*\) up$/\1/p" \
    "$scratch/DefaultCompiler/CMakeCache.txt")
if [ -n "$least" ]; then
    refusal="FORK_DEMO_TIMEOUT_SCALE must be a whole number from $least up, not '$((least - 1))'" \
        configure BelowTheLeastFactor refuses FORK_DEMO_TIMEOUT_SCALE=$((least - 1)) --
else
    fail "the cache does not tell the least factor for CTest's time-outs"
fi

# The same tree with a build line that names no compiler.
cp -R "$tree" "$scratch/without"
sed -i 's/^build:.*/build: cmake make/' "$scratch/without/tools/debian-packages"
tree=$scratch/without configure BuildLineWithoutTheCompiler refuses --

# program turns the tests off and release on: each in its own folder, where
# the other's configure cannot leave a test binary behind.
(cd "$tree" && "$cmake" --preset program >/dev/null && "$cmake" --preset release >/dev/null) ||
    fail "the presets program and release did not configure"
for preset in program release; do
    [ "$preset" = program ] && want=OFF || want=ON
    folder=$(cd "$tree" && grep -l "^CMAKE_BUILD_TYPE" build/*/CMakeCache.txt |
        xargs grep -l "^FORK_DEMO_BUILD_TESTS:BOOL=$want" | xargs -r -n 1 dirname || true)
    [ "$(wc -l <<<"$folder")" = 1 ] && [ -n "$folder" ] ||
        fail "after program then release, the folders whose tests are $want: [$folder], not one"
    echo "$preset: tests $want in $folder"
done
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# compile_options.cmake passes on the build's own compile and link commands,
# which proves nothing unless it fails where one is missing.  Each option that
# the build gives the program's file (but the optimisation level, NDEBUG,
# CI's -Werror, the debugging information and the file names), and each
# option that it links the program with (-Wl,... and -pie), is taken away from
# a copy of the commands in turn, and each time the check must fail and name
# it; so are the checks of each index that the harness and split-picture are
# compiled with.
# Usage: compile_options_see_faults.sh CMAKE SOURCE_DIR COMMANDS LINK_COMMAND BINARY READELF SANITIZED BUILD_TYPE
#        CF_PROTECTION
set -euo pipefail
cmake=$1 source_dir=$2 commands=$3 link_command=$4 binary=$5 readelf=$6 sanitized=$7 build_type=$8 cf=$9

. "$(dirname "$0")/../support/script.sh"
check() {  # check COMMANDS LINK_COMMAND: the check's output in $work/said, and its status
    "$cmake" -DCOMMANDS="$1" -DLINK_COMMAND="$2" -DSOURCE_DIR="$source_dir" -DSANITIZED="$sanitized" \
        -DBUILD_TYPE="$build_type" -DCF_PROTECTION="$cf" -DBINARY="$binary" -DREADELF="$readelf" \
        -P "$source_dir/tests/packages/compile_options.cmake" >"$work/said" 2>&1
}
check "$commands" "$link_command" || fail "compile_options.cmake fails on the build's own commands: $(cat "$work/said")"

program=$(grep -B1 "\"file\": \"$source_dir/src/test.cpp\"" "$commands" | sed -n 's/^ *"command": "\(.*\)",$/\1/p')
[ -n "$program" ] || fail "no compile command for src/test.cpp in $commands"
all=$(cat "$commands")
for option in $program; do
    # -Werror comes from the presets when CI is set, not from what the build
    # promises every builder, and the check does not ask for it.
    case $option in
        -O* | -g | -DNDEBUG | -Werror | -o | -c | [!-]*) continue ;;
    esac
    printf '%s\n' "${all//" $option "/ }" >"$work/commands.json"
    if check "$work/commands.json" "$link_command" || ! grep -qF -- "without $option" "$work/said"; then
        fail "compile_options.cmake, with $option taken away, said: $(cat "$work/said")"
    fi
done

# The harness's and split-picture's checks of each index, taken from every
# file that has them: the check names a file of each.
printf '%s\n' "${all//" -D_GLIBCXX_ASSERTIONS "/ }" >"$work/commands.json"
for folder in harness tools/split-picture; do
    if check "$work/commands.json" "$link_command" ||
        ! grep -qE -- "$source_dir/$folder/[a-z_]+\.cpp is compiled without -D_GLIBCXX_ASSERTIONS" "$work/said"; then
        fail "compile_options.cmake, with -D_GLIBCXX_ASSERTIONS taken away, said of $folder: $(cat "$work/said")"
    fi
done

link=
[ ! -f "$link_command" ] || link=$(cat "$link_command")  # written by the Makefiles' generator alone
for option in $link; do
    # CMake's own --dependency-file (3.27 and later) says where the link's
    # dependencies go, and is no option of the program's.
    case $option in
        -Wl,--dependency-file=*) continue ;;
        -Wl,* | -pie) ;;
        *) continue ;;
    esac
    printf '%s\n' "${link//" $option "/ }" >"$work/link.txt"
    if check "$commands" "$work/link.txt" || ! grep -qF -- "linked without $option" "$work/said"; then
        fail "compile_options.cmake, with $option taken away from the link, said: $(cat "$work/said")"
    fi
done

[ $status = 0 ] && echo "compile_options.cmake names each option of the program's that is taken away"
exit $status

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# presets.cmake against small presets files: the folder a preset inherits
# from whichever parent gives one, and each fault named: a preset without a
# folder, two presets sharing one, a test preset that does not inherit base,
# a base that hides a failed test's output; and against a contributors'
# table of presets that names each preset's folder, a preset without a row,
# a row with another folder, a row of no preset.
# Usage: presets_see_faults.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1 cmake=$2
. "$(dirname "$0")/../support/script.sh"

# case NAME WANT CONFIGURE_PRESETS [TEST_PRESETS [TABLE]]: WANT is what the
# check must say, on a run that passes ("passes: ...") or fails; TABLE, the
# rows of a table of presets for it to read.
case_of() {
    local name=$1 want=$2 tests=${4:-"$base"', {"name": "t", "inherits": "base"}'} table=()
    printf '{"version": 6, "configurePresets": [%s], "testPresets": [%s]}\n' "$3" "$tests" >"$work/$name.json"
    if [ $# -ge 5 ]; then
        printf '%s\n' "| Preset | Builds |" "|---|---|" "$5" >"$work/$name.md"
        table=(-DTABLE="$work/$name.md")
    fi
    local code=0 said passes=no
    said=$("$cmake" -DPRESETS="$work/$name.json" "${table[@]}" -P "$source_dir/tests/tools/presets.cmake" 2>&1) ||
        code=$?
    said=$(tr -s '\n ' '  ' <<<"$said")
    [ $code != 0 ] || passes=yes
    if [[ $want == "passes: "* ]]; then want=${want#passes: } must=yes; else must=no; fi
    if [ $passes = $must ] && [[ $said == *"$want"* ]]; then
        echo "$name: as it must"
    else
        fail "$name: status $code, said: $said"
    fi
}
base='{"name": "base", "hidden": true, "output": {"outputOnFailure": true}, "execution": {"noTestsAction": "error"}}'
hidden='{"name": "a", "hidden": true}, {"name": "b", "hidden": true, "binaryDir": "${sourceDir}/build/b"}'
case_of TheFolderOfTheParentThatGivesOne 'passes: x: SOURCE/build/b' "$hidden, {\"name\": \"x\", \"inherits\": [\"a\", \"b\"]}"
case_of APresetThatNoParentGivesAFolder 'x names no build folder' "$hidden, {\"name\": \"x\", \"inherits\": [\"a\"]}"
case_of TwoPresetsShareAFolder 'y and x share the folder SOURCE/build/b' \
    "$hidden, {\"name\": \"x\", \"inherits\": \"b\"}, {\"name\": \"y\", \"binaryDir\": \"\${sourceDir}/build/b\"}"
case_of ATestPresetOutsideBase 'the test preset u does not inherit base' "$hidden, {\"name\": \"x\", \"inherits\": \"b\"}" \
    "$base"', {"name": "u"}'
case_of ABaseThatHidesAFailedTestsOutput 'is no base that shows a failed test' "$hidden, {\"name\": \"x\", \"inherits\": \"b\"}" \
    '{"name": "base", "hidden": true, "output": {"outputOnFailure": false}, "execution": {"noTestsAction": "error"}}'
x="$hidden, {\"name\": \"x\", \"inherits\": \"b\"}"
case_of TheTableGivesEachPresetsFolder 'passes: x: SOURCE/build/b' "$x" "" '| `x` | the tests, in `build/b` |'
case_of ATableWithoutAPresetsRow "table of presets has no row for x" "$x" "" '| Preset x | in `build/b` |'
case_of ATableThatGivesAnotherFolder 'does not say x builds in `build/b`' "$x" "" '| `x` | in `build/x` |'
case_of ATableRowOfNoPreset "table names y, which is no configure preset" "$x" "" \
    $'| `x` | in `build/b` |\n| `y` | in `build/y` |'
exit $status

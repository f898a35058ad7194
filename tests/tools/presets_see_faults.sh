#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# presets.cmake against small presets files: the folder a preset inherits
# from whichever parent gives one, and each fault named: a preset without a
# folder, two presets sharing one, a test preset that does not inherit base.
# Usage: presets_see_faults.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1 cmake=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
status=0

# case NAME WANT CONFIGURE_PRESETS [TEST_PRESETS]: WANT is what the check
# must say, on a run that passes ("passes: ...") or fails.
case_of() {
    local name=$1 want=$2 tests=${4-'{"name": "base", "hidden": true}, {"name": "t", "inherits": "base"}'}
    printf '{"version": 6, "configurePresets": [%s], "testPresets": [%s]}\n' "$3" "$tests" >"$scratch/$name.json"
    local code=0 said
    said=$("$cmake" -DPRESETS="$scratch/$name.json" -P "$source_dir/tests/tools/presets.cmake" 2>&1) || code=$?
    said=$(tr -s '\n ' '  ' <<<"$said")
    if [[ $want == "passes: "* ]]; then
        [ $code = 0 ] && [[ $said == *"${want#passes: }"* ]] || { echo "FAILED: $name: status $code, said: $said"; status=1; }
    else
        [ $code != 0 ] && [[ $said == *"$want"* ]] || { echo "FAILED: $name: status $code, said: $said"; status=1; }
    fi
    [ $status != 0 ] || echo "$name: as it must"
}
hidden='{"name": "a", "hidden": true}, {"name": "b", "hidden": true, "binaryDir": "${sourceDir}/build/b"}'
case_of TheFolderOfTheParentThatGivesOne 'passes: x: SOURCE/build/b' "$hidden, {\"name\": \"x\", \"inherits\": [\"a\", \"b\"]}"
case_of APresetThatNoParentGivesAFolder 'x names no build folder' "$hidden, {\"name\": \"x\", \"inherits\": [\"a\"]}"
case_of TwoPresetsShareAFolder 'y and x share the folder SOURCE/build/b' \
    "$hidden, {\"name\": \"x\", \"inherits\": \"b\"}, {\"name\": \"y\", \"binaryDir\": \"\${sourceDir}/build/b\"}"
case_of ATestPresetOutsideBase 'the test preset u does not inherit base' "$hidden, {\"name\": \"x\", \"inherits\": \"b\"}" \
    '{"name": "base", "hidden": true}, {"name": "u"}'
exit $status

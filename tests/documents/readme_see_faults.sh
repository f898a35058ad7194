#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# readme.sh against small trees of its own: README.md, doc/advanced.md,
# CONTRIBUTING.md and a manual page of a few blocks each, which readme.sh
# passes as they are, and, for each case, the same tree with one fault added
# that readme.sh must fail, saying what and where the fault is.
# Usage: readme_see_faults.sh SOURCE_DIR GROFF FORK_DEMO SPLIT_PICTURE
set -euo pipefail
source_dir=$1 groff=$2 binary=$3 picture=$4
. "$(dirname "$0")/../support/script.sh"

# readme.sh builds a musl fork-demo from the tree it is given; these trees
# hold no source, and their blocks only need a fork-demo that runs, so a
# stand-in for cmake makes that build a copy of this one.
cat >"$work/cmake" <<EOF
#!/bin/sh
case \$1 in
    -S) mkdir -p "\$4" ;;
    --build) cp '$binary' "\$2/fork-demo" ;;
    *) exit 1 ;;
esac
EOF
chmod 755 "$work/cmake"

# A line of exactly the widest a block may show, 90 characters.
widest_line=$(printf 'x%.0s' $(seq 90))

# tree_of FOLDER: a tree that readme.sh passes.  Each kind of block it checks
# is there as it should be: the child's line exactly, a command that only
# nobody's account prints so, counts that add up to the runs of all lines and
# of the first, a figure that varies beside a word that does not, a command
# shown printing nothing, an sh line that makes a file .gitignore ignores.
# And a Build and run block that it must not run, a whole-tree block in
# CONTRIBUTING.md that it must not run either, a block line as wide as may
# be, a use of tools/need, an option of split-picture, links to a section and
# to another document's, a manual page example, and a command in a section after
# the examples, which is none.
tree_of() {
    local tree=$1
    mkdir -p "$tree/doc" "$tree/man" "$tree/tools"
    cp "$source_dir/tools/need" "$source_dir/tools/debian-packages" "$tree/tools/"
    printf '%s\n' /run.txt >"$tree/.gitignore"
    cat >"$tree/README.md" <<'EOF'
# A small tree

Install what it needs with `tools/need build`; [the lesson](#a-lesson), and
[more](doc/advanced.md#more-in-2-steps).

## Build and run
```console
$ echo not run here
what it does not print
```

## A lesson
```console
$ build/release/fork-demo | grep 'returned 0$'
pid 28336: fork returned 0
$ id -un
nobody
```
```console varies
$ for i in $(seq 4); do echo 1; done | uniq -c
      4 1
$ for i in $(seq 4); do echo 1; done | uniq -c | head -n 1
      4 1
$ echo 3 apples | tr a-z A-Z
2 APPLES
$ true
```
```sh
# A comment, which is not run.
touch run.txt
```
`build/release/split-picture --runs 5` draws one.
EOF
    cat >"$tree/doc/advanced.md" <<EOF
# More

## More, in 2 steps
\`\`\`text
$widest_line
\`\`\`
EOF
    cat >"$tree/CONTRIBUTING.md" <<'EOF'
# Contributing
```sh whole-tree
false  # as the check fails, were it to run this block
```
EOF
    cat >"$tree/man/fork-demo.1" <<'EOF'
.TH FORK-DEMO 1
.SH NAME
fork-demo \- a small tree's program
.SH EXAMPLES
Its lines that say what fork returned:
.PP
.EX
$ fork\-demo | grep \-c returned
2
.EE
.SH SEE ALSO
A command past the examples, which is none of them:
.PP
.EX
$ echo not an example
.EE
EOF
}

# run_on TREE: readme.sh's output on TREE, and its status.
run_on() {
    bash "$source_dir/tests/documents/readme.sh" "$1/README.md" "$1/man/fork-demo.1" "$groff" "$binary" \
        "$picture" "$1" "$work/cmake" c++ 2>&1
}

# Each case runs beside at most three others, and whatever still runs when
# this script ends is ended with it (script.sh).
names=()
started() {  # started NAME: NAME's report is $work/NAME.report, and a free place to run it
    names+=("$1")
    while [ "$(jobs -rp | wc -l)" -ge 4 ]; do wait -n || true; done
}

# clean NAME: readme.sh passes the tree that passes.
clean() {
    local said
    tree_of "$work/$1"
    if said=$(run_on "$work/$1"); then
        echo "$1: passes"
    else
        echo "FAILED: $1: failed, saying: $said"
    fi
}

# faulty NAME WANT FILE TEXT: the tree that passes, with TEXT added to the
# end of its FILE; readme.sh must fail on it, with one failure, which says WANT.
faulty() {
    local name=$1 want=$2 tree=$work/$1 said failures
    tree_of "$tree"
    printf '%s\n' "$4" >>"$tree/$3"
    if said=$(run_on "$tree"); then
        echo "FAILED: $name: passed, saying: $said"
        return
    fi
    failures=$(grep -c '^FAILED: ' <<<"$said" || true)
    if [[ $said != *"FAILED: $want"* ]]; then
        echo "FAILED: $name: did not say '$want', but: $said"
    elif [ "$failures" -ne 1 ]; then
        echo "FAILED: $name: $failures failures, not the one of '$want': $said"
    else
        echo "$name: fails, saying '$want'"
    fi
}
case_of() {  # case_of NAME WANT FILE TEXT, as faulty, beside the others
    started "$1"
    faulty "$@" >"$work/$1.report" 2>&1 &
}

started AllAsShown
clean AllAsShown >"$work/AllAsShown.report" 2>&1 &

# The README's cases go in a section each, which names the block's place.
fence='```'
case_of AWrongChildLine "README.md line 34 (A wrong child line): \$ build/release/fork-demo | grep 'returned 0\$'" \
    README.md "## A wrong child line
${fence}console
\$ build/release/fork-demo | grep 'returned 0\$'
pid 28336: fork returned 28337
$fence"
case_of CountsShortOfTheRuns "README.md line 34 (Counts short): the output shown for \$ for i in \$(seq 4)" \
    README.md "## Counts short
${fence}console varies
\$ for i in \$(seq 4); do echo 1; done | uniq -c
      3 1
$fence"
case_of CountsOverTheRunsOfTheFirstLines "README.md line 34 (Counts over): the output shown for \$ for i in \$(seq 4)" \
    README.md "## Counts over
${fence}console varies
\$ for i in \$(seq 4); do echo 1; done | uniq -c | head -n 1
      5 1
$fence"
case_of PictureCountsShortOfTheRuns \
    "README.md line 34 (Picture short): the output shown for \$ build/release/split-picture --count pipe --runs 4 does" \
    README.md "## Picture short
${fence}console varies
\$ build/release/split-picture --count pipe --runs 4
pipe: 4 runs
two blocks, the parent's first: 3
mixed, the parent began: 0
$fence"
case_of PictureCountsOfOtherRuns \
    "README.md line 34 (Picture other): the output shown for \$ build/release/split-picture --count pipe --runs 4 does" \
    README.md "## Picture other
${fence}console varies
\$ build/release/split-picture --count pipe --runs 4
pipe: 5 runs
two blocks, the parent's first: 4
$fence"
case_of PictureCountsKeptOverTheRuns \
    "README.md line 34 (Picture kept): the output shown for \$ build/release/split-picture --count pipe --runs 4 | grep" \
    README.md "## Picture kept
${fence}console varies
\$ build/release/split-picture --count pipe --runs 4 | grep mixed
mixed, the parent began: 5
$fence"
case_of ALineTooWide "doc/advanced.md line 8: 91 characters, more than 90: ${widest_line}y" \
    doc/advanced.md "$fence
${widest_line}y
$fence"
case_of OutputWhereNoneIsShown "README.md line 34 (Quiet): \$ echo 3 printed what the README does not show" \
    README.md "## Quiet
${fence}console varies
\$ echo 3
$fence"
case_of AWordNotShown "README.md line 34 (Words): \$ echo 3 apples | tr a-z A-Z printed what the README does not show" \
    README.md "## Words
${fence}console varies
\$ echo 3 apples | tr a-z A-Z
2 PEARS
$fence"
case_of AShellLineThatFails "README.md line 34 (Fails): \$ false: exit status 1" \
    README.md "## Fails
${fence}sh
false
$fence"
case_of UniqCountsThatNoRunGives "README.md line 34 (Counted): the counts shown for \$ printf 'a\\na\\nb\\n' | uniq -c add up to 11, a real run's to 3" \
    README.md "## Counted
${fence}console varies
\$ printf 'a\\na\\nb\\n' | uniq -c
     10 a
      1 b
$fence"
case_of AShellLineThatPrintsWithoutEnd "README.md line 34 (Without end): printed and wrote more than 16777216 bytes, and was ended:" \
    README.md "## Without end
${fence}sh
yes
$fence"
case_of AShellLineThatDoesNothing "README.md line 34 (Idle): \$ true printed nothing and made nothing" \
    README.md "## Idle
${fence}sh
true
$fence"
case_of AFileLeftBehind "README.md line 34 (Leaves): its commands leave ./left.txt, which .gitignore does not" \
    README.md "## Leaves
${fence}sh
touch left.txt
$fence"
case_of AWholeTreeBlockOutsideContributing "README.md line 34: an sh whole-tree block, which is not run" \
    README.md "## Whole tree
${fence}sh whole-tree
true
$fence"
case_of OutputBeforeACommand "README.md line 34 (Early): output before any command: early" \
    README.md "## Early
${fence}console
early
\$ echo late
late
$fence"
case_of ABlockWithoutACommand "README.md line 34 (Empty): a block without a command" \
    README.md "## Empty
${fence}console
$fence"
case_of AnOptionSplitPictureRefuses "README.md names split-picture --no-such-option-here, which it does not take" \
    README.md 'And `split-picture --no-such-option-here`.'
case_of AUseToolsNeedDoesNotKnow "README.md says tools/need nosuch, a use that tools/debian-packages does not list" \
    README.md 'And `tools/need nosuch`.'
case_of ALinkToNoDocument "README.md links to doc/missing.md: there is no doc/missing.md" \
    README.md 'And [missing](doc/missing.md).'
case_of ALinkToNoSection "README.md links to #no-such-section: README.md has no section of that anchor" \
    README.md 'And [nowhere](#no-such-section).'
# The manual page's go in an EXAMPLES section of their own, after the page's last.
case_of AManualExampleThatPrintsOtherwise "the manual page's EXAMPLES: \$ fork-demo | grep -c parent" \
    man/fork-demo.1 '.SH EXAMPLES
.PP
.EX
$ fork\-demo | grep \-c parent
0
.EE'
case_of AManualExampleWithoutACommand "the manual page's EXAMPLES: example 2 shows no command" \
    man/fork-demo.1 '.SH EXAMPLES
.PP
.EX
what no command printed
.EE'
wait
for name in "${names[@]}"; do
    cat "$work/$name.report"
    ! grep -q '^FAILED: ' "$work/$name.report" || status=1
done
exit $status

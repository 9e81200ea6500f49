#!/usr/bin/env bash
# The framework patch queue (source/plugin/patches/series) as a git repository, one commit per
# patch, so that upgrading the framework is a rebase.
#
#   import DIR       a git repository in DIR of the pinned originals (one commit), then one commit
#                    per patch in the series' order, applied as the build applies them
#   export DIR [OUT] the patch files regenerated from DIR's commits into OUT (default: the patches
#                    folder): the commit message is the header, then the diff; no dates, no hashes
#   check            import and export into a scratch folder, compare with the checked-in patches
#   drop-each        for each patch, apply the rest of the queue without it (and without those whose
#                    header says they need it, "Needs:"); fails if any of the rest does not apply
#   prove PATCH BUILD  configure BUILD (Release, as tools/test.sh does) without PATCH, build the test
#                    programs its header names ("Shown by:") and run their tests, which must fail;
#                    then again with the whole queue, where they must pass (at low priority, -j2)
#   cross BUILD PROGRAM...  for each patch, the given test programs' tests without it: only those
#                    its header names may fail
#
# The queue holds every patch, the Linux-only ones too (patches.cmake leaves those out elsewhere).
# JUCE_MODULES_DIR names the framework's modules folder (default /usr/share/juce/modules).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
patches="$root/source/plugin/patches"
series="$patches/series"
modules=${JUCE_MODULES_DIR:-/usr/share/juce/modules}

die() { echo "patch_queue: $*" >&2; exit 1; }

# "path sha256" of each pinned framework file.
framework_files() { awk '$1 == "file" { print $2, $3 }' "$series"; }
# The patch files in the order they apply (optionally leaving one out).
queue() { awk -v skip="${1:-}" '$1 == "patch" && $2 != skip { print $2 }' "$series"; }

# The same command patches.cmake runs, in a folder holding every framework file by its base name.
apply_patch() {
    patch --batch --forward --silent --fuzz=0 --reject-file=- --no-backup-if-mismatch --strip=1 \
        --input="$2" --directory="$1"
}

copy_originals() {
    local dir=$1 path sha
    while read -r path sha; do
        [[ -f "$modules/$path" ]] || die "the framework has no $modules/$path"
        [[ $(sha256sum "$modules/$path" | cut -d' ' -f1) == "$sha" ]] ||
            die "$modules/$path is not the pinned original (SHA-256 differs)"
        cp "$modules/$path" "$dir/$(basename "$path")"
    done < <(framework_files)
}

git_q() { git -C "$1" -c core.autocrlf=false -c core.safecrlf=false -c user.name=queue \
    -c user.email=queue@localhost "${@:2}"; }

cmd_import() {
    local dir=$1 name header
    [[ ! -e "$dir" ]] || [[ -z $(ls -A "$dir") ]] || die "$dir is not empty"
    mkdir -p "$dir"
    git init -q -b queue "$dir"
    copy_originals "$dir"
    git_q "$dir" add -A
    GIT_AUTHOR_DATE=2000-01-01T00:00:00Z GIT_COMMITTER_DATE=2000-01-01T00:00:00Z git_q "$dir" commit -q -m "JUCE 7.0.5 originals"
    git_q "$dir" tag base
    # Each commit's patch file name is its note, which a rebase carries along.
    git_q "$dir" config notes.rewriteRef refs/notes/commits
    while read -r name; do
        apply_patch "$dir" "$patches/$name" || die "$name does not apply"
        # The header is everything before the first file of the diff.
        header=$(mktemp)
        awk '/^--- a\// { exit } { print }' "$patches/$name" > "$header"
        git_q "$dir" add -A
        GIT_AUTHOR_DATE=2000-01-01T00:00:00Z GIT_COMMITTER_DATE=2000-01-01T00:00:00Z git_q "$dir" commit -q --allow-empty \
            --cleanup=verbatim -F "$header"
        git_q "$dir" notes add -m "$name" HEAD
        rm -f "$header"
    done < <(queue)
}

# One commit as a patch file: its message verbatim, then the diff with the files named by base
# name, without git's own lines (diff --git, index), and without hunk-header function names.
export_commit() {
    local dir=$1 commit=$2
    git_q "$dir" cat-file commit "$commit" | sed '1,/^$/d'
    git_q "$dir" diff --no-color --no-ext-diff --no-renames -U3 --src-prefix=a/ --dst-prefix=b/ \
        "$commit^" "$commit" | sed -e '/^diff --git /d' -e '/^index /d' -e 's/^\(@@ -[0-9,]* +[0-9,]* @@\).*/\1/'
}

cmd_export() {
    local dir=$1 out=${2:-$patches} commit name
    mkdir -p "$out"
    for commit in $(git_q "$dir" rev-list --reverse base..HEAD); do
        # The file name: the note import left (give a new commit one with git notes add).
        name=$(git_q "$dir" notes show "$commit" 2>/dev/null || true)
        [[ -n "$name" ]] || die "commit $commit has no patch file name (git notes add -m NAME.patch $commit)"
        export_commit "$dir" "$commit" > "$out/$name"
    done
}

cmd_check() {
    local scratch status=0 name
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    cmd_import "$scratch/repo"
    cmd_export "$scratch/repo" "$scratch/out"
    while read -r name; do
        if ! cmp -s "$patches/$name" "$scratch/out/$name"; then
            echo "differs from its regeneration: $name" >&2
            diff -u "$patches/$name" "$scratch/out/$name" | head -40 >&2 || true
            status=1
        fi
    done < <(queue)
    [[ $status == 0 ]] && echo "the queue regenerates every patch byte for byte"
    return $status
}

# The patches whose header says they need $1 ("Needs:"): dropped with it.
needing() {
    local name
    while read -r name; do
        if awk '/^--- a\// { exit } /^Needs:/ { on = 1 } /^$/ { on = 0 } on' "$patches/$name" |
            grep -F "$1" > /dev/null; then
            echo "$name"
        fi
    done < <(queue "$1")
}

cmd_drop_each() {
    local scratch dropped name status=0 failed with
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' RETURN
    mkdir "$scratch/originals"
    copy_originals "$scratch/originals"
    while read -r dropped; do
        rm -rf "$scratch/files" && cp -r "$scratch/originals" "$scratch/files"
        with=$(needing "$dropped" | tr '\n' ' ')
        failed=""
        while read -r name; do
            [[ " $with " != *" $name "* ]] || continue
            if ! apply_patch "$scratch/files" "$patches/$name" > "$scratch/log" 2>&1; then
                failed=$name
                break
            fi
        done < <(queue "$dropped")
        if [[ -n "$failed" ]]; then
            echo "without $dropped: $failed does not apply"
            sed 's/^/    /' "$scratch/log"
            status=1
        elif [[ -n "$with" ]]; then
            echo "without $dropped (and ${with% }, which need it): the rest applies"
        else
            echo "without $dropped: the rest applies"
        fi
    done < <(queue)
    return $status
}

# The CTest tests a patch's header names on its "Shown by:" line.
shown_by() {
    awk '/^--- a\// { exit } /^Shown by:/ { sub(/^Shown by: */, ""); sub(/\(.*/, ""); print; exit }' "$patches/$1" |
        tr ' ,;' '\n\n\n' | grep -E '^[a-z0-9]+(_[a-z0-9]+)+$' || true
}

# The CTest tests (GoogleTest cases, registered one by one) that run the given test programs.
ctest_regex() {
    local build=$1; shift
    ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, re, sys
programs = ["/tests/bin/" + name for name in sys.argv[1:]]
names = [test["name"] for test in json.load(sys.stdin)["tests"]
         if any(program in " ".join(test.get("command", [])) for program in programs)]
print("^(" + "|".join(re.escape(name) for name in names) + ")$" if names else "")' "$@"
}

# Builds the programs and runs their tests in BUILD configured with SKIP left out; succeeds when
# every test passed.
run_shown_by() {
    local build=$1 skip=$2 regex; shift 2
    nice -n 19 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARVELL_UPDATE_BASE_URL=http://127.0.0.1:1 "-DTARVELL_SKIP_FRAMEWORK_PATCHES=$skip" > /dev/null 2>&1
    nice -n 19 cmake --build "$build" -j2 --target "$@" > "$build/prove-build.log" 2>&1 ||
        die "building $* failed (see $build/prove-build.log)"
    regex=$(ctest_regex "$build" "$@")
    [[ -n "$regex" ]] || die "no CTest test runs $*"
    nice -n 19 bash "$root/tools/offline.sh" ctest --test-dir "$build" -R "$regex" -j2 > "$build/prove-tests.log" 2>&1
}

cmd_prove() {
    local name=$1 build=$2 tests status=0
    [[ -f "$patches/$name" ]] || die "no patch $name"
    tests=$(shown_by "$name")
    [[ -n "$tests" ]] || die "$name names no test program on its Shown by: line"
    # Those that need it go too.
    local skip
    skip=$(printf '%s;' "$name" $(needing "$name"))
    echo "without ${skip%;}, $(echo $tests) must fail:"
    if run_shown_by "$build" "${skip%;}" $tests; then
        echo "    they passed: the tests do not show what $name mends"; status=1
    else
        grep -E '^ *[0-9]+/[0-9]+ Test .*(Failed|Exception|Timeout|SEGFAULT|Not Run)' "$build/prove-tests.log" | sed 's/^ */    failed: /'
    fi
    echo "with the whole queue they must pass:"
    if run_shown_by "$build" "" $tests; then
        grep -E 'tests passed' "$build/prove-tests.log" | sed 's/^/    /'
    else
        grep -E '^ *[0-9]+/[0-9]+ Test .*(Failed|Exception|Timeout|SEGFAULT|Not Run)' "$build/prove-tests.log" | sed 's/^ */    failed: /'
        status=1
    fi
    return $status
}

# For each patch: without it (and those that need it), which of the given test programs fail.
# Only the programs named by the headers of the patches left out may.
cmd_cross() {
    local build=$1 name skip program failing named status=0; shift
    while read -r name; do
        skip=$(printf '%s;' "$name" $(needing "$name"))
        run_shown_by "$build" "${skip%;}" "$@" || true
        failing=""
        for program in "$@"; do
            grep -qE "^ *[0-9]+/[0-9]+ Test .*($(ctest_regex "$build" "$program" | sed 's/^\^(//; s/)\$$//')) .*\*\*\*" \
                "$build/prove-tests.log" && failing+="$program "
        done
        named=$(for program in $(needing "$name") "$name"; do shown_by "$program"; done | tr '\n' ' ')
        for program in $failing; do
            [[ " $named " == *" $program "* ]] || { echo "without $name: $program fails too"; status=1; }
        done
        echo "without $name: failing ${failing:-nothing}(its header names ${named:-no program here})"
    done < <(queue)
    # The build as it was: the whole queue.
    nice -n 19 cmake -S "$root" -B "$build" "-DTARVELL_SKIP_FRAMEWORK_PATCHES=" > /dev/null
    return $status
}

case "${1:-}" in
    import) [[ $# == 2 ]] || die "usage: import DIR"; cmd_import "$2" ;;
    export) [[ $# == 2 || $# == 3 ]] || die "usage: export DIR [OUT]"; cmd_export "$2" "${3:-$patches}" ;;
    check) cmd_check ;;
    drop-each) cmd_drop_each ;;
    cross) [[ $# -ge 3 ]] || die "usage: cross BUILD_DIR PROGRAM..."; cmd_cross "${@:2}" ;;
    prove) [[ $# == 3 ]] || die "usage: prove PATCH BUILD_DIR"; cmd_prove "$2" "$3" ;;
    *) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
esac

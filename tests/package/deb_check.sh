#!/usr/bin/env bash
# The Debian package: its name, fields and files, lintian on it and on the source package, the
# AppStream metadata and the desktop entry; then installed with dpkg -i, the three formats where
# Debian's hosts look and loading from there, tarvell-render and its manual page; and dpkg -r
# leaving nothing of ours behind.
#   deb_check.sh PACKAGES_DIR VERSION APP_ID PLUGIN_PROBE LV2_URI WORK_DIR
# Installing needs root that may write to the system (not root in a user namespace only): without
# it the checks of the file itself run and the test is skipped.
set -euo pipefail
packages=$(realpath "$1")
version=$2
app_id=$3
probe=$(realpath "$4")
uri=$5
work=$(realpath -m "$6")
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work/home"
# Nothing from the user running the test (their ~/.vst3, ~/.lv2) may stand in for the package.
export HOME=$work/home
unset LV2_PATH VST3_PATH

source "$here/../support/checks.sh"

# Lintian's tags that remain, as "SEVERITY PACKAGE TAG" (PACKAGE: tarvell or tarvell-source), each
# explained in the README ("Debian package and portable archive"). Any other error, warning or
# informational tag fails.
allowed_tags=(
    # Chance letter sequences in the compiled-in pictures, and misspelt words in the LV2
    # documentation that the framework's LV2 hosting compiles into tarvell-render.
    "I tarvell spelling-error-in-binary"
)

deb=$packages/tarvell_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { fail "no package $deb"; ls "$packages"; finish; }
ok "$(basename "$deb")"

echo "== Fields"
dpkg-deb --info "$deb" | sed -n '/^ Package:/,$p'
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == tarvell && $(field Version) == "$version" ]] && ok "tarvell $version" || fail "name or version"
depends=$(field Depends)
# dpkg-shlibdeps computed these from the binaries (versioned, which a hand-written list is not).
for lib in "libc6 (>= " "libstdc++6 (>= " "libfreetype6 (>= " "libasound2 (>= "; do
    [[ $depends == *"$lib"* ]] && ok "depends on $lib...)" || fail "Depends lacks $lib...): $depends"
done
[[ $depends == *libx11-6* ]] && ok "depends on libx11-6 (opened at run time)" || fail "Depends lacks libx11-6"
[[ $depends != *curl* ]] && ok "does not depend on libcurl" || fail "Depends names libcurl: $depends"
[[ $(field Recommends) == *libcurl4* ]] && ok "recommends libcurl4" || fail "Recommends lacks libcurl4"

echo "== Files"
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/contents"
expected_files=(
    /usr/lib/vst3/Tarvell.vst3/Contents/x86_64-linux/Tarvell.so
    /usr/lib/vst3/Tarvell.vst3/Contents/Resources/moduleinfo.json
    /usr/lib/lv2/Tarvell.lv2/libTarvell.so /usr/lib/lv2/Tarvell.lv2/tarvell_ui.so /usr/lib/lv2/Tarvell.lv2/manifest.ttl
    /usr/lib/lv2/Tarvell.lv2/dsp.ttl /usr/lib/lv2/Tarvell.lv2/ui.ttl
    /usr/bin/Tarvell /usr/bin/tarvell-render
    "/usr/share/applications/$app_id.desktop" "/usr/share/metainfo/$app_id.metainfo.xml"
    "/usr/share/icons/hicolor/48x48/apps/$app_id.png" "/usr/share/icons/hicolor/128x128/apps/$app_id.png"
    "/usr/share/icons/hicolor/256x256/apps/$app_id.png" "/usr/share/icons/hicolor/scalable/apps/$app_id.svg"
    /usr/share/man/man1/Tarvell.1.gz /usr/share/man/man1/tarvell-render.1.gz
    /usr/share/doc/tarvell/copyright /usr/share/doc/tarvell/changelog.gz
)
for f in "${expected_files[@]}"; do
    grep -qxF "$f" "$work/contents" && ok "$f" || fail "the package lacks $f"
done
unexpected=$(grep -v '/$' "$work/contents" | grep -vxF -f <(printf '%s\n' "${expected_files[@]}") || true)
[[ -z $unexpected ]] && ok "nothing else" || fail "unexpected files: $unexpected"

echo "== lintian"
# On the binary package and on the source package. Exit status 2 is its verdict (errors, listed
# below); anything else but 0 means lintian itself failed and checked nothing.
dsc=$packages/tarvell_${version}.dsc
[[ -f $dsc ]] || fail "no source package $dsc"
lintian_rc=0
lintian --tag-display-limit 0 --display-info --info "$deb" "$dsc" > "$work/lintian.log" 2>&1 || lintian_rc=$?
cat "$work/lintian.log"
if ((lintian_rc != 0 && lintian_rc != 2)); then
    fail "lintian itself failed (exit status $lintian_rc)"
fi
# One line per tag: "SEVERITY PACKAGE TAG", the source package as "tarvell-source".
sed -n -E 's/^([EWI]): tarvell source: ([^ ]+).*/\1 tarvell-source \2/p; s/^([EWI]): tarvell: ([^ ]+).*/\1 tarvell \2/p' \
    "$work/lintian.log" > "$work/lintian-tags"
[[ $(grep -c "^[EWI]: " "$work/lintian.log") == $(wc -l < "$work/lintian-tags") ]] ||
    fail "lintian lines that were not read as tags of tarvell or its source"
while read -r severity package tag; do
    if [[ " ${allowed_tags[*]} " == *" $severity $package $tag "* ]]; then
        ok "lintian: $severity $package $tag, explained in the README"
    else
        fail "lintian: $severity $package $tag (mend it, or explain it in the README and list it here)"
    fi
done < <(sort -u "$work/lintian-tags")
[[ -s $work/lintian-tags ]] || ok "no error, warning or informational tag"

echo "== AppStream metadata and desktop entry"
dpkg-deb -x "$deb" "$work/unpacked"
appstreamcli validate --no-net --explain "$work/unpacked/usr/share/metainfo/$app_id.metainfo.xml" &&
    ok "appstreamcli validate accepts the metadata" || fail "appstreamcli validate"
desktop-file-validate "$work/unpacked/usr/share/applications/$app_id.desktop" &&
    ok "desktop-file-validate accepts the desktop entry" || fail "desktop-file-validate"

# uid 0 is not enough: root inside a user namespace (unshare --map-root-user, as tools/offline.sh
# runs a user's tests) is someone else outside it and may not write dpkg's database or /usr.
cannot_install=
if [[ $(id -u) -ne 0 ]]; then
    cannot_install="installing the package with dpkg -i needs root"
else
    for dir in /var/lib/dpkg /usr/bin /usr/lib /usr/share; do
        if [[ ! -w $dir ]]; then
            cannot_install="dpkg -i cannot install system-wide here: $dir is not writable"
            cannot_install+=" (uid map: $(awk 'NR > 1 {printf "; "} {printf "%s %s %s", $1, $2, $3}' /proc/self/uid_map))"
            break
        fi
    done
fi
if [[ -n $cannot_install ]]; then
    echo "SKIP: $cannot_install"
    ((failures == 0)) && exit 77
    finish
fi
if dpkg-query -W -f='${Status}' tarvell 2> /dev/null | grep -q "ok installed"; then
    fail "tarvell is already installed on this machine; this test installs and removes it (dpkg -r tarvell first)"
    finish
fi

# The package's folders that exist before it comes: dpkg -r must leave exactly these.
: > "$work/folders-before"
grep '/$' "$work/contents" | while read -r dir; do
    [[ -d $dir ]] && echo "$dir" >> "$work/folders-before"
done

# dpkg's lock is shared with apt on this machine: wait for it, not for a fixed time.
dpkg_run() {
    local log=$work/dpkg.log deadline=$((SECONDS + 600))
    while ! dpkg "$@" > "$log" 2>&1; do
        if ! grep -qi "lock" "$log" || ((SECONDS > deadline)); then
            cat "$log"
            return 1
        fi
        sleep 2
    done
    cat "$log"
}

installed=0
remove_package() {
    ((installed)) && dpkg_run -r tarvell > /dev/null 2>&1 || true
}
trap remove_package EXIT

echo "== dpkg -i"
dpkg_run -i "$deb" || { fail "dpkg -i"; finish; }
installed=1

echo "== The formats where Debian's hosts look, loading from there"
"$probe" vst3 /usr/lib/vst3/Tarvell.vst3 && ok "VST3 in /usr/lib/vst3" || fail "VST3 from /usr/lib/vst3"
expect_lv2_found "$uri" /usr/lib/lv2/Tarvell.lv2/libTarvell.so "$probe"
[[ $(command -v Tarvell) == /usr/bin/Tarvell ]] && ok "Tarvell on PATH" || fail "Tarvell not on PATH"
xvfb-run -a -s "-screen 0 1280x1024x24" bash "$here/../formats/standalone_check.sh" /usr/bin/Tarvell \
    "$work/standalone" && ok "the Standalone starts" || fail "the Standalone"
grep -qx "Exec=Tarvell" "/usr/share/applications/$app_id.desktop" && ok "the menu entry starts Tarvell" ||
    fail "the menu entry's Exec line"

echo "== tarvell-render"
[[ $(command -v tarvell-render) == /usr/bin/tarvell-render ]] && ok "tarvell-render on PATH" ||
    fail "tarvell-render not on PATH"
grep -q "^usage: tarvell-render" <<< "$(tarvell-render --help)" && ok "--help" || fail "--help"
rc=0
tarvell-render --no-such-option > /dev/null 2>&1 || rc=$?
((rc == 2)) && ok "a wrong option exits with 2" || fail "a wrong option exits with $rc"
# HOME has no ~/.vst3: the default bundle is the one installed beside the program.
expect_default_render tarvell-render "$work" /usr/lib/vst3/Tarvell.vst3
rc=0
tarvell-render --plugin "$work/none.vst3" "$work/render-in.wav" "$work/out.wav" > /dev/null 2>&1 || rc=$?
((rc == 1)) && ok "a missing bundle exits with 1" || fail "a missing bundle exits with $rc"
[[ $(man -w tarvell-render) == /usr/share/man/man1/tarvell-render.1.gz ]] && ok "man tarvell-render" ||
    fail "no manual page for tarvell-render"

echo "== dpkg -r"
dpkg_run -r tarvell || fail "dpkg -r"
installed=0
dpkg-query -W -f='${Status}' tarvell 2> /dev/null | grep -q "ok installed" && fail "still installed" ||
    ok "tarvell is gone from dpkg's database"
left=0
while read -r path; do
    [[ $path == */ ]] && continue
    [[ -e $path || -L $path ]] && { fail "left behind: $path"; left=1; }
done < "$work/contents"
while read -r dir; do
    dir=${dir%/}
    [[ -z $dir ]] && continue
    if [[ -d $dir ]] && ! grep -qxF "$dir/" "$work/folders-before"; then
        fail "left behind: the folder $dir"
        left=1
    fi
done < <(grep '/$' "$work/contents")
((left == 0)) && ok "nothing of the package is left"
finish

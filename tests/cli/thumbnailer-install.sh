#!/bin/bash
# Installs pallorin-cli and its thumbnailer entry into a temporary prefix, then runs the entry's
# Exec line as a file manager does: %s, %i or %u and %o substituted word by word. Each run is
# sandboxed where user namespaces allow it (every file system read-only except the output's
# folder) and must leave nothing behind but the thumbnail.
# Usage: thumbnailer-install.sh CMAKE BUILD_DIR CORPUS_DIR WORK_DIR
set -u
cmake=$1 build=$2 corpus=$3 work=$4
here=$(cd "$(dirname "$0")" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"/{prefix,home,cwd,tmp,out,in} || fail "cannot make $work"
"$cmake" --install "$build" --prefix "$work/prefix" --component cli >/dev/null || fail "cmake --install"
entry=$work/prefix/share/thumbnailers/pallorin.thumbnailer
[ -f "$entry" ] || fail "no $entry"
[ -x "$work/prefix/bin/pallorin-cli" ] || fail "no installed pallorin-cli"

head -n1 "$entry" | grep -qx '\[Thumbnailer Entry\]' || fail "group header"
value() { sed -n "s/^$1=//p" "$entry"; }
tryexec=$(value TryExec) exec_line=$(value Exec) types=$(value MimeType)
for type in image/emf image/x-emf image/wmf image/x-wmf application/x-msmetafile; do
    [[ ";$types" == *";$type;"* ]] || fail "MimeType lacks $type"
done
PATH="$work/prefix/bin:$PATH" command -v "$tryexec" >/dev/null || fail "TryExec $tryexec not found"

sandbox=()
if unshare -rm true 2>/dev/null; then
    sandbox=(unshare -rm bash "$here/read-only-except.sh" "$work/out")
else
    echo "note: no user namespaces here; running without the read-only sandbox"
fi

uri() { python3 -c 'import pathlib,sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$1"; }

# Runs the Exec line on one input.
thumbnail() {
    local input=$1 output=$2 words=() word
    read -ra words <<<"$exec_line"
    local args=()
    for word in "${words[@]}"; do
        word=${word//%s/256}
        word=${word//%i/$input}
        [[ $word == *%u* ]] && word=${word//%u/$(uri "$input")}
        word=${word//%o/$output}
        args+=("$word")
    done
    # A session's display settings must not matter: the thumbnailer never needs a display.
    (cd "$work/cwd" && env -i PATH="$work/prefix/bin:/usr/bin:/bin" HOME="$work/home" TMPDIR="$work/tmp" \
        QT_QPA_PLATFORM=xcb DISPLAY=:99 ASAN_OPTIONS=detect_leaks=0 "${sandbox[@]}" "${args[@]}")
}

leftovers() {
    local left
    left=$(find "$work/home" "$work/cwd" "$work/tmp" -mindepth 1)
    [ -z "$left" ] || fail "files left behind: $left"
}

checked=0
for folder in emf wmf bmp ico; do
    file=$(awk -F'\t' -v f="$folder/" 'index($1, f) == 1 && $5 == "loads" { print $1; exit }' "$corpus/MANIFEST.tsv" 2>/dev/null)
    [ -n "$file" ] || continue
    # File managers hand over any name: one with a space, and one with no extension at all.
    for name in "my $folder.$folder" "picture-$folder"; do
        cp "$corpus/$file" "$work/in/$name"
        rm -f "$work/out/"*
        # Some file managers create the output themselves and read it back through their descriptor.
        [ "$name" = "picture-$folder" ] && : >"$work/out/thumb.png"
        thumbnail "$work/in/$name" "$work/out/thumb.png" 2>"$work/err" || fail "$name: $(cat "$work/err")"
        [ "$(head -c 8 "$work/out/thumb.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
            fail "$name: not a PNG"
        [ "$(ls -A "$work/out")" = thumb.png ] || fail "$name: more than the thumbnail: $(ls -A "$work/out")"
        [ ! -s "$work/err" ] || fail "$name: said $(cat "$work/err")"
        leftovers
        checked=$((checked + 1))
    done
done
[ "$checked" -gt 0 ] || { echo "corpus absent: skipped"; exit 77; }

# A damaged file: non-zero, one line, no thumbnail.
printf 'not a metafile at all, not even close to one, and longer than a header would be.........' >"$work/in/bad.emf"
rm -f "$work/out/"*
if thumbnail "$work/in/bad.emf" "$work/out/thumb.png" 2>"$work/err"; then fail "a damaged file succeeded"; fi
[ "$(wc -l <"$work/err")" -eq 1 ] || fail "damaged file: $(cat "$work/err")"
[ -z "$(ls -A "$work/out")" ] || fail "damaged file left $(ls -A "$work/out")"
leftovers
echo "checked $checked thumbnails"
rm -rf "$work"

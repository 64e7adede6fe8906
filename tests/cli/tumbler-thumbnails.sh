#!/bin/bash
# Xfce's thumbnail service, tumbler, makes thumbnails of corpus EMF and WMF files through the
# installed thumbnailer entry: installs into a temporary prefix, starts tumbler on a private
# session bus with XDG_DATA_DIRS pointing there, queues the files through its D-Bus Queue call,
# waits for Ready or Error, and compares each PNG in the thumbnail cache with what
# `pallorin-cli thumbnail` draws. Skips (77) when tumbler, D-Bus or the corpus is missing.
# Usage: tumbler-thumbnails.sh CMAKE BUILD_DIR CORPUS_DIR WORK_DIR
set -u
cmake=$1 build=$2 corpus=$3 work=$4

fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "skipped: $*"; exit 77; }

tumblerd=$(dpkg -L tumbler 2>/dev/null | grep '/tumblerd$' | head -n1)
[ -n "$tumblerd" ] && [ -x "$tumblerd" ] || skip "tumbler is not installed"
for tool in dbus-run-session dbus-send dbus-monitor compare; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -f "$corpus/MANIFEST.tsv" ] || skip "corpus absent"

rm -rf "$work" && mkdir -p "$work"/{prefix,home,cache,config,in} || fail "cannot make $work"
"$cmake" --install "$build" --prefix "$work/prefix" --component cli >/dev/null || fail "cmake --install"
# Tumbler's video thumbnailer scans every media plugin when it starts; it plays no part here.
mkdir -p "$work/config/tumbler" && printf '[GstThumbnailer]\nDisabled=true\n' >"$work/config/tumbler/tumbler.rc"

# Up to three files of each kind that must load; tumbler hands each over with its type.
uris=() types=() names=()
for kind in emf wmf; do
    while IFS= read -r file; do
        name="$kind-$(basename "$file")"
        cp "$corpus/$file" "$work/in/$name"
        uris+=("file://$work/in/$name") types+=("image/$kind") names+=("$name")
    done < <(awk -F'\t' -v f="$kind/" 'index($1, f) == 1 && $5 == "loads" { print $1 }' "$corpus/MANIFEST.tsv" | head -n 3)
done
[ ${#uris[@]} -gt 0 ] || skip "no EMF or WMF file in the corpus"

join() { local IFS=,; echo "$*"; }

cat >"$work/session.sh" <<'INNER'
# Runs inside the private session: watches tumbler's signals, queues the files, waits.
set -u
dbus-monitor --session "type='signal',interface='org.freedesktop.thumbnails.Thumbnailer1'" >"$WORK/signals" 2>/dev/null &
monitor=$!
trap 'kill $monitor 2>/dev/null' EXIT
sleep 0.3
dbus-send --session --print-reply --dest=org.freedesktop.thumbnails.Thumbnailer1 \
    /org/freedesktop/thumbnails/Thumbnailer1 org.freedesktop.thumbnails.Thumbnailer1.Queue \
    "array:string:$URIS" "array:string:$TYPES" string:normal string:default uint32:0 >"$WORK/queued" ||
    exit 1
for ((i = 0; i < 600; i++)); do
    grep -q 'member=Finished' "$WORK/signals" && exit 0
    sleep 0.1
done
exit 2
INNER

HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config" \
    XDG_DATA_DIRS="$work/prefix/share:/usr/share" PATH="$work/prefix/bin:$PATH" \
    WORK="$work" URIS="$(join "${uris[@]}")" TYPES="$(join "${types[@]}")" ASAN_OPTIONS=detect_leaks=0 \
    timeout 120 dbus-run-session -- bash "$work/session.sh" 2>"$work/session.err"
status=$?
[ $status = 0 ] || fail "tumbler did not finish (status $status): $(tail -n 5 "$work/session.err"; cat "$work/signals" 2>/dev/null)"
if grep -q 'member=Error' "$work/signals"; then
    fail "tumbler reported an error: $(grep -A8 'member=Error' "$work/signals")"
fi
grep -q 'member=Ready' "$work/signals" || fail "no Ready signal: $(cat "$work/signals")"

for i in "${!uris[@]}"; do
    hash=$(printf '%s' "${uris[$i]}" | md5sum | cut -d' ' -f1)
    cached="$work/cache/thumbnails/normal/$hash.png"
    [ -s "$cached" ] || fail "${names[$i]}: no thumbnail in the cache"
    "$work/prefix/bin/pallorin-cli" thumbnail -s 128 "$work/in/${names[$i]}" "$work/expected.png" ||
        fail "${names[$i]}: pallorin-cli thumbnail failed"
    differing=$(compare -metric AE "$cached" "$work/expected.png" null: 2>&1)
    [ "$differing" = 0 ] || fail "${names[$i]}: the cached thumbnail differs from ours in $differing pixels"
done
echo "tumbler made ${#uris[@]} thumbnails, each the same as pallorin-cli's"
rm -rf "$work"

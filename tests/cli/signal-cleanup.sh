#!/bin/bash
# A batch stopped by SIGTERM or SIGINT while it writes removes the temporary files in flight and
# ends as the signal ends a program: status 128 + the signal's number.
# Usage: signal-cleanup.sh PALLORIN_CLI WORK_DIR
set -u
set -m # job control, so that the batch started in the background still takes SIGINT
cli=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work/in" || fail "cannot make $work"
# Four 2 x 2 bitmaps, each drawn at 4000 x 4000: outputs of 48 MB take a while to write.
for i in 1 2 3 4; do
    python3 -c 'import struct,sys
pixels = b"\x00\x00\xff\x00\xff\x00\x00\x00" * 2
sys.stdout.buffer.write(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
    struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)' >"$work/in/$i.bmp"
done

for signal in TERM INT; do
    out=$work/out-$signal
    "$cli" copy --size 4000x4000 --jobs 2 --output-dir "$out" "$work/in/"*.bmp 2>"$work/err" &
    pid=$!
    seen=0
    for ((i = 0; i < 6000; i++)); do
        if compgen -G "$out/.*.bmp.*" >/dev/null; then
            seen=1
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.01
    done
    [ "$seen" = 1 ] || { kill -KILL "$pid" 2>/dev/null; fail "SIG$signal: no temporary file was ever seen"; }
    kill -s "$signal" "$pid"
    wait "$pid"
    status=$?
    expected=$((128 + $(kill -l "$signal")))
    [ "$status" = "$expected" ] || fail "SIG$signal: exit status $status, not $expected ($(cat "$work/err"))"
    left=$(find "$out" -name '.*')
    [ -z "$left" ] || fail "SIG$signal: temporary files left: $left"
    echo "SIG$signal: status $status, nothing left in $out ($(ls "$out" | wc -l) outputs finished)"
done
rm -rf "$work"

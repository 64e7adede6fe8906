#!/bin/bash
# pallorin-cli links no Qt and converts a bitmap without its drawing module; a picture that needs
# the module fails with a message saying what is missing.
# Usage: program-alone.sh PALLORIN_CLI WORK_DIR
set -u
cli=$1 work=$2

fail() { echo "FAIL: $*" >&2; exit 1; }

if ldd "$cli" | grep -q 'libQt'; then fail "$cli links Qt: $(ldd "$cli" | grep libQt)"; fi
rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
cp "$cli" "$work/pallorin-cli" || fail "cannot copy $cli"
python3 -c 'import struct,sys
pixels = b"\x00\x00\xff\x10\x20\x30" + b"\x00\x00" + b"\xff\xff\xff\x00\xff\x00" + b"\x00\x00"
sys.stdout.buffer.write(b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) +
    struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(pixels), 2835, 2835, 0, 0) + pixels)' >"$work/in.bmp"

for command in gray copy mask; do
    "$work/pallorin-cli" "$command" "$work/in.bmp" "$work/alone.bmp" || fail "$command without the module failed"
    "$cli" "$command" "$work/in.bmp" "$work/beside.bmp" || fail "$command failed"
    cmp -s "$work/alone.bmp" "$work/beside.bmp" || fail "$command wrote another file without the module"
done

printf 'not a metafile' >"$work/in.emf"
"$work/pallorin-cli" copy "$work/in.emf" "$work/out.bmp" 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "exit status $status without the module, not 1"
grep -q '^pallorin-cli: cannot find pallorin-cli-drawing.so in ' "$work/err" || fail "message: $(cat "$work/err")"
[ ! -e "$work/out.bmp" ] || fail "an output was written"
echo "bitmaps convert without the drawing module; a metafile says it is missing"
rm -rf "$work"

#!/usr/bin/env bash
# Times one picture through each path a viewer or a file manager takes, whole processes side by
# side, against libwmf's wmf2gd for the same WMF at the same width:
#   thumbnail  pallorin-cli thumbnail -s WIDTH          (the thumbnailer entry)
#   loader     gdk-pixbuf-thumbnailer -s WIDTH through our gdk-pixbuf loader and its helper,
#              with a loaders cache listing only our module
#   wmf2gd     wmf2gd --maxwidth=WIDTH --maxpect -t png
# Each cell is the median wall and processor time, and the page faults of one run: on a virtual
# machine a fault can cost tens of microseconds, and their number, which varies little, says
# more than a wall clock disturbed by other work. libwmf-bin, gdk-pixbuf's thumbnailer and GNU
# time (which counts the faults) are installed here for the comparison only.
#
# Usage: bench/compare-viewers.sh [RUNS] [FILE...]   (default 20 runs, alternating; the corpus's
#        libwmf-fulltest.wmf, a WMF with text, libwmf-2doorvan.wmf, one without, and a
#        shapes-only EMF fixture)
# Environment: BUILD=<build dir> (default build/bench-viewers, a Release build made here; an
#              existing build is used as it is configured), WIDTH (default 662), PALLORIN_CORPUS.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-20}
shift || true
build=${BUILD:-$top/build/bench-viewers}
width=${WIDTH:-662}
corpus=${PALLORIN_CORPUS:-$top/../shared/corpus}
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
    files=("$corpus/wmf/libwmf-fulltest.wmf" "$corpus/wmf/libwmf-2doorvan.wmf" "$top/tests/data/emf/plus/shapes.emf")
fi

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
missing=()
command -v wmf2gd > /dev/null || missing+=(libwmf-bin)
command -v gdk-pixbuf-thumbnailer > /dev/null || missing+=(libgdk-pixbuf2.0-bin)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ -f "$build/CMakeCache.txt" ] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALLORIN_TESTS=OFF > /dev/null
# Everything the viewers' install component holds, so that installing it finds every file.
cmake --build "$build" --target pallorin-cli pallorin-pixbuf-loader pallorin-qt-imageformat -j "$(nproc)" > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" --component viewers > /dev/null
query=$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)
"$query" "$work"/prefix/lib/*/gdk-pixbuf-2.0/*/loaders/*.so "$work"/prefix/lib/gdk-pixbuf-2.0/*/loaders/*.so \
    > "$work/loaders.cache" 2> /dev/null || true
cli=$build/cli/pallorin-cli

# One whole run as "wall cpu" in microseconds, cpu being the user and system time of the
# process and its children, which a busy machine disturbs far less than the wall clock; a
# failed run is reported and stops the script.
run_us() {
    local TIMEFORMAT='%3R %3U %3S' timing
    timing=$({ time "$@" > /dev/null 2> "$work/err"; } 2>&1) || { echo "failed: $* ($(cat "$work/err"))" >&2; exit 1; }
    awk '{ printf "%d %d\n", $1 * 1000000, ($2 + $3) * 1000000 }' <<< "$timing"
}
# The page faults of one whole run, the process's and its children's (GNU time's count of
# minor faults: the pages are all in memory already).
faults() { /usr/bin/time -o "$work/faults" -f '%R' "$@" > /dev/null 2>&1 && cat "$work/faults"; }
# The median of one column, in milliseconds.
median() { cut -d' ' -f"$1" | sort -g | awk '{ v[NR] = $1 } END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.1f", m / 1000 }'; }
cell() { [ -s "$1" ] && printf '%s / %s / %s' "$(median 1 < "$1")" "$(median 2 < "$1")" "$2" || printf -- -; }

printf '%s runs of each, alternating; per picture at %s pixels wide: wall ms / cpu ms / page faults\n\n' "$runs" "$width"
printf '%-28s %22s %22s %22s\n' picture thumbnail loader wmf2gd
for file in "${files[@]}"; do
    : > "$work/t"; : > "$work/l"; : > "$work/w"
    for ((run = 0; run < runs + 1; ++run)); do
        t=$(run_us "$cli" thumbnail -s "$width" "$file" "$work/t.png")
        l=$(run_us env GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" gdk-pixbuf-thumbnailer -s "$width" "$file" "$work/l.png")
        w=-
        if [[ $file == *.wmf ]]; then
            w=$(run_us wmf2gd --maxwidth="$width" --maxpect -t png -o "$work/w.png" "$file")
        fi
        # The first round warms the caches and is not counted.
        if ((run > 0)); then
            echo "$t" >> "$work/t"; echo "$l" >> "$work/l"; [ "$w" = - ] || echo "$w" >> "$work/w"
        fi
    done
    tf=$(faults "$cli" thumbnail -s "$width" "$file" "$work/t.png")
    lf=$(faults env GDK_PIXBUF_MODULE_FILE="$work/loaders.cache" gdk-pixbuf-thumbnailer -s "$width" "$file" "$work/l.png")
    wf=-
    [[ $file != *.wmf ]] || wf=$(faults wmf2gd --maxwidth="$width" --maxpect -t png -o "$work/w.png" "$file")
    printf '%-28s %22s %22s %22s\n' "$(basename "$file")" "$(cell "$work/t" "$tf")" "$(cell "$work/l" "$lf")" "$(cell "$work/w" "$wf")"
done

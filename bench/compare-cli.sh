#!/usr/bin/env bash
# Times a whole `pallorin-cli gray` run against the least such a run can cost, and against two
# tools that compute the same average of red, green and blue: GraphicsMagick (-recolor with
# thirds) and ImageMagick (-grayscale Average). The limit is bench/gray-limit.cpp: the file read
# whole, the rule applied in place, the file written. The tools are installed here for the
# comparison only; Pallorin does not depend on them.
#
# Usage: bench/compare-cli.sh [RUNS]      (default 5 runs of each tool per picture, alternating)
# Environment: BUILD=<build dir> (default build/bench-cli, a Release build made here),
#              SIZES="4000x3000 1000x750", DEPTHS="24 32 8".
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
build=${BUILD:-$top/build/bench-cli}
sizes=${SIZES:-"4000x3000 1000x750"}
depths=${DEPTHS:-"24 32 8"}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

# The peers and GNU time, from Debian.
missing=()
command -v gm > /dev/null || missing+=(graphicsmagick)
[ -x /usr/bin/convert-im6.q16 ] || missing+=(imagemagick)
[ -x /usr/bin/time ] || missing+=(time)
if [ ${#missing[@]} -gt 0 ]; then
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
gm=$(command -v gm)
# Call ImageMagick's own binary, not whatever `convert` a PATH may put first.
im=/usr/bin/convert-im6.q16

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALLORIN_TESTS=OFF > /dev/null
cmake --build "$build" --target pallorin-cli -j "$(nproc)" > /dev/null 2>&1
cli=$build/cli/pallorin-cli

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit=$work/gray-limit
c++ -O2 -std=c++20 -o "$limit" "$top/bench/gray-limit.cpp"

# Photo-like content: a fractal plasma, the same for every run of the script.
make_picture() { # size depth file
    local base=$work/plasma-$1.miff
    [ -f "$base" ] || "$im" -size "$1" -seed 7 plasma:fractal "$base"
    case $2 in
        24) "$im" "$base" -type TrueColor -compress None "BMP3:$3" ;;
        32) "$im" "$base" -alpha on -type TrueColorAlpha -define bmp3:alpha=true -compress None "BMP3:$3" ;;
        8) "$im" "$base" -colors 256 -type Palette -compress None "BMP3:$3" ;;
    esac
}

third=0.3333333333
recolor="$third $third $third, $third $third $third, $third $third $third"

# Prints "seconds peak-KiB" for one run.
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2>&1
    cat "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

baseline_kib=$(measure "$cli" --version | awk '{ print $2 }')
printf 'pallorin-cli baseline peak memory: %s KiB; %s runs each, alternating\n\n' "$baseline_kib" "$runs"
printf '%-10s %4s  %9s %9s %9s %9s  %9s %9s %9s  %10s %10s %6s\n' picture bpp pallorin limit gm im 'vs limit' 'vs gm' 'vs im' 'peak MiB' 'limit MiB' ok
for size in $sizes; do
    for depth in $depths; do
        input=$work/photo-$size-$depth.bmp
        make_picture "$size" "$depth" "$input"
        : > "$work/p" ; : > "$work/l" ; : > "$work/g" ; : > "$work/i"
        for ((run = 0; run < runs; ++run)); do
            measure "$cli" gray "$input" "$work/out-p.bmp" >> "$work/p"
            measure "$limit" "$input" "$work/out-l.bmp" >> "$work/l"
            measure "$gm" convert "$input" -recolor "$recolor" "$work/out-g.bmp" >> "$work/g"
            measure "$im" "$input" -grayscale Average "$work/out-i.bmp" >> "$work/i"
        done
        p=$(awk '{ print $1 }' "$work/p" | median)
        l=$(awk '{ print $1 }' "$work/l" | median)
        g=$(awk '{ print $1 }' "$work/g" | median)
        i=$(awk '{ print $1 }' "$work/i" | median)
        peak=$(awk '{ print $2 }' "$work/p" | median)
        width=${size%x*}; height=${size#*x}
        picture_bytes=$(( width * height * depth / 8 ))
        limit_kib=$(( picture_bytes * 4 / 1024 + baseline_kib ))
        ok=$(awk -v p="$peak" -v l="$limit_kib" 'BEGIN { print (p <= l) ? "yes" : "NO" }')
        awk -v s="$size" -v d="$depth" -v p="$p" -v lt="$l" -v g="$g" -v i="$i" -v m="$peak" -v l="$limit_kib" -v ok="$ok" 'BEGIN {
            printf "%-10s %4s  %8.3fs %8.3fs %8.3fs %8.3fs  %8.2fx %8.2fx %8.2fx  %10.1f %10.1f %6s\n",
                   s, d, p, lt, g, i, (lt > 0 ? p / lt : 0), (g > 0 ? p / g : 0), (i > 0 ? p / i : 0), m / 1024, l / 1024, ok }'
    done
done
printf '\nvs limit / gm / im: pallorin-cli time divided by the other'"'"'s (median of %s runs); peak: pallorin-cli'"'"'s\n' "$runs"
printf 'median maximum resident set; limit: 4 x the picture'"'"'s pixel bytes + the baseline.\n'

#!/usr/bin/env bash
# Times a whole `pallorin-cli gray` run against the least such a run can cost, and against two
# tools that compute the same average of red, green and blue: GraphicsMagick (-recolor with
# thirds) and ImageMagick (-grayscale Average); GraphicsMagick's plainest gray command
# (-colorspace Gray, which weighs the channels instead) is timed too. The limit is
# bench/gray-limit.cpp: the file read whole, the rule applied in place, the file written. The
# tools are installed here for the comparison only; Pallorin does not depend on them.
# Times are medians of the clock (s) and of user + system time (cpu), which a machine busy with
# other work disturbs less.
#
# Usage: bench/compare-cli.sh [RUNS]      (default 5 runs of each tool per picture, alternating)
# Environment: BUILD=<build dir> (default build/bench-cli, a Release build made here),
#              CLI=<pallorin-cli> to time a program already built instead,
#              BEFORE=<pallorin-cli> to time an earlier build beside it in the same runs,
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

if [ -n "${CLI:-}" ]; then
    cli=$CLI
else
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPALLORIN_TESTS=OFF > /dev/null
    cmake --build "$build" --target pallorin-cli -j "$(nproc)" > /dev/null 2>&1
    cli=$build/cli/pallorin-cli
fi
before=${BEFORE:-}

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

# Prints "seconds peak-KiB cpu-seconds" for one run; the clock is read here, since GNU time
# gives it only to a hundredth of a second.
measure() {
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f "%M %U %S" -o "$work/time" "$@" > /dev/null 2>&1
    end=$(date +%s%N)
    awk -v ns=$((end - start)) '{ printf "%.4f %s %.3f\n", ns / 1e9, $1, $2 + $3 }' "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

baseline_kib=$(measure "$cli" --version | awk '{ print $2 }')
printf 'pallorin-cli baseline peak memory: %s KiB; %s runs each, alternating\n\n' "$baseline_kib" "$runs"

# The programs timed, by name; "before" only when BEFORE is given.
names=(pallorin)
[ -n "$before" ] && names+=(before)
names+=(limit gm gm-gray im)
# Every run writes a new file, from a clean page cache: the earlier runs' output is written out
# first, or the kernel throttles whichever run comes next. Replacing an existing file costs a
# safe writer more than the limit, which overwrites in place: on ext4, renaming a new file over
# an old one starts writing the new one's data to disk at once (auto_da_alloc), about 12 ms for
# 12 MB here; pallorin-cli keeps the old file whole until the new one is complete.
# On a virtual machine fresh memory costs more than the work, and what it costs depends on what
# ran before: a program started right after ImageMagick took twice as long as after itself. So
# each timed run follows an untimed run of the same program, and every program meets the same
# state.
run_tool() { # name input
    local out=$work/out-$1.bmp
    local command
    case $1 in
        pallorin) command=("$cli" gray "$2" "$out") ;;
        before) command=("$before" gray "$2" "$out") ;;
        limit) command=("$limit" "$2" "$out") ;;
        gm) command=("$gm" convert "$2" -recolor "$recolor" "$out") ;;
        gm-gray) command=("$gm" convert "$2" -colorspace Gray "$out") ;;
        im) command=("$im" "$2" -grayscale Average "$out") ;;
    esac
    "${command[@]}" > /dev/null 2>&1
    rm -f "$out"
    sync
    measure "${command[@]}"
}

header=$(printf '%-10s %4s' picture bpp)
for name in "${names[@]}"; do header+=$(printf ' %15s' "$name s/cpu"); done
header+=$(printf '  %8s %8s %8s  %8s %9s %3s' 'vs limit' 'cpu' 'gm/p' 'peak MiB' 'limit MiB' ok)
printf '%s\n' "$header"
for size in $sizes; do
    for depth in $depths; do
        input=$work/photo-$size-$depth.bmp
        make_picture "$size" "$depth" "$input"
        for name in "${names[@]}"; do : > "$work/t-$name"; done
        for ((run = 0; run < runs; ++run)); do
            for name in "${names[@]}"; do run_tool "$name" "$input" >> "$work/t-$name"; done
        done
        if [ -n "$before" ] && ! cmp -s "$work/out-pallorin.bmp" "$work/out-before.bmp"; then
            echo "the two builds of pallorin-cli wrote different files for $input" >&2
        fi
        declare -A wall cpu
        for name in "${names[@]}"; do
            wall[$name]=$(awk '{ print $1 }' "$work/t-$name" | median)
            cpu[$name]=$(awk '{ print $3 }' "$work/t-$name" | median)
        done
        peak=$(awk '{ print $2 }' "$work/t-pallorin" | median)
        width=${size%x*}; height=${size#*x}
        picture_bytes=$(( width * height * depth / 8 ))
        limit_kib=$(( picture_bytes * 4 / 1024 + baseline_kib ))
        ok=$(awk -v p="$peak" -v l="$limit_kib" 'BEGIN { print (p <= l) ? "yes" : "NO" }')
        line=$(printf '%-10s %4s' "$size" "$depth")
        for name in "${names[@]}"; do line+=$(printf ' %7.3f/%7.3f' "${wall[$name]}" "${cpu[$name]}"); done
        line+=$(awk -v p="${wall[pallorin]}" -v l="${wall[limit]}" -v pc="${cpu[pallorin]}" -v lc="${cpu[limit]}" \
                    -v g="${wall[gm]}" -v m="$peak" -v lk="$limit_kib" -v ok="$ok" 'BEGIN {
            printf "  %7.2fx %7.2fx %7.1fx  %8.1f %9.1f %3s", (l > 0 ? p / l : 0), (lc > 0 ? pc / lc : 0),
                   (p > 0 ? g / p : 0), m / 1024, lk / 1024, ok }')
        printf '%s\n' "$line"
    done
done
printf '\nvs limit: pallorin-cli'"'"'s median time divided by the limit'"'"'s, on the clock and in cpu time;\n'
printf 'gm/p: GraphicsMagick'"'"'s (-recolor) time divided by pallorin-cli'"'"'s; peak: pallorin-cli'"'"'s median\n'
printf 'maximum resident set; limit: 4 x the picture'"'"'s pixel bytes + the baseline.\n'

#!/usr/bin/env bash
# Starts the real Pallorin on a private Xvfb display and rests the real pointer on each toolbar
# button in turn: only the button under the pointer may show its icon in colour, every other
# one shows it in gray.
#
#   run-toolbar-hover.sh PALLORIN_EXECUTABLE [SHOT_DIR]
#
# Exit status 0 passed, 1 failed, 77 skipped because a tool is missing.
set -u -o pipefail

exe=${1:?usage: run-toolbar-hover.sh PALLORIN_EXECUTABLE [SHOT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

for tool in Xvfb xdotool convert python3 setsid; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pallorin-hover.XXXXXX")
shots=${2:-$work/shots}
mkdir -p "$shots"
xvfb_pid=""
app_pid=""

stop() {
    local pid=$1 i
    [[ -n $pid ]] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 30; i++)); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}
cleanup() {
    stop "$app_pid"
    stop "$xvfb_pid"
    rm -rf -- "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -dpi 96 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for ((i = 0; i < 100; i++)); do
    [[ -s $work/display ]] && break
    sleep 0.1
done
[[ -s $work/display ]] || { cat "$work/xvfb.log"; echo "FAIL Xvfb did not start"; exit 1; }
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY
mkdir -m 700 "$work/runtime" && export XDG_RUNTIME_DIR="$work/runtime"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# The pointer starts away from where the window will be.
xdotool mousemove 1000 740

setsid "$exe" >"$work/app.log" 2>&1 &
app_pid=$!

win=""
for ((i = 0; i < 300; i++)); do
    win=$(xdotool search --onlyvisible --name '^Pallorin$' 2>/dev/null | head -n 1)
    [[ -n $win ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
if [[ -z $win ]]; then
    cat "$work/app.log"
    echo "FAIL the window did not appear"
    exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$win")"
echo "window $win at $X,$Y size ${WIDTH}x$HEIGHT"
scale=$(python3 -c "print($WIDTH / 541)")
at() { python3 -c "print(round($X + $1 * $scale), round($Y + $2 * $scale))"; }

snap() {
    sleep 0.6
    import -window root "$shots/$1.png" 2>/dev/null || xwd -root -silent | convert xwd:- "$shots/$1.png"
    convert "$shots/$1.png" "$work/$1.ppm"
}

failed=0
check() {
    python3 "$here/check_toolbar.py" "$work/$1.ppm" "$X" "$Y" "$WIDTH" "$2" || failed=1
}

# Buttons are 54 x 45, placed one pixel inside the toolbar, which starts 9 pixels into the cool bar.
lefts=(0 54 116 170 224 286)

snap start
echo "== at start, the pointer away from the toolbar"
check start -1

for i in "${!lefts[@]}"; do
    read -r bx by < <(at $((9 + 1 + ${lefts[i]} + 27)) 24)
    xdotool mousemove "$bx" "$by"
    snap "hover-$i"
    echo "== pointer on button $i"
    check "hover-$i" "$i"
done

read -r px py < <(at 400 323)
xdotool mousemove "$px" "$py"
snap away
echo "== pointer moved off the toolbar"
check away -1

echo "screenshots: $shots"
exit "$failed"

#!/usr/bin/env bash
# Starts the real Pallorin on a private Xvfb display, clicks its commands with xdotool and checks
# the screen's pixels after each step.
#
#   run-e2e.sh PALLORIN_EXECUTABLE [SHOT_DIR]
#
# Screenshots stay in SHOT_DIR (default: a temporary folder that is removed) for a person to
# look at. Exit status 0 passed, 1 failed, 77 skipped because a tool is missing.
set -u -o pipefail

exe=${1:?usage: run-e2e.sh PALLORIN_EXECUTABLE [SHOT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)

for tool in Xvfb xdotool convert python3 setsid; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pallorin-e2e.XXXXXX")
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
# Sanitizer builds report leaks of the X libraries at exit; they are not the program's.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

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

failed=0
# design_x design_y -> screen coordinates
at() { python3 -c "print(round($X + $1 * $scale), round($Y + $2 * $scale))"; }

snap() {
    sleep 0.6
    import -window root "$shots/$1.png" 2>/dev/null || xwd -root -silent | convert xwd:- "$shots/$1.png"
    convert "$shots/$1.png" "$work/$1.ppm"
}

verify() {
    local kind=$1 name=$2
    shift 2
    echo "== $kind"
    python3 "$here/check_screen.py" "$kind" "$work/$name.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT" "$@" || failed=1
}

# Toolbar buttons: the toolbar starts 9 pixels into the cool bar; buttons are 54 x 45.
click_button() {
    local left=$1
    read -r bx by < <(at $((9 + 1 + left + 27)) 24)
    xdotool mousemove "$bx" "$by" click 1
    # Leave the pointer over the status bar, so that no button stays hot in the screenshots.
    read -r px py < <(at 400 323)
    xdotool mousemove "$px" "$py"
}

snap start
verify start start

click_button 224            # Grayscale
snap grayscale
verify grayscale grayscale

click_button 116            # Copy
snap copy
verify copy-bitmap copy

click_button 170            # Mask
snap mask
verify mask-bitmap mask

# Load the application icon through the open dialog: type its path into the name field.
icon="$top/resources/mainicon.ico"
click_button 0
for ((i = 0; i < 50; i++)); do
    dialog=$(xdotool search --onlyvisible --name '^(Open|Load)' 2>/dev/null | head -n 1)
    [[ -n $dialog ]] && break
    sleep 0.1
done
if [[ -n $dialog ]]; then
    xdotool windowfocus --sync "$dialog" 2>/dev/null
    sleep 0.4
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 5 "$icon"
    xdotool key Return
    sleep 0.8
    click_button 116        # Copy
    snap copy-icon
    verify copy-icon copy-icon
    click_button 170        # Mask
    snap mask-icon
    verify mask-icon mask-icon "$work/copy-icon.ppm"
else
    echo "FAIL the open dialog did not appear"
    failed=1
fi

# Exit ends the program at once with status 0.
click_button 286
status=""
for ((i = 0; i < 50; i++)); do
    if ! kill -0 "$app_pid" 2>/dev/null; then
        wait "$app_pid"
        status=$?
        app_pid=""
        break
    fi
    sleep 0.1
done
if [[ $status == 0 ]]; then
    echo "ok   Exit ends the program with status 0"
else
    echo "FAIL Exit did not end the program with status 0 (status '${status}')"
    cat "$work/app.log"
    failed=1
fi

echo "screenshots: $shots"
exit "$failed"

#!/usr/bin/env bash
# Starts the real Pallorin on a private Xvfb display, clicks its commands with xdotool and checks
# the screen's pixels after each step: the panes after each command, and the toolbar's icons,
# gray but for the one under the real pointer. With openbox installed the window runs under it,
# and Alt+F4 is tried on a second start.
#
#   run-e2e.sh PALLORIN_EXECUTABLE [SHOT_DIR]
#
# Screenshots stay in SHOT_DIR (default: a temporary folder that is removed) for a person to
# look at. Exit status 0 passed, 1 failed, 77 skipped because a tool is missing.
set -u -o pipefail

exe=${1:?usage: run-e2e.sh PALLORIN_EXECUTABLE [SHOT_DIR]}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(cd "$here/../.." && pwd)

for tool in Xvfb xdotool xwininfo convert python3 setsid; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/pallorin-e2e.XXXXXX")
shots=${2:-$work/shots}
mkdir -p "$shots"
xvfb_pid=""
wm_pid=""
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
    stop "$wm_pid"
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

if command -v openbox >/dev/null 2>&1; then
    setsid openbox --sm-disable >"$work/wm.log" 2>&1 &
    wm_pid=$!
    # openbox announces itself on the root window once it manages windows.
    for ((i = 0; i < 50; i++)); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
        sleep 0.1
    done
    echo "window manager: openbox"
else
    echo "window manager: none (install openbox to run under one)"
fi

# The pointer starts away from where the window will be, so that no button is hot at first.
xdotool mousemove 2 760

# start_app: starts Pallorin and sets app_pid and win, or fails.
start_app() {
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
}

# wait_exit: waits up to 5 s for Pallorin to end and sets status to its exit status.
wait_exit() {
    status=""
    for ((i = 0; i < 50; i++)); do
        if ! kill -0 "$app_pid" 2>/dev/null; then
            wait "$app_pid"
            status=$?
            app_pid=""
            return
        fi
        sleep 0.1
    done
}

start_app
# A window manager frames the window after it appears, and the client area is fitted to the frame.
sleep 0.8
# The client area's place on the screen (xdotool's own answer counts the frame in under some
# window managers).
X=$(xwininfo -id "$win" | awk '/Absolute upper-left X/ {print $4}')
Y=$(xwininfo -id "$win" | awk '/Absolute upper-left Y/ {print $4}')
WIDTH=$(xwininfo -id "$win" | awk '/Width:/ {print $2}')
HEIGHT=$(xwininfo -id "$win" | awk '/Height:/ {print $2}')
echo "window $win: client area at $X,$Y size ${WIDTH}x$HEIGHT"
scale=$(python3 -c "print($WIDTH / 541)")

failed=0

# Under a window manager the whole frame is centred on the screen when the window first shows.
if [[ -n $wm_pid ]]; then
    read -r fl fr ft fb < <(xprop -id "$win" _NET_FRAME_EXTENTS | tr -dc '0-9 ,\n' | tr ',' ' ')
    read -r sw sh < <(xwininfo -root | awk '/Width:/ {w = $2} /Height:/ {h = $2} END {print w, h}')
    frame_x=$((X - fl)) frame_y=$((Y - ft)) frame_w=$((WIDTH + fl + fr)) frame_h=$((HEIGHT + ft + fb))
    want_x=$(((sw - frame_w) / 2)) want_y=$(((sh - frame_h) / 2))
    if ((frame_x == want_x && frame_y == want_y)); then
        echo "ok   the ${frame_w}x$frame_h frame is centred at $frame_x,$frame_y"
    else
        echo "FAIL the ${frame_w}x$frame_h frame is at $frame_x,$frame_y, not centred at $want_x,$want_y"
        failed=1
    fi
fi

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

snap start
verify start start

# The toolbar's buttons, found in the first screenshot: Load, Save As, Copy, Mask, Grayscale, Exit.
echo "== buttons"
found=$(python3 "$here/check_screen.py" buttons "$work/start.ppm" "$X" "$Y" "$WIDTH" "$HEIGHT")
echo "$found" | grep -v '^buttons'
read -r _ bar_top bar_bottom spans < <(echo "$found" | grep '^buttons')
read -r -a buttons <<<"${spans:-}"
if ((${#buttons[@]} != 6)); then
    echo "FAIL cannot go on without the toolbar's buttons"
    exit 1
fi
button_x() { local span=${buttons[$1]}; echo $(((${span%%:*} + ${span##*:}) / 2)); }
button_y=$(((bar_top + bar_bottom) / 2))

# Away from the toolbar: over the status bar.
read -r away_x away_y < <(at 400 323)

click_button() {
    xdotool mousemove "$(button_x "$1")" "$button_y" click 1
    xdotool mousemove "$away_x" "$away_y"
}

# The icons: gray at start; in colour only on the button under the pointer, one at a time.
verify hot start -1 "$bar_top" "$bar_bottom" "${buttons[@]}"
xdotool mousemove "$(button_x 3)" "$button_y"
snap hover-mask
verify hot hover-mask 3 "$bar_top" "$bar_bottom" "${buttons[@]}"
xdotool mousemove "$(button_x 5)" "$button_y"
snap hover-exit
verify hot hover-exit 5 "$bar_top" "$bar_bottom" "${buttons[@]}"
xdotool mousemove "$away_x" "$away_y"
snap hover-away
verify hot hover-away -1 "$bar_top" "$bar_bottom" "${buttons[@]}"

# The keyboard reaches the track bar only: Tab keeps the focus there, the arrows move it.
xdotool key Tab Tab Right Right Right
snap keys-moved
verify brightness-moved keys-moved "$work/hover-away.ppm"
xdotool key Tab Left Left Left
snap keys-back
verify brightness-back keys-back "$work/hover-away.ppm"

click_button 4              # Grayscale
snap grayscale
verify grayscale grayscale

click_button 2              # Copy
snap copy
verify copy-bitmap copy

click_button 3              # Mask
snap mask
verify mask-bitmap mask

# Load the application icon through the open dialog: type its path into the name field.
icon="$top/resources/mainicon.ico"
click_button 0              # Load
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
    click_button 2          # Copy
    snap copy-icon
    verify copy-icon copy-icon
    click_button 3          # Mask
    snap mask-icon
    verify mask-icon mask-icon "$work/copy-icon.ppm"
else
    echo "FAIL the open dialog did not appear"
    failed=1
fi

# Exit ends the program at once with status 0.
click_button 5              # Exit
wait_exit
if [[ $status == 0 ]]; then
    echo "ok   Exit ends the program with status 0"
else
    echo "FAIL Exit did not end the program with status 0 (status '${status}')"
    cat "$work/app.log"
    failed=1
fi

# Alt+F4 is the window manager's: the same close as the close box.
if [[ -n $wm_pid ]]; then
    start_app
    xdotool windowactivate --sync "$win" 2>/dev/null
    sleep 0.3
    xdotool key --clearmodifiers alt+F4
    wait_exit
    if [[ $status == 0 ]]; then
        echo "ok   Alt+F4 ends the program with status 0"
    else
        echo "FAIL Alt+F4 did not end the program with status 0 (status '${status}')"
        failed=1
    fi
fi

echo "screenshots: $shots"
exit "$failed"

# Sourced by the drive scripts that run inside the virtual X server: start the program and
# wait, with a time limit, for what the next key needs (a window, its menu, the keyboard, the
# end of the program) instead of sleeping. Without a window manager a Qt menu shows as one
# more visible window of the program, with no title of its own.
pid=
fail() {
    echo "FAIL: $1"
    [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    exit 1
}

# start_program <exe>: the program in the background, its output in orvane.log beside it.
start_program() {
    "$1" >"$(dirname "$1")/orvane.log" 2>&1 &
    pid=$!
}

# until_true <seconds> <command...>: polls the command every 0.1 s until it succeeds.
until_true() {
    local limit=$(( $1 * 10 )); shift
    for _ in $(seq "$limit"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

shown() { [ -n "$(xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null)" ]; }
not_shown() { ! shown "$1"; }
# The id of the program's first visible window whose name matches.
window_id() { xdotool search --all --onlyvisible --pid "$pid" --name "$1" 2>/dev/null | head -n 1; }
has_keyboard() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
ended() { ! kill -0 "$pid" 2>/dev/null; }
windows() { xdotool search --onlyvisible --pid "$pid" 2>/dev/null | wc -l; }
more_windows_than() { [ "$(windows)" -gt "$1" ]; }

wait_window() { until_true 20 shown "$1"; }
wait_gone() { until_true 20 not_shown "$1"; }
wait_keyboard() { until_true 10 has_keyboard "$1"; }
wait_end() { until_true 10 ended; }

# open_menu <keys>: presses the keys until the menu is up (the menu bar may miss the first
# press while the window settles).
open_menu() {
    local before
    before=$(windows)
    for _ in 1 2 3 4 5; do
        xdotool key --clearmodifiers "$1"
        until_true 2 more_windows_than "$before" && return 0
    done
    return 1
}

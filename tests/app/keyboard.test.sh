#!/usr/bin/env bash
# The keyboard alone, on an X server without a window manager: the About box opened with
# Alt+H, A and closed with Esc; the entry dialog opened with Alt+E, Enter and closed by
# tabbing to 取消; then 文件 > 退出 with Alt+F, X must still reach the main window and end the
# program with exit code 0. (Without a window manager nobody hands the keyboard back when a
# dialog closes; the program does it itself.)
# Usage: bash keyboard.test.sh <path of orvane> <path of orvane-mkdb>
set -u

. "$(dirname "$0")/fresh-install.sh"

cat >"$tmp/drive.sh" <<'DRIVE'
set -u
exe=$1
"$exe" >"$(dirname "$exe")/orvane.log" 2>&1 &
pid=$!
fail() { echo "FAIL: $1"; kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 1; }
# Waits until a window of that name is mapped (or gone, with "gone").
waitfor() {
    for _ in $(seq 100); do
        if [ "${2:-}" = gone ]; then
            [ -z "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
        else
            [ -n "$(xdotool search --onlyvisible --name "$1" 2>/dev/null)" ] && return 0
        fi
        sleep 0.1
    done
    return 1
}

waitfor 'Orvane客户管理系统' || fail "the main window did not appear"
sleep 1

xdotool key --clearmodifiers alt+h; sleep 0.5; xdotool key a
waitfor '^关于' || fail "Alt+H, A did not open the About box"
xdotool key Escape
waitfor '^关于' gone || fail "Esc did not close the About box"
sleep 0.5

xdotool key --clearmodifiers alt+e; sleep 0.5; xdotool key Return
waitfor '单位基本信息输入' || fail "Alt+E, Enter did not open the entry dialog (keyboard lost after the About box?)"
sleep 0.5
xdotool key Tab Tab Tab Tab Tab Return
waitfor '单位基本信息输入' gone || fail "Tab to 取消 and Enter did not close the entry dialog"
sleep 0.5

xdotool key --clearmodifiers alt+f; sleep 0.5; xdotool key x
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$pid" 2>/dev/null && fail "Alt+F, X did not end the program (keyboard lost after a dialog?)"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "ok: dialogs opened and closed from the keyboard, and the keyboard came back each time"
DRIVE

timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$tmp/drive.sh" "$tmp/bin/orvane"

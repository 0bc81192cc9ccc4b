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
. "$1"
start_program "$2"

until_true 60 shown 'Orvane客户管理系统' || fail "the main window did not appear"
main=$(window_id 'Orvane客户管理系统')
# No window manager: the program gives its main window the keyboard when it shows it.
wait_keyboard "$main" || fail "the main window did not get the keyboard"

open_menu alt+h || fail "Alt+H did not open the 帮助 menu"
xdotool key a
wait_window '^关于' || fail "Alt+H, A did not open the About box"
wait_keyboard "$(window_id '^关于')" || fail "the About box did not get the keyboard"
xdotool key Escape
wait_gone '^关于' || fail "Esc did not close the About box"
wait_keyboard "$main" || fail "the keyboard did not come back to the main window after the About box"

open_menu alt+e || fail "Alt+E did not open the 编辑 menu (keyboard lost after the About box?)"
xdotool key Return
wait_window '单位基本信息输入' || fail "Alt+E, Enter did not open the entry dialog"
wait_keyboard "$(window_id '单位基本信息输入')" || fail "the entry dialog did not get the keyboard"
xdotool key Tab Tab Tab Tab Tab Return
wait_gone '单位基本信息输入' || fail "Tab to 取消 and Enter did not close the entry dialog"
wait_keyboard "$main" || fail "the keyboard did not come back to the main window after the entry dialog"

open_menu alt+f || fail "Alt+F did not open the 文件 menu (keyboard lost after a dialog?)"
xdotool key x
wait_end || fail "Alt+F, X did not end the program"
wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc"
echo "ok: dialogs opened and closed from the keyboard, and the keyboard came back each time"
DRIVE

timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$tmp/drive.sh" "$(dirname "$0")/x-drive.sh" "$tmp/bin/orvane"
rc=$?
if [ "$rc" -eq 124 ]; then
    echo "FAIL: the keyboard test timed out"
fi
exit "$rc"

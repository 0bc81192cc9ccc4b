#!/usr/bin/env bash
# Smoke test of the built program: a fresh installation in a temporary folder, started under
# a virtual X server; once its main window is up, 文件 > 退出 is chosen with real key presses
# (Alt+F, then X) and the program must end by itself with exit code 0.
# Usage: bash smoke.test.sh <path of orvane> <path of orvane-mkdb>
set -u

. "$(dirname "$0")/fresh-install.sh"

# Runs inside the virtual X server.
cat >"$tmp/drive.sh" <<'DRIVE'
set -u
. "$1"
exe=$2
start_program "$exe"

until_true 60 shown 'Orvane客户管理系统' || fail "the main window did not appear within 60 s"
main=$(window_id 'Orvane客户管理系统')
# There is no window manager: give the main window the keyboard ourselves.
xdotool windowfocus --sync "$main" 2>/dev/null
wait_keyboard "$main" || fail "the main window did not get the keyboard"

open_menu alt+f || fail "Alt+F did not open the 文件 menu"
xdotool key --clearmodifiers x
wait_end || fail "the program did not end after 文件 > 退出 (Alt+F, X)"
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ]; then
    cat "$(dirname "$exe")/orvane.log"
    fail "the program ended with exit code $rc"
fi
echo "ok: main window up, 文件 > 退出 ended the program with exit code 0"
DRIVE

timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$tmp/drive.sh" "$(dirname "$0")/x-drive.sh" "$tmp/bin/orvane"
rc=$?
if [ "$rc" -eq 124 ]; then
    echo "FAIL: the smoke test timed out"
fi
exit "$rc"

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
exe=$1
"$exe" >"$(dirname "$exe")/orvane.log" 2>&1 &
pid=$!

finish() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; exit 1; }

wid=$(timeout 60 xdotool search --sync --name 'Orvane客户管理系统' 2>/dev/null | head -n 1)
if [ -z "$wid" ]; then
    echo "FAIL: the main window did not appear within 60 s"
    finish
fi

# There is no window manager: give the main window the keyboard ourselves. The menu may not
# be ready for the first key presses at once, so they are repeated a few times.
for attempt in 1 2 3 4 5; do
    xdotool windowfocus --sync "$wid" 2>/dev/null
    xdotool key --clearmodifiers alt+f
    sleep 0.5
    xdotool key --clearmodifiers x
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null || break
done

if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end after 文件 > 退出 (Alt+F, X)"
    finish
fi
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ]; then
    echo "FAIL: the program ended with exit code $rc"
    cat "$(dirname "$exe")/orvane.log"
    exit 1
fi
echo "ok: main window up, 文件 > 退出 ended the program with exit code 0"
DRIVE

timeout 240 xvfb-run -a -s "-screen 0 1280x1024x24" bash "$tmp/drive.sh" "$tmp/bin/orvane"
rc=$?
if [ "$rc" -eq 124 ]; then
    echo "FAIL: the smoke test timed out"
fi
exit "$rc"

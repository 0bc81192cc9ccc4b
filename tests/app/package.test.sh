#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack from this build, checked by lintian,
# desktop-file-validate and appstreamcli, unpacked into a throw-away root and started there
# under a virtual X server as an ordinary user with an empty home. The installed program may
# not write its own folder, so its database and settings file must appear in the XDG folders,
# and a unit typed in must be in that database.
# Usage: bash package.test.sh <path of orvane> <path of orvane-mkdb>
set -u
orvane=${1:?path of orvane}
build=$(cd "$(dirname "$orvane")/.." && pwd)

fail() { echo "FAIL: $1"; exit 1; }
for tool in cpack dpkg-deb lintian desktop-file-validate appstreamcli xvfb-run xdotool sqlite3 setpriv; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is not installed (scripts/deps.sh installs it)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"

# The package, into a folder of its own so that a parallel run cannot mix files.
(cd "$build" && cpack --config CPackConfig.cmake -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 \
    || { cat "$tmp/cpack.log"; fail "cpack could not build the package"; }
deb=$(ls "$tmp"/pkg/orvane_*_amd64.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no orvane_<version>_amd64.deb was made"
version=$(dpkg-deb -f "$deb" Version)
[ "$(basename "$deb")" = "orvane_${version}_amd64.deb" ] || fail "package file $(basename "$deb") does not carry version $version"

lintian --no-tag-display-limit "$deb" >"$tmp/lintian.log" 2>&1
if grep -q '^E:' "$tmp/lintian.log"; then
    cat "$tmp/lintian.log"
    fail "lintian reports errors"
fi

root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
for f in usr/bin/orvane usr/bin/orvane-db usr/share/orvane/kdx.dat usr/share/man/man1/orvane.1.gz \
         usr/share/man/man1/orvane-db.1.gz usr/share/doc/orvane/copyright usr/share/icons/hicolor/48x48/apps/orvane.png; do
    [ -e "$root/$f" ] || fail "the package has no $f"
done
desktop=$(ls "$root"/usr/share/applications/*.desktop)
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $(basename "$desktop")"
grep -qx 'Name=Orvane客户管理系统' "$desktop" || fail "the menu entry is not named Orvane客户管理系统"
grep -qx 'Categories=Office;' "$desktop" || fail "the menu entry is not under Office"
metainfo=$(ls "$root"/usr/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo" >"$tmp/appstream.log" 2>&1 \
    || { cat "$tmp/appstream.log"; fail "appstreamcli rejects $(basename "$metainfo")"; }

[ "$("$root/usr/bin/orvane-db" --version)" = "orvane-db $version" ] \
    || fail "orvane-db --version says '$("$root/usr/bin/orvane-db" --version)', the package $version"

# An ordinary user: nobody when the test runs as root (root may write any folder), the test's
# own user otherwise, with the unpacked /usr made read-only as an installed one is.
chmod -R a-w "$root/usr"
home=$tmp/home
mkdir -p "$home"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$home"
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi

cat >"$tmp/drive.sh" <<'DRIVE'
set -u
. "$1"
start_program "$2"
until_true 60 shown 'Orvane客户管理系统' || fail "the installed program's main window did not appear"
main=$(window_id 'Orvane客户管理系统')
wait_keyboard "$main" || fail "the main window did not get the keyboard"
open_menu alt+e || fail "Alt+E did not open the 编辑 menu"
xdotool key Return
wait_window '单位基本信息输入' || fail "Alt+E, Enter did not open the entry dialog"
dialog=$(window_id '单位基本信息输入')
wait_keyboard "$dialog" || fail "the entry dialog did not get the keyboard"
# 添加 has the focus; six tabs reach 单位名称, five back reach 确认.
xdotool key Tab Tab Tab Tab Tab Tab
xdotool type --delay 20 'Installed Unit Co'
xdotool key shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab Return
wait_gone '单位基本信息输入' || fail "确认 did not close the entry dialog"
wait_keyboard "$main" || fail "the keyboard did not come back to the main window"
open_menu alt+f || fail "Alt+F did not open the 文件 menu"
xdotool key x
wait_end || fail "Alt+F, X did not end the program"
DRIVE

# start_program writes its log beside the program, which is read-only here: run a wrapper
# from a writable folder instead.
mkdir -p "$tmp/run"
printf '#!/bin/sh\nexec "%s" "$@"\n' "$root/usr/bin/orvane" >"$tmp/run/orvane"
chmod 755 "$tmp/run/orvane" "$tmp/drive.sh"
[ "$(id -u)" -eq 0 ] && chown -R nobody:nogroup "$tmp/run"

env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
    timeout 240 "${as_user[@]}" xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash "$tmp/drive.sh" "$(cd "$(dirname "$0")" && pwd)/x-drive.sh" "$tmp/run/orvane"
rc=$?
[ "$rc" -eq 124 ] && fail "the installed program's test timed out"
[ "$rc" -eq 0 ] || { cat "$tmp/run/orvane.log" 2>/dev/null; fail "driving the installed program failed (rc $rc)"; }

db=$home/.local/share/orvane/data/kdx.dat
ini=$home/.config/orvane/orvane.INI
[ -f "$db" ] || fail "no database at ~/.local/share/orvane/data/kdx.dat"
[ -d "$(dirname "$ini")" ] || fail "no settings folder ~/.config/orvane"
[ ! -e "$root/usr/data" ] || fail "the installed program made a data folder under /usr"
names=$(sqlite3 "$db" 'select 单位名称 from 单位信息')
[ "$names" = "Installed Unit Co" ] || fail "the user's database holds '$names', not the unit typed in"
echo "ok: $(basename "$deb") is lintian-clean, its entry and metainfo validate, and installed it keeps the user's files in the XDG folders"

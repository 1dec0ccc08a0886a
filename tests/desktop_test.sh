#!/bin/sh
# Plays the installed game as a user without root (nobody), in a fresh home
# folder HOME_DIR, and checks what a desktop sees of its window: the class
# its desktop entry names, an icon of its own, and the process and machine
# it belongs to. (Under an X server that lets the user in.)
# usage: desktop_test.sh HOME_DIR
set -eu
home="$1"
fail() { echo "FAIL: $*"; exit 1; }
mkdir -p "$home"
chown 65534:65534 "$home"
# ALSA reads only this: no sound server the machine may have is asked.
echo 'pcm.!default { type null }' > "$home/../asound.conf"
# Started directly (no function or subshell around it), so that $! is the
# process that becomes the game.
setpriv --reuid=65534 --regid=65534 --clear-groups env -i DISPLAY="$DISPLAY" HOME="$home" \
  ALSA_CONFIG_PATH="$home/../asound.conf" PATH=/usr/games:/usr/bin:/bin morvath >"$home/../nobody.out" 2>&1 &
game=$!
trap 'kill "$game" 2>/dev/null || true' EXIT
i=0
until win="$(xdotool search --onlyvisible --name '^Morvath$' 2>/dev/null | tail -n 1)" && [ -n "$win" ]; do
  i=$((i + 1)); [ $i -lt 200 ] || fail "no window"
  sleep 0.05
done
[ "$(xprop -id "$win" WM_CLASS)" = 'WM_CLASS(STRING) = "morvath", "morvath"' ] || fail "WM_CLASS: $(xprop -id "$win" WM_CLASS)"
# The icon follows once the window is open.
i=0
until xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (16 x 16)'; do
  i=$((i + 1)); [ $i -lt 200 ] || fail "no _NET_WM_ICON"
  sleep 0.05
done
# The process and machine behind the window: the launcher replaced itself
# with the game, so the window's process is the one started here.
[ "$(xprop -id "$win" _NET_WM_PID)" = "_NET_WM_PID(CARDINAL) = $game" ] || fail "_NET_WM_PID: $(xprop -id "$win" _NET_WM_PID), not $game"
[ "$(xprop -id "$win" WM_CLIENT_MACHINE)" = "WM_CLIENT_MACHINE(STRING) = \"$(uname -n)\"" ] ||
  fail "WM_CLIENT_MACHINE: $(xprop -id "$win" WM_CLIENT_MACHINE)"
[ -f "$home/.local/share/morvath/mrv_misc.dat" ] || fail "no player's folder for nobody"
xdotool windowfocus "$win" 2>/dev/null || true
i=0
while kill -0 "$game" 2>/dev/null; do
  xdotool keydown Escape; sleep 0.1; xdotool keyup Escape
  i=$((i + 1)); [ $i -lt 100 ] || fail "Escape did not quit"
done
wait "$game" || fail "exit status $?"
echo "installed game as nobody: window class, icon, process and machine as the desktop needs them"

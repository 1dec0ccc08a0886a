#!/bin/sh
# Installs into a fresh prefix and plays the installed game as two users:
# the launcher makes each a folder of their own, keeps their saves, and the
# installed game finds its patch set (music reaches ALSA's output).
# usage: install_test.sh BUILD_DIR   installs it into a fresh prefix first
#        install_test.sh PREFIX      plays what is installed there (/usr)
# (under an X server)
set -eu
work="$(mktemp -d)"
game=""
trap 'kill "$game" 2>/dev/null || true; rm -rf "$work"' EXIT
if [ -e "$1/CMakeCache.txt" ]; then
  prefix="$work/prefix"
  cmake --install "$1" --prefix "$prefix" >/dev/null
else
  prefix="$1"
fi
fail() {
  echo "FAIL: $*"
  [ -z "${home:-}" ] || cat "$home/out" 2>/dev/null || true
  exit 1
}

# Polls a condition for up to ten seconds.
until_true() {
  i=0
  while ! eval "$1"; do
    i=$((i + 1)); [ $i -lt 200 ] || return 1
    sleep 0.05
  done
}

# Plays as the user whose HOME is $1: starts the game, waits for its window
# and for the music, then quits with Escape.
play() {
  home="$1"
  mkdir -p "$home"
  # ALSA reads only this, so no sound server the machine may have is asked.
  cat > "$work/asound.conf" <<EOR
pcm.!default { type plug; slave { pcm "cap"; format S16_LE; rate 22050; channels 1 } }
pcm.cap { type file; slave.pcm { type null }; file "$home/audio.raw"; format "raw" }
EOR
  rm -f "$home/audio.raw"
  HOME="$home" XDG_DATA_HOME= ALSA_CONFIG_PATH="$work/asound.conf" PATH="$prefix/games:$PATH" morvath >"$home/out" 2>&1 &
  game=$!
  until_true '[ -n "$(xdotool search --onlyvisible --name "^Morvath\$" 2>/dev/null)" ]' || fail "no window"
  win="$(xdotool search --onlyvisible --name '^Morvath$' | tail -n 1)"
  until_true 'xdotool windowfocus "$win" 2>/dev/null' || fail "cannot focus"
  # Four seconds of output: the chime is over by two, the music goes on.
  until_true '[ "$(stat -c %s "$home/audio.raw" 2>/dev/null || echo 0)" -gt 176400 ]' || fail "no audio output"
  python3 - "$home/audio.raw" <<'EOP' || fail "no music after the start-up chime"
import array, sys
a = array.array("h"); a.frombytes(open(sys.argv[1], "rb").read()[88200:176400])
sys.exit(0 if max(abs(v) for v in a) > 1000 else 1)
EOP
  until_true '! kill -0 "$game" 2>/dev/null || { xdotool keydown Escape; sleep 0.1; xdotool keyup Escape; false; }' \
    || fail "Escape did not quit"
  wait "$game" || fail "exit status $?"
}

# What the desktop and the packager look for: each icon size where the
# hicolor theme keeps it, of that size; the data folder's links relative, as
# Debian wants links within /usr, and each leading to a file.
for size in 16 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x$size/apps/morvath.png"
  [ "$(od -An -tx1 -j16 -N8 "$png" 2>/dev/null | tr -d ' \n')" = "$(printf '%08x%08x' "$size" "$size")" ] ||
    fail "no $size x $size icon at $png"
done
for link in "$prefix/share/games/morvath"/*; do
  [ -L "$link" ] || continue
  case "$(readlink "$link")" in /*) fail "$link links to an absolute path" ;; esac
  [ -f "$link" ] || fail "$link leads to no file"
done

alice="$work/alice"
play "$alice"
saves="$alice/.local/share/morvath"
[ -L "$saves/mrv_main.dat" ] || fail "no link to the shared data"
# Help hands the opener the manual through the player's link into the data
# folder, which holds it itself: nothing the game needs is under share/doc.
[ -f "$prefix/share/games/morvath/manual.rtf" ] && [ ! -L "$prefix/share/games/morvath/manual.rtf" ] ||
  fail "the data folder's manual.rtf is not a file of its own"
[ "$(head -c 5 "$saves/manual.rtf" 2>/dev/null)" = '{\rtf' ] || fail "the manual cannot be read through its links"
# Its fallbacks, for a desktop that opens no RTF.
[ "$(head -c 15 "$saves/manual.html" 2>/dev/null)" = '<!DOCTYPE html>' ] || fail "no HTML manual through the player's link"
grep -q "How to read the board" "$saves/manual.txt" 2>/dev/null || fail "no plain-text manual through the player's link"
[ "$(cat "$saves/mrv_misc.dat")" = "$(printf '1\n2\n3\n4')" ] || fail "no default entry coins"
printf '9\n8\n7\n6\n' > "$saves/mrv_misc.dat"
printf '31' > "$saves/mrv_coins.dat"
play "$alice"
[ "$(cat "$saves/mrv_misc.dat")" = "$(printf '9\n8\n7\n6')" ] || fail "the entry coins were replaced"
[ "$(cat "$saves/mrv_coins.dat")" = 31 ] || fail "the hiscore was replaced"

bob="$work/bob"
play "$bob"
[ "$(cat "$bob/.local/share/morvath/mrv_misc.dat")" = "$(printf '1\n2\n3\n4')" ] || fail "users share saves"
[ ! -e "$bob/.local/share/morvath/mrv_coins.dat" ] || fail "users share a hiscore"
# From its menu entry, as a desktop starts it (dex reads the entry as a
# desktop's launcher does), with no games folder on the PATH.
carol="$work/carol"
mkdir -p "$carol"
entry="$prefix/share/applications/morvath.desktop"
HOME="$carol" XDG_DATA_HOME= ALSA_CONFIG_PATH="$work/asound.conf" PATH=/usr/bin:/bin dex "$entry" >"$carol/out" 2>&1 ||
  fail "dex could not start the menu entry ($(sed -n 's/^Exec=//p' "$entry")): $(cat "$carol/out")"
until_true '[ -n "$(xdotool search --onlyvisible --name "^Morvath\$" 2>/dev/null)" ]' ||
  fail "the menu entry started no game (Exec=$(sed -n 's/^Exec=//p' "$entry"))"
win="$(xdotool search --onlyvisible --name '^Morvath$' | tail -n 1)"
until_true 'xdotool windowfocus "$win" 2>/dev/null' || fail "cannot focus"
until_true '[ -z "$(xdotool search --onlyvisible --name "^Morvath\$" 2>/dev/null)" ] || { xdotool keydown Escape; sleep 0.1; xdotool keyup Escape; false; }' ||
  fail "Escape did not quit the game the menu entry started"
[ -f "$carol/.local/share/morvath/mrv_misc.dat" ] || fail "the menu entry's game made no player's folder"
echo "installed game: 1 passed, 0 failed"

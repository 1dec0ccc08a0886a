#!/bin/sh
# Starts Morvath in the player's own folder, which holds the player's saves
# and links to the shared, read-only data; the game opens every file by its
# bare name in its working directory.
set -u
here="$(dirname "$(readlink -f "$0")")"
share="$here/../share/games/morvath"
game="$here/../libexec/morvath/morvath"

# Said where the player sees it: on the terminal, or, started from a desktop
# menu, in a message box as the game shows its own.
fail() {
  printf 'morvath: %s\n' "$1" >&2
  if [ ! -t 2 ] && [ -n "${DISPLAY:-}" ] && command -v xmessage >/dev/null 2>&1; then
    xmessage -center -title Morvath "Morvath cannot start: $1" >/dev/null 2>&1
  fi
  exit 1
}

# The XDG rules: XDG_DATA_HOME only if it is an absolute path, else
# ~/.local/share; the home folder from the account where HOME is not set.
home="${HOME:-}"
case "$home" in
  /*) ;;
  *) home="$(getent passwd "$(id -u)" | cut -d: -f6)" ;;
esac
data="${XDG_DATA_HOME:-}"
case "$data" in
  /*) ;;
  *)
    case "$home" in /*) ;; *) fail "cannot tell where your home folder is" ;; esac
    data="$home/.local/share"
    ;;
esac
dir="$data/morvath"
# Only what is missing or wrong is made or mended: a folder that is already
# complete may be read-only. Each link is made beside and renamed into
# place, so that a second launcher at the same moment never sees it missing.
[ -d "$dir" ] || mkdir -p "$dir" 2>/dev/null && [ -d "$dir" ] || fail "cannot make the folder $dir for your saves"
files="mrv_main.dat omicron.ttf manual.rtf manual.html manual.txt patches.dat"
# What this launcher makes beside goes with it however it is stopped; what
# a launcher killed outright left (named by its process, now gone) goes now.
own_temporaries() { for f in $files mrv_misc.dat; do rm -f "$dir/.$f.$$"; done; }
trap 'own_temporaries; exit 129' HUP
trap 'own_temporaries; exit 130' INT
trap 'own_temporaries; exit 143' TERM
for f in $files mrv_misc.dat; do
  for left in "$dir/.$f".*; do
    pid="${left##*.}"
    case "$pid" in '' | *[!0-9]*) continue ;; esac
    [ -e "$left" ] || [ -L "$left" ] || continue
    kill -0 "$pid" 2>/dev/null || rm -f "$left" 2>/dev/null
  done
done
# Why a link or a save cannot be made, where the folder itself says it.
read_only() { [ -w "$dir" ] || printf ': %s is read-only' "$dir"; }
for f in $files; do
  [ -L "$dir/$f" ] && [ "$(readlink "$dir/$f")" = "$share/$f" ] && continue
  # An empty folder of that name goes; one holding anything is the player's.
  if [ -d "$dir/$f" ] && [ ! -L "$dir/$f" ] && ! rmdir "$dir/$f" 2>/dev/null; then
    fail "cannot link $dir/$f to the game's data: a folder of that name is in the way"
  fi
  ln -s "$share/$f" "$dir/.$f.$$" 2>/dev/null && mv -fT "$dir/.$f.$$" "$dir/$f" 2>/dev/null || {
    rm -f "$dir/.$f.$$"
    fail "cannot link $dir/$f to the game's data$(read_only)"
  }
done
# First start: the default entry coins, copied whole beside and linked into
# place, which never replaces a save (another launcher's among them).
if [ ! -e "$dir/mrv_misc.dat" ]; then
  new="$dir/.mrv_misc.dat.$$"
  if ! why="$(cp "$share/mrv_misc.dat" "$new" 2>&1)"; then
    rm -f "$new"
    fail "cannot write $dir/mrv_misc.dat: ${why##*: }"
  fi
  ln "$new" "$dir/mrv_misc.dat" 2>/dev/null || [ -e "$dir/mrv_misc.dat" ] || [ -L "$dir/mrv_misc.dat" ] ||
    mv -n "$new" "$dir/mrv_misc.dat" 2>/dev/null
  rm -f "$new"
  if [ -L "$dir/mrv_misc.dat" ] && [ ! -e "$dir/mrv_misc.dat" ]; then
    fail "cannot write $dir/mrv_misc.dat: it is a link to a missing file"
  fi
  [ -e "$dir/mrv_misc.dat" ] || fail "cannot write $dir/mrv_misc.dat$(read_only)"
fi
cd "$dir" || fail "cannot enter the folder $dir"
exec "$game" "$@"

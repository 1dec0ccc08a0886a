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
    xmessage -center "Morvath cannot start: $1" >/dev/null 2>&1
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
# complete may be read-only.
[ -d "$dir" ] || mkdir -p "$dir" 2>/dev/null && [ -d "$dir" ] || fail "cannot make the folder $dir for your saves"
for f in mrv_main.dat omicron.ttf manual.rtf manual.html manual.txt patches.dat; do
  [ -L "$dir/$f" ] && [ "$(readlink "$dir/$f")" = "$share/$f" ] && continue
  ln -sfn "$share/$f" "$dir/$f" 2>/dev/null || fail "cannot link $dir/$f to the game's data"
done
# First start: the default entry coins. The player's saves are never replaced.
if [ ! -e "$dir/mrv_misc.dat" ]; then
  cp "$share/mrv_misc.dat" "$dir/mrv_misc.dat" 2>/dev/null ||
    fail "cannot write $dir/mrv_misc.dat (is it a link to a missing file?)"
fi
cd "$dir" || fail "cannot enter the folder $dir"
exec "$game" "$@"

#!/bin/sh
# Starts Morvath in the player's own folder, which holds the player's saves
# and links to the shared, read-only data; the game opens every file by its
# bare name in its working directory.
set -e
here="$(dirname "$(readlink -f "$0")")"
share="$here/../share/morvath"
game="$here/../games/morvath-bin"
dir="${XDG_DATA_HOME:-$HOME/.local/share}/morvath"
mkdir -p "$dir"
for f in mrv_main.dat omicron.ttf manual.rtf patches.dat; do
  ln -sfn "$share/$f" "$dir/$f"
done
# First start: the default entry coins. The player's saves are never replaced.
[ -e "$dir/mrv_misc.dat" ] || cp "$share/mrv_misc.dat" "$dir/mrv_misc.dat"
cd "$dir"
exec "$game" "$@"

#!/bin/sh
# The launcher finds the player's folder by the XDG rules and says why it
# cannot start where the player will see it. Runs the launcher from the
# source tree in front of a stand-in game that reports where it was started.
# usage: launcher_test.sh LAUNCHER
set -eu
launcher="$(readlink -f "$1")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/games" "$work/libexec/morvath" "$work/share/games/morvath" "$work/stubs"
cp "$launcher" "$work/games/morvath"
chmod 755 "$work/games/morvath"
for f in mrv_main.dat omicron.ttf manual.rtf manual.html manual.txt patches.dat; do echo data > "$work/share/games/morvath/$f"; done
printf '1\n2\n3\n4\n' > "$work/share/games/morvath/mrv_misc.dat"
printf '#!/bin/sh\necho $$ > "%s/pid" 2>/dev/null\npwd > "%s/started"\n' "$work" "$work" > "$work/libexec/morvath/morvath"
printf '#!/bin/sh\nfor a; do last="$a"; done\nprintf "%%s\\n" "$last" >> "%s/shown"\nprintf "%%s\\n" "$*" > "%s/shown-with"\n' "$work" "$work" > "$work/stubs/xmessage"
chmod 755 "$work/libexec/morvath/morvath" "$work/stubs/xmessage"
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }

# Runs the launcher with the given environment (no terminal on stderr).
run() {
  rm -f "$work/started" "$work/shown"
  env -i PATH="$work/stubs:/usr/bin:/bin" "$@" "$work/games/morvath" > "$work/out" 2> "$work/err" && status=0 || status=$?
}

run HOME="$work/home" XDG_DATA_HOME="$work/xdg"
check "an absolute XDG_DATA_HOME holds the folder" \
  '[ $status = 0 ] && [ "$(cat "$work/started")" = "$work/xdg/morvath" ] && [ -L "$work/xdg/morvath/mrv_main.dat" ] && [ "$(cat "$work/xdg/morvath/mrv_misc.dat")" = "$(printf "1\n2\n3\n4")" ]'

(cd "$work" && run HOME="$work/home" XDG_DATA_HOME=relative)
check "a relative XDG_DATA_HOME is ignored" \
  '[ $status = 0 ] && [ "$(cat "$work/started")" = "$work/home/.local/share/morvath" ] && [ ! -e "$work/relative" ]'

if [ "$(id -u)" = 0 ]; then
  # nobody's home in the password database is /nonexistent, which no one may make.
  chmod 755 "$work"
  rm -f "$work/shown"
  env -i PATH="$work/stubs:/usr/bin:/bin" setpriv --reuid=65534 --regid=65534 --clear-groups \
    "$work/games/morvath" > "$work/out" 2> "$work/err" && status=0 || status=$?
  check "without HOME the account's home is used" \
    '[ $status = 1 ] && grep -q "$(getent passwd 65534 | cut -d: -f6)/.local/share/morvath" "$work/err" && ! grep -q " /.local" "$work/err"'
fi

# The game replaces the launcher, so that what is sent to the launched
# process (a signal, a wait for its end) reaches the game; and the launcher
# finds the data from where it really is, also when started through a link
# in another folder, as a desktop's or a packager's link would start it.
mkdir -p "$work/elsewhere"
ln -s "$work/games/morvath" "$work/elsewhere/morvath"
rm -f "$work/started" "$work/pid"
env -i PATH="$work/stubs:/usr/bin:/bin" HOME="$work/linked" "$work/elsewhere/morvath" > "$work/out" 2> "$work/err" &
launched=$!
wait $launched && status=0 || status=$?
check "the game is the launched process itself, started through a link in another folder" \
  '[ $status = 0 ] && [ "$(cat "$work/pid" 2>/dev/null)" = $launched ] && [ "$(cat "$work/started")" = "$work/linked/.local/share/morvath" ] && [ "$(readlink "$work/linked/.local/share/morvath/mrv_main.dat")" = "$work/games/../share/games/morvath/mrv_main.dat" ]'

# Links left by an install elsewhere (another prefix, a moved game) lead
# to the data of this one again; a save stays as it is.
mkdir -p "$work/moved/.local/share/morvath"
ln -s /old/prefix/share/games/morvath/mrv_main.dat "$work/moved/.local/share/morvath/mrv_main.dat"
printf '9\n8\n7\n6\n' > "$work/moved/.local/share/morvath/mrv_misc.dat"
run HOME="$work/moved"
check "a link to another install is made anew, and the saves kept" \
  '[ $status = 0 ] && [ "$(readlink "$work/moved/.local/share/morvath/mrv_main.dat")" = "$work/games/../share/games/morvath/mrv_main.dat" ] && [ "$(cat "$work/moved/.local/share/morvath/mrv_misc.dat")" = "$(printf "9\n8\n7\n6")" ]'

# A player folder already complete, then made read-only (a read-only home):
# nothing needs writing, so the game starts.
run HOME="$work/rohome"
[ "$(id -u)" = 0 ] && chmod 755 "$work" "$work/rohome" "$work/rohome/.local" "$work/rohome/.local/share"
chmod -R a-w "$work/rohome"
rm -f "$work/started"
# Root may write anything: there the player is nobody, who may read the
# folder but not write it.
run_as_player() {
  if [ "$(id -u)" = 0 ]; then
    env -i PATH="$work/stubs:/usr/bin:/bin" "$@" setpriv --reuid=65534 --regid=65534 --clear-groups \
      "$work/games/morvath" > "$work/out" 2> "$work/err" && status=0 || status=$?
  else
    run "$@"
  fi
}
# The stand-in game writes its report where nobody may.
touch "$work/started" && chmod 666 "$work/started"
run_as_player HOME="$work/rohome"
check "a complete folder that is read-only still starts the game" \
  '[ $status = 0 ] && [ "$(cat "$work/started")" = "$work/rohome/.local/share/morvath" ]'
chmod -R u+w "$work/rohome"

# The same folder with a link missing: the message says the folder is
# read-only, not only that the link could not be made.
rm "$work/rohome/.local/share/morvath/manual.txt"
chmod -R a-w "$work/rohome"
run_as_player HOME="$work/rohome"
check "a read-only folder missing a link: the message says it is read-only" \
  '[ $status = 1 ] && grep -q "cannot link $work/rohome/.local/share/morvath/manual.txt to the game.s data: $work/rohome/.local/share/morvath is read-only" "$work/err"'
chmod -R u+w "$work/rohome"

# A launcher stopped outright in the middle of a first start (killed, a
# crash) leaves a link beside under its process's number: the next start
# clears it; one of a launcher still running is that launcher's.
mkdir -p "$work/killed/.local/share/morvath"
sh -c 'exit 0' & gone=$!
wait $gone
ln -s "$work/share/games/morvath/mrv_main.dat" "$work/killed/.local/share/morvath/.mrv_main.dat.$gone"
ln -s "$work/share/games/morvath/omicron.ttf" "$work/killed/.local/share/morvath/.omicron.ttf.$$"
run HOME="$work/killed"
check "what a killed launcher left is cleared, what a running one makes is not" \
  '[ $status = 0 ] && [ ! -e "$work/killed/.local/share/morvath/.mrv_main.dat.$gone" ] && [ ! -L "$work/killed/.local/share/morvath/.mrv_main.dat.$gone" ] && [ -L "$work/killed/.local/share/morvath/.omicron.ttf.$$" ]'

# Stopped by a signal while it makes the folder, it leaves nothing beside.
mkdir -p "$work/stopped" "$work/slowln"
mkfifo "$work/ln-hold"
printf '#!/bin/sh
mkdir "%s/ln-held" 2>/dev/null && read -r _ < "%s/ln-hold"
exec /bin/ln "$@"
' "$work" "$work" > "$work/slowln/ln"
chmod 755 "$work/slowln/ln"
env -i PATH="$work/slowln:$work/stubs:/usr/bin:/bin" HOME="$work/stopped" "$work/games/morvath" > "$work/out" 2>&1 &
stopped=$!
tries=0
while [ ! -d "$work/ln-held" ] && [ $tries -lt 500 ]; do sleep 0.01; tries=$((tries + 1)); done
kill -TERM $stopped
echo go > "$work/ln-hold" &
wait $stopped && status=0 || status=$?
check "a launcher stopped by SIGTERM leaves nothing beside" \
  '[ $status = 143 ] && [ -z "$(ls -A "$work/stopped/.local/share/morvath" | grep "^\\.")" ]'

mkdir -p "$work/blocked/.local/share"
echo not a folder > "$work/blocked/.local/share/morvath"
run HOME="$work/blocked" DISPLAY=:0
check "a file where the folder should be: a message box naming it, titled Morvath" \
  '[ $status = 1 ] && grep -q "cannot make the folder $work/blocked/.local/share/morvath " "$work/shown" && grep -q "cannot make the folder $work/blocked/.local/share/morvath " "$work/err" && grep -q "^-center -title Morvath Morvath cannot start: " "$work/shown-with"'

run HOME="$work/blocked"
check "without a display the message goes to stderr alone" '[ $status = 1 ] && [ ! -e "$work/shown" ] && [ -s "$work/err" ]'

# On a terminal the player reads the message there: no box, even with a
# display. script(1) gives the launcher a terminal of its own.
rm -f "$work/shown"
script -qec "env -i PATH='$work/stubs:/usr/bin:/bin' HOME='$work/blocked' DISPLAY=:0 '$work/games/morvath'" /dev/null \
  > "$work/out" 2>&1 < /dev/null && status=0 || status=$?
check "on a terminal the message goes there alone" \
  '[ $status = 1 ] && [ ! -e "$work/shown" ] && grep -q "$work/blocked/.local/share/morvath" "$work/out"'

mkdir -p "$work/dangling/.local/share/morvath"
ln -s "$work/gone/mrv_misc.dat" "$work/dangling/.local/share/morvath/mrv_misc.dat"
run HOME="$work/dangling" DISPLAY=:0
check "a dangling link in place of a save: a message naming it" \
  '[ $status = 1 ] && grep -q "$work/dangling/.local/share/morvath/mrv_misc.dat" "$work/shown" && [ ! -e "$work/started" ]'

# Folders named like the data files: an empty one is replaced by the link,
# one holding anything is the player's, and the message names it.
mkdir -p "$work/folders/.local/share/morvath/omicron.ttf" "$work/folders/.local/share/morvath/patches.dat"
run HOME="$work/folders"
check "an empty folder named like a data file is replaced by its link" \
  '[ $status = 0 ] && [ -L "$work/folders/.local/share/morvath/omicron.ttf" ] && [ -L "$work/folders/.local/share/morvath/patches.dat" ] && [ ! -e "$work/share/games/morvath/omicron.ttf/omicron.ttf" ]'
mkdir -p "$work/kept/.local/share/morvath/manual.rtf" && echo mine > "$work/kept/.local/share/morvath/manual.rtf/notes"
run HOME="$work/kept" DISPLAY=:0
check "a folder named like a data file and holding something: a message naming it" \
  '[ $status = 1 ] && grep -q "$work/kept/.local/share/morvath/manual.rtf to the game.s data: a folder of that name is in the way" "$work/shown" && [ "$(cat "$work/kept/.local/share/morvath/manual.rtf/notes")" = mine ] && [ ! -e "$work/started" ]'

# A write the system refuses at the first start (a full disk; here a file
# size limit, which fails the same write): the message gives the cause, and
# nothing half made is left.
# (The limit holds for files, not for the pipe the message comes through.)
said="$( (trap '' XFSZ; ulimit -f 0; env -i PATH="$work/stubs:/usr/bin:/bin" LC_ALL=C HOME="$work/full" "$work/games/morvath" 2>&1 >/dev/null && echo "status 0" || echo "status $?") )"
check "a refused write at the first start: the cause, and nothing left half made" \
  'echo "$said" | grep -q "^status 1$" && echo "$said" | grep -q "cannot write $work/full/.local/share/morvath/mrv_misc.dat: File too large" && ! echo "$said" | grep -q "link" && [ "$(ls -A "$work/full/.local/share/morvath" | grep -c misc)" = 0 ]'

# Two launchers at the first start: the second comes while the first is
# still copying the entry coins (its copy is held half made here). Neither
# fails, and the game each starts finds the save whole.
mkdir -p "$work/slow"
mkfifo "$work/cp-hold"
{
  echo '#!/bin/sh'
  echo 'for a; do last="$a"; done'
  echo "if mkdir '$work/cp-held' 2>/dev/null; then : > \"\$last\"; read -r _ < '$work/cp-hold'; fi"
  echo 'exec /bin/cp "$@"'
} > "$work/slow/cp"
chmod 755 "$work/slow/cp"
printf '#!/bin/sh\ncat mrv_misc.dat >> "%s/seen-$1"\n' "$work" > "$work/libexec/morvath/morvath"
env -i PATH="$work/slow:$work/stubs:/usr/bin:/bin" HOME="$work/twice" "$work/games/morvath" first > "$work/out-first" 2>&1 &
first=$!
tries=0
while [ ! -d "$work/cp-held" ] && [ $tries -lt 500 ]; do sleep 0.01; tries=$((tries + 1)); done
env -i PATH="$work/slow:$work/stubs:/usr/bin:/bin" HOME="$work/twice" "$work/games/morvath" second > "$work/out-second" 2>&1 && second=0 || second=$?
echo go > "$work/cp-hold" &
wait $first && first=0 || first=$?
check "two launchers at the first start both start the game with the whole save" \
  '[ $first = 0 ] && [ $second = 0 ] && [ "$(cat "$work/seen-first")" = "$(printf "1\n2\n3\n4")" ] && [ "$(cat "$work/seen-second")" = "$(printf "1\n2\n3\n4")" ] && [ "$(ls -A "$work/twice/.local/share/morvath" | grep -c misc)" = 1 ]'

[ $fails = 0 ] && echo "launcher: all passed"
exit $fails

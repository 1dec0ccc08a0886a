#!/usr/bin/env bash
# Runs a command on an X server of its own, at a display number the server
# finds free, so that tests which look for the game's window by its name or
# send it keys run beside the others. The server ends with the command.
# usage: own_display.sh COMMAND [ARG...]
set -euo pipefail
work="$(mktemp -d)"
server=""
trap 'if [ -n "$server" ]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT
mkfifo "$work/display"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 -noreset 3>"$work/display" 2>"$work/log" &
server=$!
number=""
exec 4<"$work/display"
read -r -t 10 number <&4 || true
exec 4<&-
if [ -z "$number" ]; then
  echo "own_display: no X server started" >&2
  cat "$work/log" >&2
  exit 1
fi
DISPLAY=":$number" "$@"

#!/usr/bin/env bash
# What the root scripts write into a kept chroot, and copy out of a build
# user's home, follows no link planted there: on throwaway folders, with
# links planted where a build that ran as root (or the build user) could.
# usage: root_files_test.sh ROOT_FILES_SH
set -euo pipefail
. "$1"
work="$(mktemp -d)"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }

# The host's own files, which the planted links point at.
mkdir -p "$work/host/kept/morvath" "$work/host/proc"
echo mine > "$work/host/kept/morvath/keep"
echo mine > "$work/host/resolv"
mkdir -p "$work/tree/src" "$work/tree/.git" "$work/tree/build"
echo tree > "$work/tree/src/file"

chroot="$work/chroot"
mkdir -p "$chroot/etc"
ln -s "$work/host/kept" "$chroot/srv"
ln -s "$work/host/resolv" "$chroot/etc/resolv.conf"
ln -s "$work/host/proc" "$chroot/proc"
fill_chroot "$chroot" "$work/tree" "$work/out"
check "a folder linked out of the chroot is neither emptied nor written" \
  '[ "$(cat "$work/host/kept/morvath/keep")" = mine ] && [ "$(ls -A "$work/host/kept/morvath")" = keep ] && [ ! -e "$work/host/kept/out" ]'
check "a file linked out of the chroot is not written through" '[ "$(cat "$work/host/resolv")" = mine ]'
check "the tree, the resolver and the mount points stand in the chroot itself" \
  '[ ! -L "$chroot/srv" ] && [ "$(cat "$chroot/srv/morvath/src/file")" = tree ] && [ ! -e "$chroot/srv/morvath/.git" ] && [ ! -e "$chroot/srv/morvath/build" ] && [ -f "$chroot/etc/resolv.conf" ] && [ ! -L "$chroot/etc/resolv.conf" ] && [ -d "$chroot/proc" ] && [ ! -L "$chroot/proc" ] && [ -d "$chroot/srv/out" ] && [ ! -L "$chroot/srv/out" ] && [ -z "$(ls -A "$work/host/proc")" ]'

# A build user's outputs: regular files only, read with the user's rights.
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  user="$work/user" out="$work/copied"
  mkdir -p "$user" "$out"
  chmod 755 "$work"
  echo package > "$user/game.deb"
  echo secret > "$work/secret" && chmod 600 "$work/secret"
  ln -s "$work/secret" "$user/linked.deb"
  mkfifo "$user/fifo.deb"
  chown -R nobody "$user"
  copy_made_by nobody "$out" "$user/game.deb" && status=0 || status=$?
  check "a regular file is copied" '[ $status = 0 ] && [ "$(cat "$out/game.deb")" = package ]'
  for planted in linked.deb fifo.deb; do
    copy_made_by nobody "$out" "$user/$planted" 2>/dev/null && status=0 || status=$?
    check "$planted is refused, nothing copied" '[ $status = 1 ] && [ ! -e "$out/$planted" ]'
  done
  # Swapped for a link after the check, the file is still read as the user.
  rm "$user/linked.deb"
  echo "$work/secret" > "$work/target"
  runuser() { shift 2; ln -sfn "$(cat "$work/target")" "$user/game.deb"; command runuser -u nobody -- "$@"; }
  copy_made_by nobody "$out" "$user/game.deb" 2>/dev/null && status=0 || status=$?
  unset -f runuser
  check "a link swapped in after the check is read with the user's rights" '[ $status = 1 ] && ! grep -q secret "$out/game.deb"'
else
  echo "skipped: the build user's outputs (needs root and the user nobody)"
fi

[ $fails = 0 ] && echo "root files: all passed"
exit $fails

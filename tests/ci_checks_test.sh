#!/usr/bin/env bash
# CI's own checks fail on what they are there to catch: clean-run on a
# command that fails or leaves something in its TMPDIR or in /tmp, and
# format --check on a misformatted file or a tree with no source at all.
# usage: ci_checks_test.sh SCRIPTS_DIR clean-run|format
# clean-run watches all of /tmp: its part runs with a /tmp of its own (a
# mount namespace, as root or as the user mapped to root), so that what
# other programs make in the machine's /tmp meanwhile cannot fail it.
# Either part is skipped (status 77) where what it needs cannot be had: a
# namespace (in a chroot as an ordinary user), or the tools scripts/format
# installs (a package build, which needs none of them).
set -euo pipefail
scripts="$(cd "$1" && pwd)"
part="$2"
if [ "$part" = clean-run ] && [ -z "${MRV_OWN_TMP:-}" ]; then
  as=()
  [ "$(id -u)" = 0 ] || as=(--map-root-user)
  # Not to be had in a chroot as an ordinary user (a package build): skipped.
  if ! unshare --mount "${as[@]}" true 2>/dev/null; then
    echo "skipped: no mount namespace of its own to be had"
    exit 77
  fi
  exec env MRV_OWN_TMP=1 TMPDIR=/tmp unshare --mount --propagation private "${as[@]}" \
    sh -c 'mount -t tmpfs -o mode=1777 tmpfs /tmp && exec bash "$0" "$@"' "$0" "$@"
fi
work="$(mktemp -d)"
left=""
trap 'rm -rf "$work" ${left:+"$left"}' EXIT
fails=0
check() { if eval "$2" >"$work/out" 2>&1; then echo "ok: $1"; else echo "FAIL: $1"; cat "$work/out"; fails=$((fails + 1)); fi; }
fails_with() { ! "$@"; }

if [ "$part" = clean-run ]; then
  check "clean-run passes a clean command" '"$scripts/clean-run" true'
  check "clean-run fails a failing command" 'fails_with "$scripts/clean-run" false'
  check "clean-run fails a leftover in its TMPDIR" \
    'fails_with "$scripts/clean-run" sh -c "touch \"\$TMPDIR/leftover\""'
  left="$(mktemp -u /tmp/ci-checks-test.XXXXXX)"
  check "clean-run fails a leftover in /tmp" "fails_with \"\$scripts/clean-run\" touch \"$left\""
  exit $((fails > 0))
fi

. "$scripts/deps.sh"
absent="$(missing_packages)"
[ -z "$absent" ] || { echo "skipped: no" $absent; exit 77; }

# A tree of the format script's own: a copy without git, as in a chroot.
tree() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree/scripts" "$work/tree/"{src,tests,bench,fuzz,assets}
  cp "$scripts/format" "$scripts/deps.sh" "$work/tree/scripts/"
  cp "$scripts/../.clang-format" "$work/tree/"
}
tree
printf 'int main() { return 0; }\n' >"$work/tree/src/good.cpp"
check "format --check passes a formatted file" '"$work/tree/scripts/format" --check'
printf 'int main(){return 0;}\n' >"$work/tree/src/bad.cpp"
check "format --check fails a misformatted file" 'fails_with "$work/tree/scripts/format" --check'
tree
check "format --check fails a tree with no source" 'fails_with "$work/tree/scripts/format" --check'

[ $fails -eq 0 ]

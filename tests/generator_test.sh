#!/bin/sh
# The asset generator and the patch set's build fail, and say so, wherever
# what they would make is not what the game needs: a file that could not be
# written whole, an instrument freepats lacks, an index without instruments
# or drums, a failed pat2dat; and only General MIDI's bank goes in.
# usage: generator_test.sh ASSETGEN FONT PATCHES.cmake PAT2DAT FREEPATS.cfg FREEPATS_DIR TUNE.mid RETUNE
set -eu
assetgen=$1 font=$2 patches=$3 pat2dat=$4 cfg=$5 pats=$6 tune=$7 retune=$8
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fails=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fails=$((fails + 1)); fi; }

# A disk full where one file goes (/dev/full takes nothing): a picture,
# written by Allegro, and the tune, written by the generator itself.
for f in i00_ring.bmp i10_music.mid; do
  rm -rf "$work/out"
  mkdir "$work/out"
  ln -s /dev/full "$work/out/$f"
  "$assetgen" items "$work/out" "$font" > /dev/null 2> "$work/err" && status=0 || status=$?
  check "$f onto a full disk fails the generator" '[ $status != 0 ] && grep -q "cannot write $work/out/$f" "$work/err"'
done

# Builds the patch set from index $1 (and pat2dat $2); its status.
build_patches() {
  rm -f "$work/patches.dat"
  cmake -DPAT2DAT="${2:-$pat2dat}" -DRETUNE="$retune" -DCFG="$1" -DPATS="$pats" -DMIDI="$tune" -DWORK="$work/pw" \
    -DOUT="$work/patches.dat" -P "$patches" > "$work/log" 2>&1
}
failed_cleanly() { ! build_patches "$@" && [ ! -e "$work/patches.dat" ]; }

# Another bank, which is no General MIDI, naming another instrument as
# program 4 (the tune's electric piano): left out.
{ cat "$cfg"; printf 'bank 1\n 4\tTone_000/009_Glockenspiel.pat\n'; } > "$work/banks.cfg"
check "the index builds, General MIDI's bank alone, programs from 1" \
  'build_patches "$work/banks.cfg" && [ -s "$work/patches.dat" ] && [ "$(grep -c "^5 " "$work/pw/default.cfg")" = 1 ] && grep -q "^5 Tone_000/004_Electric_Piano_1_Rhodes.pat" "$work/pw/default.cfg"'
# pat2dat fails where a file the index names is missing, but only warns
# where the index has no entry for an instrument the tune plays.
sed 's|Tone_000/004_Electric_Piano_1_Rhodes.pat|Tone_000/004_Not_There.pat|' "$cfg" > "$work/missing.cfg"
check "an instrument whose file freepats lacks fails the build" 'failed_cleanly "$work/missing.cfg"'
sed '/^ 4\t/d' "$cfg" > "$work/no-entry.cfg"
check "an instrument the tune plays that the index lacks fails the build" 'failed_cleanly "$work/no-entry.cfg"'
sed -n '/^bank 0/,$p' "$cfg" > "$work/no-drums.cfg"
check "an index without a drum kit fails the build" 'failed_cleanly "$work/no-drums.cfg"'
# A pat2dat that fails after writing its output.
printf '#!/bin/sh\nfor a; do out="$a"; done\n: > "$out"\nexit 1\n' > "$work/pat2dat"
chmod 755 "$work/pat2dat"
check "a failing pat2dat fails the build" 'failed_cleanly "$cfg" "$work/pat2dat"'

[ $fails = 0 ] && echo "generator: all passed"
exit $fails

#!/usr/bin/env bash
# Writes the linker script that lays the functions a headless race runs side by side at the start
# of the program's code (scripts/hot-code.ld, which the optimised programs link with). The kernel
# maps a program's code in runs of pages around each page it executes, so a race whose code lies
# spread thinly over the whole program keeps all of it in memory; laid together it keeps little
# more than what it runs. Run it again when the code has changed much: a name the script holds
# that no longer exists matches nothing, and a new function goes with the rest of the code.
# Usage: hot-code.sh BUILD [OUT]   (BUILD an optimised build with its ZEK and zektool; needs
# valgrind)
set -eu
build=$(realpath "$1")
out=$(realpath -m "${2:-scripts/hot-code.ld}")
command -v valgrind >/dev/null || { echo "hot-code: valgrind is missing" >&2; exit 1; }
work=$(mktemp -d /tmp/hot-code.XXXXXX)
trap 'rm -rf "$work"' EXIT
bash scripts/make-sample.sh "$build" "$work" >/dev/null
# The race of the whole-process benchmark: fifteen cars of the computer's.
sed -i 's/^QUICK Opponents=.*/QUICK Opponents="15"/' "$work/UserData/Headless/Headless.PLR"
race() {
  ( cd "$work" && XDG_RUNTIME_DIR="$work" XDG_DATA_HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
      "$@" config=Headless.ini skipoptions noPlayer framestep=0.5 seed=1 trace=2 >/dev/null 2>&1 )
}
# The first session builds the track's height-tree cache, which a player's later starts read.
race "$build/ZEK"
race valgrind --tool=callgrind --demangle=no --compress-strings=no --compress-pos=no \
  --callgrind-out-file="$work/profile" "$build/ZEK"
# Every function of the program's own that ran (each has a "fn=" record under the program's
# "ob=" record, or under "ob=???" when the program already lays its race's code in a section of
# its own, which the profiler does not place), with every other name of the code at its address:
# the profile gives one name of a body that has several (a constructor's), and the section bears
# the one the compiler chose. Only names the program defines are kept.
awk '/^ob=/ { ours = ($0 ~ /\/ZEK$/ || $0 == "ob=???") } /^fn=/ && ours { print substr($0, 4) }' "$work/profile" | sort -u > "$work/ran"
nm --defined-only "$build/ZEK" | awk '$2 ~ /^[tTwW]$/ { print $1, $3 }' > "$work/defined"
awk 'NR == FNR { ran[$1] = 1; next } ($2 in ran) { print $1 }' "$work/ran" "$work/defined" | sort -u > "$work/addresses"
awk 'NR == FNR { at[$1] = 1; next } ($1 in at) { print $2 }' "$work/addresses" "$work/defined" | sort -u > "$work/hot"
[ -s "$work/hot" ] || { echo "hot-code: the race ran no function of the program" >&2; exit 1; }
{
  echo "/* Written by scripts/hot-code.sh from a headless race of fifteen cars: the $(wc -l < "$work/hot")"
  echo "   functions it ran, each compiled into a section of its own, laid before the rest of the code. */"
  echo "SECTIONS"
  echo "{"
  echo "  .text.race :"
  echo "  {"
  sed 's/.*/    *(.text.&)/' "$work/hot"
  echo "  }"
  echo "}"
  echo "INSERT BEFORE .text;"
} > "$out"
echo "hot-code: $(wc -l < "$work/hot") functions in $out"

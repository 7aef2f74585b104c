#!/usr/bin/env bash
# Lays out the sample content in a working folder: whatever data/ holds besides the generator's
# parameter files, then the content that BUILD's own zektool generates from data/src (the same
# bytes the build made the programs' data-file table from). Usage: make-sample.sh BUILD OUT
set -eu
build=$1
out=$2
mkdir -p "$out"
for entry in data/* data/.[!.]*; do
  [ -e "$entry" ] || continue
  [ "$(basename "$entry")" = src ] && continue
  cp -r "$entry" "$out"/
done
"$build/zektool" gen sample data/src "$out"

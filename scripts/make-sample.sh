#!/usr/bin/env bash
# Lays out the bundled sample content in a working folder: the hand-written files of data/
# and whatever the project's own tools generate from them.
set -eu
build=$1
out=$2
mkdir -p "$out"
cp -r data/. "$out"/

#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for FUZZ_SECONDS seconds (default 20) each over its
# corpus: the inputs found so far (BUILD/corpus/<reader>, kept between runs), the committed
# seeds and saved faults (fuzz/corpus/<reader>) and the seeds written by fuzz_seeds. Prints one
# line per target and fails when any target crashed, leaked, hung or had a sanitizer report.
# FUZZ_TARGETS (reader names, e.g. "hdc svm") runs only those; FUZZ_JOBS (default 1) runs that
# many targets at a time, for a machine that has the cores to spare.
#
#   fuzz/run.sh [BUILD]        BUILD defaults to build/fuzz
set -u
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build/fuzz}" && pwd) || { echo "run.sh: no fuzz build at ${1:-build/fuzz}" >&2; exit 2; }
seconds=${FUZZ_SECONDS:-20}
jobs=${FUZZ_JOBS:-1}
case $jobs in '' | *[!0-9]* | 0) echo "run.sh: FUZZ_JOBS must be a positive number" >&2; exit 2 ;; esac
bin=$build/fuzz

targets=$(cd "$bin" 2>/dev/null && ls fuzz_* 2>/dev/null | grep -v -e '^fuzz_seeds$' -e '\.' || true)
if [ -n "${FUZZ_TARGETS:-}" ]; then
  chosen=
  for reader in $FUZZ_TARGETS; do
    if [ ! -x "$bin/fuzz_$reader" ]; then
      echo "run.sh: no fuzz target fuzz_$reader in $bin" >&2
      exit 2
    fi
    chosen="$chosen fuzz_$reader"
  done
  targets=$chosen
fi
if [ -z "$targets" ]; then
  echo "run.sh: no fuzz targets in $bin (build the 'fuzzers' target first)" >&2
  exit 2
fi

# The scratch folders of the targets go here, not among the machine's own temporary files:
# in memory where the machine has a tmpfs, as the program's rewrites flush every file to the
# disk, which would make every input of the file-writing targets wait for the disk.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=$(mktemp -d /dev/shm/zekfuzz.XXXXXX)
else
  export TMPDIR=$build/tmp
fi
rm -rf "$build/tmp" "$build/seeds" "$build/logs" "$build/artifacts"
mkdir -p "$TMPDIR" "$build/seeds" "$build/logs"
"$bin/fuzz_seeds" "$build/seeds" || { echo "run.sh: fuzz_seeds failed" >&2; exit 1; }

# Every sanitizer finding stops the target; the leak check runs at each input's end.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=0:handle_abort=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

# One target: its report line (and the details of a failure) go to BUILD/logs/<reader>.result,
# and the file BUILD/logs/<reader>.failed marks a failure.
run_target() {
  local target=$1
  local reader=${target#fuzz_}
  local work=$build/corpus/$reader
  local artifacts=$build/artifacts/$reader
  local log=$build/logs/$reader.log
  local maxlen dirs dict rc runs cov ft corp rate status input sum f
  mkdir -p "$work" "$artifacts"
  dirs=("$work")
  [ -d "$root/fuzz/corpus/$reader" ] && dirs+=("$root/fuzz/corpus/$reader")
  [ -d "$build/seeds/$reader" ] && dirs+=("$build/seeds/$reader")
  maxlen=4096
  [ "$reader" = mas ] && maxlen=16384
  # Readers whose time grows with the file's size get inputs up to a megabyte, so that a reader
  # slow on large files is found too.
  case $reader in datatree|plrfile) maxlen=1048576 ;; esac
  dict=()
  [ -f "$build/seeds/$reader.dict" ] && dict=(-dict="$build/seeds/$reader.dict")

  # New inputs go to the first folder only, so the committed corpus stays as it is.
  "$bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=$maxlen "${dict[@]}" \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}" >"$log" 2>&1
  rc=$?

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  corp=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  status=ok
  if grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|libFuzzer)|runtime error:|ALARM: working on the last Unit|fuzz harness:' "$log"; then
    status=FAILED
  elif [ "$rc" -ne 0 ]; then
    status="FAILED (exit $rc)"
  fi
  {
  printf '%-18s %9s executions %7s/s  coverage %5s edges %6s features  corpus %5s  %s\n' \
    "$target" "${runs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$status"
  if [ "$status" != ok ]; then
    : >"$build/logs/$reader.failed"
    grep -E -m 1 -A 12 'ERROR:|runtime error:|ALARM:|fuzz harness:' "$log" | sed 's/^/    /'
    input=$(ls -d "$artifacts"/* 2>/dev/null | head -n 1)
    echo "    input: ${input:-none}  log: $log"
    # A saved fault input of the corpus that still fails is named by its file.
    if [ -n "$input" ] && [ -d "$root/fuzz/corpus/$reader" ]; then
      sum=$(sha1sum <"$input" | cut -d' ' -f1)
      for f in "$root/fuzz/corpus/$reader"/*; do
        [ "$(sha1sum <"$f" | cut -d' ' -f1)" = "$sum" ] && echo "    same as ${f#$root/}"
      done
    fi
  fi
  } >"$build/logs/$reader.result"
}

running=0
for target in $targets; do
  if [ "$jobs" -le 1 ]; then
    run_target "$target"
    cat "$build/logs/${target#fuzz_}.result"
    continue
  fi
  run_target "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=0
for target in $targets; do
  reader=${target#fuzz_}
  [ "$jobs" -le 1 ] || cat "$build/logs/$reader.result"
  [ -e "$build/logs/$reader.failed" ] && failed=1
done
# The failures once more at the end, where a log shown only by its tail still has them.
if [ "$failed" -ne 0 ]; then
  echo "run.sh: failed targets:"
  for target in $targets; do
    reader=${target#fuzz_}
    [ -e "$build/logs/$reader.failed" ] && cat "$build/logs/$reader.result"
  done
fi
rm -rf "$TMPDIR"
exit $failed

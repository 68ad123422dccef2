#!/bin/sh
# Runs fuzz harnesses of a fuzz build (cmake -DZOL_FUZZ=ON, target fuzzers)
# one after the other, each for a given time on its working corpus
# <build>/fuzz/work/<name>, seeded from <build>/fuzz/seeds/<name>.  Inputs
# that fail land in <build>/fuzz/crash/<name>/, each run's log in
# <build>/fuzz/logs/<name>.log; a summary line per harness gives its
# executions and coverage.  The status is 1 when a harness found a fault.
#   fuzz/run.sh <build> <seconds> [harness...]     default: every harness
# Further libFuzzer options go in FUZZ_OPTS (e.g. "-fork=1 -ignore_crashes=1"
# to go on after a failing input).
set -u
build=$(cd "$1" && pwd); secs=$2; shift 2
bin=$build/fuzz
if [ $# -eq 0 ]; then
  set --
  for f in "$bin"/fuzz_*; do [ -x "$f" ] && set -- "$@" "${f##*/fuzz_}"; done
fi
failed=0
for name in "$@"; do
  exe=$bin/fuzz_$name
  [ -x "$exe" ] || { echo "no harness $exe"; failed=1; continue; }
  mkdir -p "$bin/work/$name" "$bin/crash/$name" "$bin/logs"
  log=$bin/logs/$name.log
  touch "$log.start"
  # shellcheck disable=SC2086
  "$exe" "$bin/work/$name" "$bin/seeds/$name" -max_total_time="$secs" -timeout=5 -rss_limit_mb=2048 \
    -artifact_prefix="$bin/crash/$name/" -print_final_stats=1 ${FUZZ_OPTS:-} >"$log" 2>&1
  rc=$?
  # Executions: libFuzzer's final statistics, or (with -fork) the last
  # progress line's count.
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  [ -n "$execs" ] || execs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' "$log" | tail -1)
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  found=$(find "$bin/crash/$name" -type f -newer "$log.start" | wc -l)
  if [ $rc -eq 0 ] && [ "$found" -eq 0 ]; then verdict=ok; else verdict="FAULT: $found inputs in $bin/crash/$name (see $log)"; failed=1; fi
  echo "fuzz_$name: ${execs:-?} executions, ${cov:-no coverage line}, $verdict"
done
exit $failed

#!/bin/sh
# Runs one harness for a while on its working corpus (seeded from
# fuzz/seeds/<name>); crashes land in build-fuzz/crash/<name>/.
#   fuzz/run.sh link|tulma|cmd [seconds] [extra libFuzzer options]
# The harnesses work in a folder of their own under /tmp, so every path
# given to libFuzzer is absolute.
set -e
here=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$here")/build-fuzz
name=$1; secs=${2:-120}; shift; [ $# -gt 0 ] && shift
mkdir -p "$out/work/$name" "$out/crash/$name" "$out/logs/$name"
cd "$out/logs/$name"   # -jobs writes its fuzz-N.log files here
exec "$out/fuzz_$name" "$out/work/$name" "$here/seeds/$name" -max_total_time="$secs" -timeout=5 \
  -rss_limit_mb=2048 -artifact_prefix="$out/crash/$name/" -print_final_stats=1 "$@"

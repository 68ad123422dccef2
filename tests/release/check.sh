#!/usr/bin/env bash
# The shipped programs (optimised, no sanitizers) against the tested ones
# (sanitized build) on a generated program of 4,000 modules (bench/gen.py),
# linked, located and converted to HEX by each side: each program's output
# files, console text and status must be the same byte for byte.
# Usage: check.sh TESTED_BIN SHIPPED_BIN
set -euo pipefail
tested=$1
shipped=$2
top=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$top/bench/gen.py" 4000 "$work/g" >/dev/null
cd "$work/g/omf"
ls ./*.asm | xargs -P "$(nproc 2>/dev/null || echo 4)" -I{} sh -c 'nasm -f obj -o "$(basename {} .asm).obj" {}'
{ for i in $(seq 0 3998); do printf 'm%04d.obj,\n' "$i"; done; echo "m3999.obj TO prog.lnk"; } >link.cmd
export SOURCE_DATE_EPOCH=1

# run TAG PROG ARGS...: runs PROG, keeps its console text and status.
run() {
    local tag=$1 prog=$2
    shift 2
    local status=0
    "$prog" "$@" >"$tag.con" 2>&1 || status=$?
    echo "$status" >"$tag.status"
}

fail=0
# step TAG PROGRAM INPUT "OUTPUTS" ARGS...: runs PROGRAM of each side on the
# tested side's prog.INPUT (- for none) and keeps that side's prog.OUTPUT
# files, console text and status as SIDE.OUTPUT, SIDE.TAG.con and
# SIDE.TAG.status; then every one of them must be the same for both sides,
# and each run must end with status 0.
step() {
    local tag=$1 prog=$2 input=$3 outputs=$4
    shift 4
    local side bin f
    for side in tested shipped; do
        bin=$tested
        [ "$side" = shipped ] && bin=$shipped
        [ "$input" = - ] || cp "tested.$input" "prog.$input" 2>/dev/null || true
        run "$side.$tag" "$bin/$prog" "$@"
        for f in $outputs; do mv "prog.$f" "$side.$f" 2>/dev/null || true; done
    done
    for f in $outputs "$tag.con" "$tag.status"; do
        if [ ! -e "tested.$f" ] || ! cmp -s "tested.$f" "shipped.$f"; then
            echo "release check: $prog: $f differs between the tested and the shipped program"
            fail=1
        fi
    done
    for side in tested shipped; do
        if [ "$(cat "$side.$tag.status")" != 0 ]; then
            echo "release check: the $side $prog run ended with status $(cat "$side.$tag.status"):"
            cat "$side.$tag.con"
            fail=1
        fi
    done
}

step link zollink - "lnk mp1" @link.cmd
step locate vorne lnk "abs mp2" prog.lnk TO prog.abs
step hex tulma abs "hex" prog.abs to prog.hex

[ "$fail" = 0 ] && echo "release check: the shipped programs give the tested ones' bytes (4,000 modules)"

# Exhausted memory: each shipped program under address-space limits from
# 1 MB up to where the run goes through.  Wherever the program can start at
# all (it gives its own error status for a missing input under that limit),
# the run ends with status 0 and a complete output, or with the program's
# memory text and status and no output; never a signal, and no temporary
# is left.  (A sanitized program cannot start under such limits, so the
# suites test this with the tested programs only where they can.)
# sweep PROGRAM STATUS TEXT OUTPUT ARGS...
sweep() {
    local prog=$1 mstatus=$2 text=$3 out=$4
    shift 4
    local kb status probe seen_ok=0 runs=0
    for kb in $(seq 1024 256 24576); do
        rm -f "$out"
        probe=$( (ulimit -v "$kb"; "$shipped/$prog" no_such_input.xyz </dev/null >/dev/null 2>&1) 2>/dev/null; echo $?)
        [ "$probe" -ge 128 ] && continue
        status=$( (ulimit -v "$kb"; "$shipped/$prog" "$@" </dev/null >mem.con 2>&1) 2>/dev/null; echo $?)
        # The C library's own start-up may still fail where the longer
        # command leaves less room: the program has not started.
        [ "$status" = 127 ] && grep -q "Fatal glibc error" mem.con && continue
        runs=$((runs + 1))
        if ls ./*.tmp >/dev/null 2>&1; then
            echo "release check: $prog under ${kb} KB left a temporary: $(ls ./*.tmp)"
            rm -f ./*.tmp
            fail=1
        fi
        if [ "$status" = 0 ]; then
            [ -s "$out" ] || { echo "release check: $prog under ${kb} KB: status 0 without $out"; fail=1; }
            seen_ok=1
            break
        fi
        if [ "$status" != "$mstatus" ] || ! grep -q "$text" mem.con || [ -e "$out" ]; then
            echo "release check: $prog under ${kb} KB ended with status $status:"
            cat mem.con
            fail=1
        fi
    done
    if [ "$seen_ok" = 0 ] || [ "$runs" -lt 2 ]; then
        echo "release check: $prog: the memory sweep saw no failing run and a run going through ($runs runs)"
        fail=1
    fi
}
sed 's/TO prog.lnk/TO mem.lnk NOPRINT/' link.cmd >mem.cmd
cp tested.lnk mem_in.lnk
cp tested.abs mem_in.abs
sweep zollink 2 "Memory Buffer Is Full" mem.lnk @mem.cmd
sweep vorne 1 "Insufficient memory" mem.abs mem_in.lnk TO mem.abs NOPRINT
sweep tulma 2 "not enough memory" mem.hex mem_in.abs to mem.hex
sweep delvor 1 "Memory Allocation Error" mem.omf mem_in.abs TO mem.omf
[ "$fail" = 0 ] && echo "release check: under every address-space limit they start at, the shipped programs end with their own memory text or a whole output"
exit "$fail"

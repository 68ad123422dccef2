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
exit "$fail"

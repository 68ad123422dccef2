#!/usr/bin/env bash
# The shipped programs (optimised, with the linker's own allocator, no
# sanitizers) against the tested ones (sanitized build) on a generated
# program of 4,000 modules, large enough for every kind of block the
# linker's allocator serves and for the locator's pieces: each program's
# output files, console text and status must be the same byte for byte.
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

# run NAME BIN ARGS...: runs BIN/NAME, keeps its console text and status.
run() {
    local tag=$1 prog=$2
    shift 2
    local status=0
    "$prog" "$@" >"$tag.con" 2>&1 || status=$?
    echo "$status" >"$tag.status"
}

fail=0
# compare WHAT FILES...: the tested run's files against the shipped run's.
compare() {
    local what=$1
    shift
    for f in "$@"; do
        if [ ! -e "tested.$f" ] || ! cmp -s "tested.$f" "shipped.$f"; then
            echo "release check: $what: $f differs between the tested and the shipped program"
            fail=1
        fi
    done
}

for side in tested shipped; do
    bin=$tested
    [ "$side" = shipped ] && bin=$shipped
    run "$side.link" "$bin/zollink" @link.cmd
    mv prog.lnk "$side.lnk" 2>/dev/null || true
    mv prog.mp1 "$side.mp1" 2>/dev/null || true
done
compare zollink lnk mp1 link.con link.status

for side in tested shipped; do
    bin=$tested
    [ "$side" = shipped ] && bin=$shipped
    cp tested.lnk prog.lnk 2>/dev/null || true
    run "$side.locate" "$bin/vorne" prog.lnk TO prog.abs
    mv prog.abs "$side.abs" 2>/dev/null || true
    mv prog.mp2 "$side.mp2" 2>/dev/null || true
done
compare vorne abs mp2 locate.con locate.status

for side in tested shipped; do
    bin=$tested
    [ "$side" = shipped ] && bin=$shipped
    cp tested.abs prog.abs 2>/dev/null || true
    run "$side.hex" "$bin/tulma" prog.abs to prog.hex
    mv prog.hex "$side.hex" 2>/dev/null || true
done
compare tulma hex hex.con hex.status

for f in link locate hex; do
    for side in tested shipped; do
        if [ "$(cat "$side.$f.status")" != 0 ]; then
            echo "release check: the $side $f run ended with status $(cat "$side.$f.status"):"
            cat "$side.$f.con"
            fail=1
        fi
    done
done
[ "$fail" = 0 ] && echo "release check: the shipped programs give the tested ones' bytes (4,000 modules)"
exit "$fail"

#!/bin/sh
# Builds the fuzz harnesses with clang (libFuzzer, ASan, UBSan) in
# build-fuzz/ and writes the seed corpora into fuzz/seeds/.
#   fuzz/build.sh            build and write seeds
#   build-fuzz/fuzz_link  build-fuzz/work/link fuzz/seeds/link -max_total_time=300 \
#       -timeout=5 -rss_limit_mb=2048        (likewise fuzz_tulma, fuzz_cmd)
set -e
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
out=${1:-$root/build-fuzz}
cmake -S "$here" -B "$out" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$out" -j8
mkdir -p "$out/obj"
for f in "$root"/tests/linker/asm/*.asm; do
  nasm -f obj -o "$out/obj/$(basename "$f" .asm).obj" "$f"
done
for f in "$root"/tests/linker/asm_d/*.asm; do
  nasm -f obj -o "$out/obj/d_$(basename "$f" .asm).obj" "$f"
done
"$out/make_seeds" "$here/seeds" "$out/obj"
mkdir -p "$out/work/link" "$out/work/tulma" "$out/work/cmd"

#!/usr/bin/env bash
# Builds the fuzz preset and runs the image source fuzzer and the
# destination fuzzer for about a minute in all on seeds: the small files of the corpus where there is one
# (ZEK_CORPUS_DIR, else ../shared/corpus), else files the project makes
# itself (zekhost's sample picture in every writable type, with its Exif,
# GPS and thumbnail, and cut copies). Usage: fuzz/run-smoke.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
corpus="${ZEK_CORPUS_DIR:-$root/../shared/corpus}"
cmake --preset fuzz >/dev/null
cmake --build "$root/build-fuzz" --target image_source_fuzzer destination_fuzzer -j4
seeds="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$seeds" "$work"' EXIT
if [ -f "$corpus/INDEX.tsv" ]; then
  echo "run-smoke: seeds from the corpus at $corpus"
  # Small files only (the fuzzer mutates them; big ones only slow it down).
  find "$corpus" -type f ! -name '*.json' ! -name '*.tsv' ! -name '*.md' -size -64k -exec cp {} "$seeds"/ \;
else
  echo "run-smoke: no corpus at $corpus; seeds made by zekhost"
  "$root/zek" build >/dev/null
  zekhost="$root/build/tools/zekhost"
  "$zekhost" sample "$seeds/sample.jpg" --size 96x64 >/dev/null
  for type in png gif tiff bmp webp; do
    "$zekhost" convert "$seeds/sample.jpg" "$seeds/sample.$type" >/dev/null
  done
  "$zekhost" thumb "$seeds/sample.jpg" "$seeds/small.png" --size 16 >/dev/null
  for file in "$seeds"/sample.*; do
    head -c "$(( $(stat -c %s "$file") / 2 ))" "$file" >"$seeds/cut-$(basename "$file")"
  done
fi
cd "$work"
# The sanitizer runtime is shared (see the preset); it lives beside clang.
export LD_LIBRARY_PATH="$(clang -print-runtime-dir)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# libFuzzer is linked statically before it; the order does not matter here.
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# The libraries' own process-lifetime allocations, by name, as in the suite.
export LSAN_OPTIONS="suppressions=$root/plugin/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
cp "$root"/fuzz/regressions/* "$seeds"/
rm -f "$seeds/README.md"
# -rss_limit_mb catches inputs whose cost does not follow their size.
for target in image_source_fuzzer destination_fuzzer; do
  mkdir -p "$work/$target"
  "$root/build-fuzz/fuzz/$target" -max_total_time="$(( (seconds + 1) / 2 ))" -max_len=65536 -rss_limit_mb=2048 \
    -timeout=10 "$work/$target" "$seeds"
done

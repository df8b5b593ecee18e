#!/usr/bin/env bash
# Builds the fuzz preset and runs the image source fuzzer for about a
# minute on seeds made from small corpus files. Usage: fuzz/run-smoke.sh [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
corpus="$root/../shared/corpus"
if [ ! -f "$corpus/INDEX.tsv" ]; then
  echo "run-smoke: no corpus at $corpus; skipped"
  exit 0
fi
cmake --preset fuzz >/dev/null
cmake --build "$root/build-fuzz" --target image_source_fuzzer -j4
seeds="$(mktemp -d)"
work="$(mktemp -d)"
trap 'rm -rf "$seeds" "$work"' EXIT
# Small files only (the fuzzer mutates them; big ones only slow it down).
find "$corpus" -type f ! -name '*.json' ! -name '*.tsv' ! -name '*.md' -size -64k -exec cp {} "$seeds"/ \;
cd "$work"
# The sanitizer runtime is shared (see the preset); it lives beside clang.
export LD_LIBRARY_PATH="$(clang -print-runtime-dir)${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}"
# libFuzzer is linked statically before it; the order does not matter here.
export ASAN_OPTIONS="verify_asan_link_order=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
"$root/build-fuzz/fuzz/image_source_fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=10 "$work" "$seeds"

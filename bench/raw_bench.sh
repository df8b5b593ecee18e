#!/usr/bin/env bash
# Camera raw thumbnails, in one run with hyperfine on a full-size DNG the
# bench makes (6000 x 4000 CFA data and a 1620 x 1080 JPEG preview):
#   zekhost thumb --size 256   vs dcraw_emu -h (LibRaw's half-size decode)
# The thumbnail comes from the embedded preview, as photographers expect
# for a small view; dcraw_emu -h is what a half-size decode costs.
# Goal: the thumbnail faster than the half-size decode. Usage: raw_bench.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
require_tools hyperfine dcraw_emu python3
zekhost="$build/tools/zekhost"
require_file "$zekhost" "no zekhost in $build"
require_file "$build/bench/make_dng" "no make_dng in $build"

make_work_folder
"$build/bench/make_dng" "$work/full.dng" 6000 4000 1620 1080
echo "input: $(du -h "$work/full.dng" | cut -f1) DNG, 6000x4000 CFA, 1620x1080 preview"

# zekhost never replaces an existing file: each run writes afresh.
hyperfine --warmup 2 --runs 10 --export-json "$work/raw.json" --prepare "rm -f '$work/t.jpg' '$work/half.ppm'" \
  -n "zekhost thumb" "'$zekhost' thumb '$work/full.dng' '$work/t.jpg' --size 256" \
  -n "dcraw_emu -h" "dcraw_emu -h -Z '$work/half.ppm' '$work/full.dng'" >/dev/null

python3 - "$work/raw.json" <<'PY'
import json, sys
r = {x["command"]: x["median"] for x in json.load(open(sys.argv[1]))["results"]}
ours, peer = r["zekhost thumb"], r["dcraw_emu -h"]
print(f"{'task':34} {'ours':>9} {'peer':>9} {'ratio':>7} goal")
ok = "met" if ours <= peer else "NOT met"
print(f"{'raw thumbnail 256 vs dcraw_emu -h':34} {ours:9.4f} {peer:9.4f} {ours / peer:7.2f} <= 1.0 ({ok})")
PY

#!/usr/bin/env bash
# zekhost, the command-line host, against the peer tools in one run on the
# same inputs (hyperfine; medians and ratios):
#   zekhost thumb of a 24 MP JPEG   vs vipsthumbnail, ImageMagick -thumbnail
#                                      with a jpeg:size hint
#   zekhost info --json of 1,000    vs exiftool -json -fast, exiv2 -pa
#   camera JPEGs in one process
# Goals: the thumbnail faster than every peer (plugin loading included);
# info within 1.5x of exiv2 -pa. Usage: compare.sh [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
zekhost="$build/tools/zekhost"
corpus="$root/../shared/corpus"
# The real ImageMagick (another 'convert' may come first in PATH).
magick=/usr/bin/convert
[ -x "$magick" ] || magick="$(command -v convert-im6.q16 || true)"
for tool in hyperfine vipsthumbnail exiftool exiv2 python3; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 0; }
done
[ -n "$magick" ] && [ -x "$magick" ] || { echo "skipped: ImageMagick not installed"; exit 0; }
[ -x "$zekhost" ] || { echo "skipped: no zekhost in $build"; exit 0; }
[ -f "$corpus/INDEX.tsv" ] || { echo "skipped: no corpus"; exit 0; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# 6000 x 4000: the project's own picture at a camera's full size.
"$zekhost" sample "$work/24mp.jpg" --size 6000x4000 >/dev/null
# 1,000 copies of the corpus camera JPEGs (those with a maker in the index).
mkdir "$work/camera"
mapfile -t cameras < <(awk -F'\t' 'NR > 1 && $1 ~ /^jpeg\// && $10 != "-" { print $1 }' "$corpus/INDEX.tsv")
for ((i = 0; i < 1000; i++)); do
  f="${cameras[i % ${#cameras[@]}]}"
  cp "$corpus/$f" "$work/camera/$(printf %04d "$i")-$(basename "$f")"
done

run() {  # run NAME-OF-JSON COMMAND...
  local json="$work/$1.json"
  shift
  hyperfine --style none --warmup 2 --min-runs 10 -i --export-json "$json" "$@" >/dev/null
}

run thumb \
  -n "zekhost thumb" "$zekhost thumb $work/24mp.jpg $work/t-zek.jpg --size 256 --force" \
  -n "vipsthumbnail" "vipsthumbnail $work/24mp.jpg -s 256 -o $work/t-vips.jpg" \
  -n "ImageMagick -thumbnail" "$magick -define jpeg:size=512x512 $work/24mp.jpg -thumbnail 256x256 $work/t-im.jpg"
run info \
  -n "zekhost info --json" "$zekhost info --json $work/camera/*.jpg > /dev/null" \
  -n "exiftool -json -fast" "exiftool -json -fast $work/camera > /dev/null" \
  -n "exiv2 -pa" "exiv2 -pa $work/camera/*.jpg > /dev/null 2>&1"

python3 - "$work/thumb.json" "$work/info.json" <<'PY'
import json, statistics, sys
for path, label in zip(sys.argv[1:], ["24 MP JPEG to a 256 px thumbnail", "info of 1,000 camera JPEGs"]):
    rows = json.load(open(path))["results"]
    med = {r["command"]: statistics.median(r["times"]) * 1000 for r in rows}
    ours = rows[0]["command"]
    print(f"{label}:")
    for name, ms in med.items():
        ratio = ms / med[ours]
        print(f"  {name:26s} {ms:9.1f} ms   {ratio:5.2f}x zekhost")
    peers = {n: m for n, m in med.items() if n != ours}
    if "thumb" in path:
        ok = all(med[ours] < m for m in peers.values())
        print(f"  goal: faster than every peer: {'met' if ok else 'NOT met'}")
    else:
        ok = med[ours] <= 1.5 * med["exiv2 -pa"]
        print(f"  goal: within 1.5x of exiv2 -pa ({med[ours] / med['exiv2 -pa']:.2f}x): {'met' if ok else 'NOT met'}")
# A missed goal is reported, not a failure of the run.
PY

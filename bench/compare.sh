#!/usr/bin/env bash
# zekhost against the peer tools doing the same work, whole processes, each
# pair in one hyperfine run (alternating, same inputs); medians, ratios,
# peak memory (/usr/bin/time -v) and which goals hold. The rows:
#   thumb     256 px thumbnail of a 24 MP JPEG   vipsthumbnail, ImageMagick
#                                                 with a size hint; floor:
#                                                 djpeg -scale 1/8
#   info      info --json of 1,000 camera JPEGs  exiv2 -pa
#   decode    JPEG -> BMP, orientation 1         djpeg -bmp
#   upright   the same photo in orientation 6    our orientation 1 run: the
#                                                 turn's share of a decode
#   encode    BMP -> JPEG quality 0.8            cjpeg -quality 80
#   png       JPEG -> PNG                        vips copy (time and size)
#   gif       50-frame GIF -> TIFF               vips copy in.gif[n=-1], LZW
#   tiff      4-page LZW TIFF -> TIFF            vips copy in.tif[n=-1], LZW
#   batch     500 camera JPEGs -> thumbnails     zekhost -j 1 (speed-up of
#                                                 -j N); xargs -P N vipsthumbnail
# The inputs are made here: from the corpus beside the checkout (a camera
# JPEG upscaled to 6000x4000 with grain, its Exif kept), or, without one,
# from zekhost's own sample picture (said on the first line).
# Usage: compare.sh [build dir]; BENCH_RUNS=N sets hyperfine's runs;
# BENCH_ROWS="decode png" measures only the rows named.
set -euo pipefail
source "$(dirname "$0")/common.sh"
require_tools hyperfine vipsthumbnail vips djpeg cjpeg exiv2 python3 /usr/bin/time
magick=/usr/bin/convert
[ -x "$magick" ] || { echo "skipped: ImageMagick not installed"; exit 0; }
zekhost="$build/tools/zekhost"
require_file "$zekhost" "no zekhost in $build (./zek build)"
runs="${BENCH_RUNS:-5}"
cores=$(nproc)
jobs=$((cores < 8 ? cores : 8))

make_work_folder
in="$work/in"
mkdir -p "$in/camera" "$in/frames" "$work/out"

camera_files=()
if [ -f "$corpus/INDEX.tsv" ]; then
  echo "inputs: made from the corpus at $corpus"
  mapfile -t camera_files < <(awk -F'\t' 'NR > 1 && $1 ~ /^jpeg\// && $10 != "-" { print "'"$corpus"'/" $1 }' "$corpus/INDEX.tsv")
  for f in "$corpus"/makers/*.jpg; do [ -f "$f" ] && camera_files+=("$f"); done
  base="$corpus/jpeg/canon_eos_rebel_t3i.jpg"
  [ -f "$base" ] || base="${camera_files[0]}"
else
  echo "inputs: SYNTHESIZED (no corpus at $corpus): zekhost's sample picture with grain; camera files without maker notes"
  "$zekhost" sample "$in/base.jpg" --size 1600x1067 >/dev/null
  base="$in/base.jpg"
  for i in 1 2 3 4 5 6; do
    "$zekhost" sample "$in/s$i.jpg" --size "$((400 + 100 * i))x$((300 + 60 * i))" >/dev/null
    camera_files+=("$in/s$i.jpg")
  done
fi

# The 24 MP photo: camera texture upscaled, grain added, the camera's Exif
# kept; orientation 1 and 6.
"$magick" "$base" -resize '6000x4000!' -attenuate 0.5 +noise Gaussian -quality 92 "$in/photo1.jpg"
exiv2 -q -M"set Exif.Image.Orientation Short 1" "$in/photo1.jpg" 2>/dev/null || true
cp "$in/photo1.jpg" "$in/photo6.jpg"
exiv2 -q -M"set Exif.Image.Orientation Short 6" "$in/photo6.jpg" 2>/dev/null || true
djpeg -bmp -outfile "$in/photo.bmp" "$in/photo1.jpg"
for ((i = 0; i < 1000; i++)); do
  f="${camera_files[i % ${#camera_files[@]}]}"
  cp "$f" "$in/camera/$(printf %04d "$i")-$(basename "$f")"
done
mapfile -t thousand < <(ls "$in"/camera/*.jpg)
batch=("${thousand[@]:0:500}")
# 50 frames panning over the photo, and 4 pages of LZW.
"$magick" "$in/photo1.jpg" -resize 960x640 "$in/frames/wide.png"
for ((i = 0; i < 50; i++)); do
  "$magick" "$in/frames/wide.png" -crop "480x320+$((i * 9))+$((i * 6))" +repage "$in/frames/f$(printf %02d "$i").png"
done
"$magick" -delay 4 -loop 0 "$in"/frames/f*.png "$in/anim.gif"
"$magick" "$in/photo1.jpg" -resize 2000x1333 -write mpr:p +delete \
  mpr:p \( mpr:p -flop \) \( mpr:p -flip \) \( mpr:p -negate \) -compress lzw "$in/pages.tif"

out="$work/out"
results="$work/results.tsv"
# Before each timed run every output is removed: each tool writes a new
# file, the same work for all (replacing one is another job: ours then
# flushes the new file before it takes the old one's place).
fresh_outputs="rm -rf $out/b1 $out/bn; rm -f $out/*.* $out/bv/*"
: >"$results"
# row NAME GOAL-EXPR NAME=COMMAND...: the commands in one hyperfine run, then
# each once more under /usr/bin/time -v for its peak memory.
row() {
  local name="$1" goal="$2"
  shift 2
  if [ -n "${BENCH_ROWS:-}" ] && [[ " $BENCH_ROWS " != *" $name "* ]]; then return 0; fi
  local args=() label cmd
  for pair in "$@"; do
    label="${pair%%=*}"
    cmd="${pair#*=}"
    args+=(-n "$label" "$cmd")
  done
  hyperfine --style none --warmup 1 --runs "$runs" -i --prepare "$fresh_outputs" --export-json "$work/$name.json" \
    "${args[@]}" >/dev/null 2>&1 || true
  bash -c "$fresh_outputs"
  for pair in "$@"; do
    label="${pair%%=*}"
    cmd="${pair#*=}"
    local kb
    kb=$(/usr/bin/time -v bash -c "$cmd" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}' | tail -1)
    printf '%s\t%s\t%s\n' "$name" "$label" "${kb:-0}" >>"$results"
  done
  printf '%s\t@goal\t%s\n' "$name" "$goal" >>"$results"
}

z="$zekhost"
row thumb "ours <= 1.0 * min(vipsthumbnail, ImageMagick) and ours <= 1.05 * floor" \
  "ours=$z thumb $in/photo1.jpg $out/t.jpg --size 256 --force" \
  "vipsthumbnail=vipsthumbnail $in/photo1.jpg -s 256 -o $out/tv.jpg" \
  "ImageMagick=$magick -define jpeg:size=512x512 $in/photo1.jpg -thumbnail 256x256 $out/tm.jpg" \
  "floor=djpeg -scale 1/8 -outfile $out/t.ppm $in/photo1.jpg"
row info "ours <= 1.0 * peer" \
  "ours=$z info --json -j 1 $in/camera/*.jpg > /dev/null" \
  "peer=exiv2 -pa $in/camera/*.jpg > /dev/null 2>&1"
row decode "ours <= 1.1 * peer" \
  "ours=$z convert $in/photo1.jpg $out/d.bmp --force" \
  "peer=djpeg -bmp -outfile $out/dp.bmp $in/photo1.jpg"
row upright "ours <= 1.1 * peer" \
  "ours=$z convert $in/photo6.jpg $out/u.bmp --force" \
  "peer=$z convert $in/photo1.jpg $out/u1.bmp --force"
row encode "ours <= 1.1 * peer" \
  "ours=$z convert $in/photo.bmp $out/e.jpg --quality 0.8 --force" \
  "peer=cjpeg -quality 80 -outfile $out/ep.jpg $in/photo.bmp"
row png "ours <= 0.5 * peer and size <= 0.75 * peer" \
  "ours=$z convert $in/photo1.jpg $out/p.png --force" \
  "peer=vips copy $in/photo1.jpg $out/pv.png"
# The files' sizes now: the next row's runs remove every output.
printf 'png\t@bytes-ours\t%s\npng\t@bytes-peer\t%s\n' "$(stat -c %s "$out/p.png" 2>/dev/null || echo 0)" \
  "$(stat -c %s "$out/pv.png" 2>/dev/null || echo 0)" >>"$results"
# Our TIFF writer compresses with LZW and the horizontal predictor; the peer
# is asked for the same ("uncompressed" shows vips' own default).
row gif "ours <= 1.0 * peer" \
  "ours=$z convert $in/anim.gif $out/g.tif --force" \
  "peer=vips copy $in/anim.gif[n=-1] $out/gv.tif[compression=lzw,predictor=horizontal]" \
  "uncompressed=vips copy $in/anim.gif[n=-1] $out/gu.tif"
row tiff "ours <= 1.0 * peer" \
  "ours=$z convert $in/pages.tif $out/m.tif --force" \
  "peer=vips copy $in/pages.tif[n=-1] $out/mv.tif[compression=lzw,predictor=horizontal]" \
  "uncompressed=vips copy $in/pages.tif[n=-1] $out/mu.tif" \
  "tiffcp=tiffcp $in/pages.tif $out/mc.tif"
mkdir -p "$out/bv"
row batch "ours <= peer / (0.8 * $jobs) and ours <= vipsthumbnail" \
  "ours=$z thumb -j $jobs ${batch[*]} -o $out/bn > /dev/null" \
  "peer=$z thumb -j 1 ${batch[*]} -o $out/b1 > /dev/null" \
  "vipsthumbnail=printf '%s\n' ${batch[*]} | xargs -P $jobs -n 25 vipsthumbnail -s 256 -o $out/bv/%s.jpg"

python3 - "$work" "$results" "$jobs" "$out" <<'PY'
import json, os, statistics, sys
work, results_path, jobs, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
memory, goals, sizes = {}, {}, {}
for line in open(results_path):
    name, label, value = line.rstrip("\n").split("\t")
    if label == "@goal":
        goals[name] = value
    elif label.startswith("@bytes-"):
        sizes[label[len("@bytes-"):]] = int(value)
    else:
        memory[(name, label)] = int(value) / 1024
titles = {
    "thumb": "256 px thumbnail of a 24 MP JPEG",
    "info": "info --json of 1,000 camera JPEGs",
    "decode": "JPEG -> BMP (orientation 1)",
    "upright": "JPEG -> BMP, orientation 6 vs 1",
    "encode": "BMP -> JPEG q0.8",
    "png": "JPEG -> PNG",
    "gif": "50-frame GIF -> TIFF",
    "tiff": "4-page LZW TIFF -> TIFF",
    "batch": f"500 camera JPEGs -> thumbnails, -j {jobs}",
}
for name, title in titles.items():
    path = os.path.join(work, name + ".json")
    if not os.path.exists(path):
        print(f"{title}: not measured")
        continue
    rows = json.load(open(path))["results"]
    med = {r["command"]: statistics.median(r["times"]) * 1000 for r in rows}
    user = {r["command"]: r.get("user", 0) * 1000 for r in rows}
    ours = med.get("ours")
    print(f"{title}:")
    for label, ms in med.items():
        ratio = ours / ms if ms else float("nan")
        print(f"  {label:14s} {ms:9.1f} ms  user {user.get(label, 0):7.1f} ms  {memory.get((name, label), 0):7.1f} MB peak   ours/this {ratio:5.2f}")
    peer = med.get("peer")
    if name == "thumb":
        fastest = min(med["vipsthumbnail"], med["ImageMagick"])
        ok = ours <= fastest and ours <= 1.05 * med["floor"]
        detail = f"{ours / fastest:.2f} x fastest peer, {ours / med['floor']:.2f} x floor"
    elif name == "png":
        ours_size, peer_size = sizes.get("ours", 0), sizes.get("peer", 0)
        size_ratio = ours_size / peer_size if peer_size else float("nan")
        ok = ours <= 0.5 * peer and size_ratio <= 0.75
        detail = f"time {ours / peer:.2f} x, size {size_ratio:.2f} x ({ours_size} vs {peer_size} bytes)"
    elif name == "upright":
        ok = ours <= 1.1 * peer
        detail = f"the turn costs {100 * (ours / peer - 1):.0f}% of a decode"
    elif name == "batch":
        speedup = peer / ours
        ok = speedup >= 0.8 * jobs and ours <= med["vipsthumbnail"]
        detail = f"speed-up {speedup:.2f} x over -j 1 (goal {0.8 * jobs:.1f}), {ours / med['vipsthumbnail']:.2f} x vipsthumbnail"
    else:
        limit = {"info": 1.0, "decode": 1.1, "encode": 1.1, "gif": 1.0, "tiff": 1.0}[name]
        ok = ours <= limit * peer
        detail = f"{ours / peer:.2f} x peer"
    print(f"  goal ({goals.get(name, '')}): {'met' if ok else 'NOT met'}: {detail}")
# A missed goal is reported, not a failure of the run.
PY

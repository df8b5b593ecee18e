#!/usr/bin/env bash
# Our reading side against the peers, in one run, on a 24 MP JPEG made from
# a corpus photo and a folder of copies of the corpus camera JPEGs (without
# a corpus: zekhost's sample picture, grainy, and samples of several sizes):
#   thumbnail (max 256)  vs vipsthumbnail, ImageMagick with a jpeg:size hint,
#                           djpeg -scale 1/8
#   full decode          vs djpeg
#   metadata of a folder vs exiv2 -pa
# Goals: thumbnail no slower than the fastest of vipsthumbnail and
# ImageMagick, within 1.2x of djpeg -scale 1/8; full decode within 1.1x of
# djpeg; metadata within 1.3x of exiv2. Usage: read_bench.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
require_tools djpeg vipsthumbnail convert exiv2 bc
require_file "$build/bench/read_bench" "no bench/read_bench in $build (./zek build)"

make_work_folder
# 6000 x 4000, quality 90, baseline, like a camera's full-size JPEG.
camera_like_photo "$corpus/jpeg/samsung_sm-j327t1_orient6.jpg" "$work/24mp.jpg"
mkdir "$work/camera"
if [ "$inputs_from_corpus" = 1 ]; then
  for i in 1 2 3 4; do
    for f in "$corpus"/jpeg/{canon,nikon,olympus,pentax,fujifilm,sony,panasonic,samsung}*.jpg; do
      cp "$f" "$work/camera/$i-$(basename "$f")"
    done
  done
else
  for i in $(seq 32); do
    "$build/tools/zekhost" sample "$work/camera/s$i.jpg" --size "$((400 + 20 * i))x$((300 + 12 * i))" >/dev/null
  done
fi

ours="$("$build/bench/read_bench" "$work/24mp.jpg" "$work/camera")"
our_thumb=$(echo "$ours" | awk '/^thumbnail/ {print $2}')
our_full=$(echo "$ours" | awk '/^full/ {print $2}')
our_meta=$(echo "$ours" | awk '/^metadata/ {print $2}')

best_of_5() { best_of 5 "$@"; }
exiv2_folder() { for f in "$work"/camera/*; do exiv2 -pa "$f"; done; }

vips_thumb=$(best_of_5 vipsthumbnail "$work/24mp.jpg" -s 256 -o "$work/t.jpg")
im_thumb=$(best_of_5 convert -define jpeg:size=512x512 "$work/24mp.jpg" -thumbnail 256x256 "$work/t2.jpg")
djpeg_eighth=$(best_of_5 djpeg -scale 1/8 -outfile "$work/e.ppm" "$work/24mp.jpg")
djpeg_full=$(best_of_5 djpeg -outfile "$work/f.ppm" "$work/24mp.jpg")
exiv2_meta=$(best_of_5 exiv2_folder)

fastest_peer=$(echo "if ($vips_thumb < $im_thumb) $vips_thumb else $im_thumb" | bc -l)
ratio() { echo "scale=2; $1 / $2" | bc -l; }
printf '%-34s %9s %9s %7s %s\n' task ours peer ratio goal
printf '%-34s %9.4f %9.4f %7s %s\n' "thumbnail 256 vs vipsthumbnail" "$our_thumb" "$vips_thumb" "$(ratio "$our_thumb" "$vips_thumb")" "-"
printf '%-34s %9.4f %9.4f %7s %s\n' "thumbnail 256 vs ImageMagick hint" "$our_thumb" "$im_thumb" "$(ratio "$our_thumb" "$im_thumb")" "-"
printf '%-34s %9.4f %9.4f %7s %s\n' "thumbnail 256 vs fastest peer" "$our_thumb" "$fastest_peer" "$(ratio "$our_thumb" "$fastest_peer")" "<= 1.0"
printf '%-34s %9.4f %9.4f %7s %s\n' "thumbnail 256 vs djpeg -scale 1/8" "$our_thumb" "$djpeg_eighth" "$(ratio "$our_thumb" "$djpeg_eighth")" "<= 1.2"
printf '%-34s %9.4f %9.4f %7s %s\n' "full decode vs djpeg" "$our_full" "$djpeg_full" "$(ratio "$our_full" "$djpeg_full")" "<= 1.1"
printf '%-34s %9.4f %9.4f %7s %s\n' "metadata of $(ls "$work/camera" | wc -l) files vs exiv2 -pa" "$our_meta" "$exiv2_meta" "$(ratio "$our_meta" "$exiv2_meta")" "<= 1.3"

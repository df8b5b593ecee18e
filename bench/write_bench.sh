#!/usr/bin/env bash
# Our JPEG and PNG encoders against cjpeg (libjpeg-turbo) and vips pngsave,
# on one 24 MP photo, in one run. Goals: JPEG at most 1.1x cjpeg's time;
# PNG at most 0.5x vips pngsave's time and 0.75x its size.
# Usage: write_bench.sh [build dir] [photo]
set -euo pipefail
source "$(dirname "$0")/common.sh"
photo="${2:-}"
require_tools cjpeg vips bc convert
require_file "$build/bench/write_bench" "no bench/write_bench in $build (./zek build)"

make_work_folder
if [ -z "$photo" ]; then
  photo="$work/camera.jpg"
  camera_like_photo "$corpus/jpeg/samsung_sm-j327t1_orient6.jpg" "$photo"
fi
require_file "$photo" "no photo $photo"
# About 24 MP (6000 x 4000 from the photo's 4:3), as a plain PPM for cjpeg.
width=$(vipsheader -f width "$photo")
vips resize "$photo" "$work/photo.v" "$(echo "6000 / $width" | bc -l)" >/dev/null
vips crop "$work/photo.v" "$work/photo.ppm" 0 0 6000 4000 --strip >/dev/null 2>&1 ||
  vips crop "$work/photo.v" "$work/photo.ppm" 0 0 6000 4000

read -r _ our_jpeg_s our_jpeg_b < <("$build/bench/write_bench" "$work/photo.ppm" | grep '^jpeg')
read -r _ our_png_s our_png_b < <("$build/bench/write_bench" "$work/photo.ppm" | grep '^png')

best_of_3() { best_of 3 "$@"; }
cjpeg_s=$(best_of_3 sh -c "cjpeg -quality 80 '$work/photo.ppm' > '$work/cjpeg.jpg'")
cjpeg_b=$(stat -c %s "$work/cjpeg.jpg")
vips_s=$(best_of_3 vips pngsave "$work/photo.ppm" "$work/vips.png")
vips_b=$(stat -c %s "$work/vips.png")

printf 'JPEG q0.8  ours %.3f s %d B | cjpeg %.3f s %d B | time ratio %.2f (goal <= 1.10)\n' \
  "$our_jpeg_s" "$our_jpeg_b" "$cjpeg_s" "$cjpeg_b" "$(echo "$our_jpeg_s / $cjpeg_s" | bc -l)"
printf 'PNG        ours %.3f s %d B | vips pngsave %.3f s %d B | time ratio %.2f (goal <= 0.50), size ratio %.2f (goal <= 0.75)\n' \
  "$our_png_s" "$our_png_b" "$vips_s" "$vips_b" "$(echo "$our_png_s / $vips_s" | bc -l)" \
  "$(echo "$our_png_b / $vips_b" | bc -l)"

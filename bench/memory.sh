#!/usr/bin/env bash
# Peak memory (the child's maximum resident set, /usr/bin/time) and time of
# zekhost beside the peer tools doing the same work on the same inputs, and
# of zekhost on small hostile files that declare far more than they hold.
# The rows and their goals:
#   jpeg->bmp   24 MP JPEG to BMP      djpeg -bmp       <= 1.3 x decoded + 30 MB
#   jpeg->png   24 MP JPEG to PNG      vips copy        <= 2 x decoded + 30 MB
#   thumb jpeg  24 MP JPEG, 256 px     vipsthumbnail
#   thumb png   flat 16384^2 PNG       vipsthumbnail    <= 256 MB
#   thumb ...   the same interlaced, as RLE8 BMP, as TIFF strips   <= 256 MB
#   gif->tiff   24 frames of 2048^2    vips copy [n=-1]
#   gif->gif, gif->webp  the same      vips copy [n=-1]  <= 256 MB
#   hostile     each file x info/thumb/convert          <= 256 MB and <= 5 s
# Usage: memory.sh [build dir]
set -euo pipefail
source "$(dirname "$0")/common.sh"
require_tools vipsthumbnail vips djpeg python3 /usr/bin/time
magick=/usr/bin/convert
zekhost="$build/tools/zekhost"
require_file "$zekhost" "no zekhost in $build (./zek build)"
make_work_folder
in="$work/in" out="$work/out"
mkdir -p "$in" "$out"

"$zekhost" sample "$in/photo.jpg" --size 6000x4000 >/dev/null
python3 - "$in" <<'PY'
import struct, sys, zlib
folder = sys.argv[1]
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
def png(width, height, idat, extra=b''):
    head = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
    return head + extra + chunk(b'IDAT', idat) + chunk(b'IEND', b'')
row = b'\0' + bytes([40, 120, 200]) * 16384
z = zlib.compressobj(9)
flat = b''.join(z.compress(row) for _ in range(16384)) + z.flush()
open(folder + '/flat-16384.png', 'wb').write(png(16384, 16384, flat))
open(folder + '/png-16384-over-four-rows.png', 'wb').write(png(16384, 16384, zlib.compress(row * 4)))
bomb = chunk(b'zTXt', b'Comment\0\0' + zlib.compress(b'z' * (1 << 20), 9))
small = zlib.compress((b'\0' + b'\x5a' * 12) * 4)
open(folder + '/png-2000-text-bombs.png', 'wb').write(png(4, 4, small, bomb * 2000))
# Adam7: each pass a small image of its own, its rows one after another.
z = zlib.compressobj(9)
passes = []
for x0, dx, y0, dy in ((0, 8, 0, 8), (4, 8, 0, 8), (0, 4, 4, 8), (2, 4, 0, 4), (0, 2, 2, 4), (1, 2, 0, 2), (0, 1, 1, 2)):
    cols, rows = (16384 - x0 + dx - 1) // dx, (16384 - y0 + dy - 1) // dy
    pass_row = b'\0' + bytes([40, 120, 200]) * cols
    passes.extend(z.compress(pass_row) for _ in range(rows))
interlaced = b''.join(passes) + z.flush()
ihdr = chunk(b'IHDR', struct.pack('>IIBBBBB', 16384, 16384, 8, 2, 0, 0, 1))
open(folder + '/flat-interlaced-16384.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n' + ihdr + chunk(b'IDAT', interlaced) + chunk(b'IEND', b''))
# RLE8 BMP of one colour in runs of 255.
line = b''.join(bytes([min(255, 16384 - x), 1]) for x in range(0, 16384, 255)) + b'\0\0'
codes = line * 16384 + b'\0\1'
offset = 14 + 40 + 8
open(folder + '/flat-rle8-16384.bmp', 'wb').write(
    b'BM' + struct.pack('<IIIIiiHHIIiiII', offset + len(codes), 0, offset, 40, 16384, 16384, 1, 8, 1, len(codes),
                        2835, 2835, 2, 0) + bytes([0, 0, 0, 0, 200, 120, 40, 0]) + codes)
# Grey TIFF of one level, deflated in strips of 16 rows.
strip = zlib.compress(bytes([150]) * 16384 * 16, 9)
strips = 16384 // 16
entries = [(256, 4, 1, 16384), (257, 4, 1, 16384), (258, 3, 1, 8), (259, 3, 1, 8), (262, 3, 1, 1),
           (273, 4, strips, None), (277, 3, 1, 1), (278, 4, 1, 16), (279, 4, strips, None)]
offsets_at = 8 + 2 + len(entries) * 12 + 4
counts_at = offsets_at + 4 * strips
data_at = counts_at + 4 * strips
ifd = struct.pack('<H', len(entries))
for tag, kind, count, value in entries:
    if value is None:
        value = offsets_at if tag == 273 else counts_at
    ifd += struct.pack('<HHI', tag, kind, count) + (struct.pack('<HH', value, 0) if kind == 3 else struct.pack('<I', value))
tiff = b'II*\0' + struct.pack('<I', 8) + ifd + struct.pack('<I', 0)
tiff += b''.join(struct.pack('<I', data_at + i * len(strip)) for i in range(strips))
tiff += struct.pack('<I', len(strip)) * strips + strip * strips
open(folder + '/flat-grey-16384-strips.tif', 'wb').write(tiff)
with open(folder + '/sparse-3gb.png', 'wb') as f:
    f.write(png(4, 4, small))
    f.truncate(3 << 30)
PY
cp "$root"/fuzz/regressions/*.gif "$root"/fuzz/regressions/*.bmp "$root"/fuzz/regressions/*.jpg "$in"/
if [ -x "$magick" ]; then
  "$magick" -size 2048x2048 gradient:red-blue -colors 4 -duplicate 23 "$in/frames-24.gif"
fi

peak() {  # label command... -> "label  peak MiB  seconds  exit"
  local label="$1" stats
  shift
  # At most 4 GiB of address space each, so that a peer meeting a hostile file cannot take the machine.
  (ulimit -v 4194304; /usr/bin/time -o "$work/time" -f '%M %e %x' timeout 60 "$@" >/dev/null 2>&1) || true
  stats=$(tail -1 "$work/time")
  set -- $stats
  printf '%-44s %7.1f MiB %7.2f s  exit %s\n' "$label" "$(echo "$1 / 1024" | bc -l)" "$2" "$3"
  last_peak_kib=$1 last_seconds=$2
}

goal() {  # text holds
  if [ "$2" = 1 ]; then echo "  goal met: $1"; else echo "  goal NOT met: $1"; fi
}

decoded_mib=$(echo "6000 * 4000 * 3 / 1048576" | bc -l)
echo "-- conversions (decoded 24 MP image: $(printf %.0f "$decoded_mib") MiB)"
peak "zekhost convert photo.jpg -> bmp" "$zekhost" convert "$in/photo.jpg" "$out/photo.bmp"
ours=$last_peak_kib
peak "djpeg -bmp photo.jpg" djpeg -bmp -outfile "$out/djpeg.bmp" "$in/photo.jpg"
goal "jpeg->bmp <= 1.3 x decoded + 30 MB (djpeg: $((last_peak_kib / 1024)) MiB)" \
  "$(echo "$ours / 1024 <= 1.3 * $decoded_mib + 30" | bc -l)"
peak "zekhost convert photo.jpg -> png" "$zekhost" convert "$in/photo.jpg" "$out/photo.png"
ours=$last_peak_kib
peak "vips copy photo.jpg photo.png" vips copy "$in/photo.jpg" "$out/vips.png"
goal "jpeg->png <= 2 x decoded + 30 MB (vips: $((last_peak_kib / 1024)) MiB)" \
  "$(echo "$ours / 1024 <= 2 * $decoded_mib + 30" | bc -l)"

echo "-- thumbnails"
peak "zekhost thumb photo.jpg 256" "$zekhost" thumb "$in/photo.jpg" "$out/t1.png" --size 256
peak "vipsthumbnail photo.jpg 256" vipsthumbnail "$in/photo.jpg" -s 256 -o "$out/v1.png"
peak "zekhost thumb flat-16384.png 256" "$zekhost" thumb "$in/flat-16384.png" "$out/t2.png" --size 256
goal "flat 16384^2 PNG thumbnail <= 256 MB" "$(echo "$last_peak_kib <= 262144" | bc)"
peak "vipsthumbnail flat-16384.png 256" vipsthumbnail "$in/flat-16384.png" -s 256 -o "$out/v2.png"
for file in flat-interlaced-16384.png flat-rle8-16384.bmp flat-grey-16384-strips.tif; do
  peak "zekhost thumb $file 256" "$zekhost" thumb "$in/$file" "$out/t2.png" --size 256 --force
  goal "$file thumbnail <= 256 MB" "$(echo "$last_peak_kib <= 262144" | bc)"
  peak "vipsthumbnail $file 256" vipsthumbnail "$in/$file" -s 256 -o "$out/v2.png"
done
peak "zekhost thumb gif-screen-16384-one-dot.gif" "$zekhost" thumb "$in/gif-screen-16384-one-dot.gif" "$out/t3.png"
goal "16384^2 GIF with one small frame thumbnail <= 256 MB" "$(echo "$last_peak_kib <= 262144" | bc)"
peak "vipsthumbnail gif-screen-16384-one-dot.gif" vipsthumbnail "$in/gif-screen-16384-one-dot.gif" -s 256 -o "$out/v3.png"

if [ -f "$in/frames-24.gif" ]; then
  echo "-- animation to pages"
  peak "zekhost convert frames-24.gif -> tiff" "$zekhost" convert "$in/frames-24.gif" "$out/frames.tif"
  peak "vips copy frames-24.gif[n=-1] -> tiff" vips copy "$in/frames-24.gif[n=-1]" "$out/vips-frames.tif"
  echo "-- animation to animation (a frame at a time: about one 16 MiB canvas, not 24)"
  peak "zekhost convert frames-24.gif -> gif" "$zekhost" convert "$in/frames-24.gif" "$out/frames.gif"
  goal "frames-24.gif -> gif <= 256 MB" "$(echo "$last_peak_kib <= 262144" | bc)"
  peak "vips copy frames-24.gif[n=-1] -> gif" vips copy "$in/frames-24.gif[n=-1]" "$out/vips-frames.gif"
  peak "zekhost convert frames-24.gif -> webp" "$zekhost" convert "$in/frames-24.gif" "$out/frames.webp"
  goal "frames-24.gif -> webp <= 256 MB" "$(echo "$last_peak_kib <= 262144" | bc)"
  peak "vips copy frames-24.gif[n=-1] -> webp" vips copy "$in/frames-24.gif[n=-1]" "$out/vips-frames.webp"
fi

echo "-- hostile files (each command <= 256 MB and <= 5 s)"
met=1
for file in gif-screen-16384-one-dot.gif gif-screen-8192-400-dots.gif bmp-rle8-16384-ending-at-once.bmp \
            jpeg-16x16-declaring-16384.jpg png-16384-over-four-rows.png png-2000-text-bombs.png sparse-3gb.png; do
  for command in info thumb convert; do
    case "$command" in
      info) args=(info --json "$in/$file") ;;
      thumb) args=(thumb "$in/$file" "$out/h.png" --size 256) ;;
      convert) args=(convert "$in/$file" "$out/h.tif") ;;
    esac
    rm -f "$out/h.png" "$out/h.tif"
    peak "zekhost $command $file" "$zekhost" "${args[@]}"
    if [ "$last_peak_kib" -gt 262144 ] || [ "$(echo "$last_seconds > 5" | bc)" = 1 ]; then met=0; fi
  done
  rm -f "$out/v.png"
  peak "  vipsthumbnail $file" vipsthumbnail "$in/$file" -s 256 -o "$out/v.png"
done
goal "every hostile file within 256 MB and 5 s" "$met"

#!/usr/bin/env bash
# ./zek demo [FILE...]: the main job on a picture the project renders itself
# (or on your files): the info tree, then a thumbnail and a PNG conversion
# of each file into ./demo-out/.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ZEKHOST="${ZEKHOST:-$ROOT/build/tools/zekhost}"
OUT="${DEMO_OUT:-$PWD/demo-out}"
mkdir -p "$OUT"

files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  echo "== zekhost sample $OUT/sample.jpg"
  "$ZEKHOST" sample "$OUT/sample.jpg" --force
  files=("$OUT/sample.jpg")
fi

status=0
for f in "${files[@]}"; do
  stem="$(basename "${f%.*}")"
  echo
  echo "== zekhost info $f"
  "$ZEKHOST" info "$f" || { status=1; continue; }
  echo
  echo "== zekhost thumb $f $OUT/$stem-thumb.jpg --size 256"
  "$ZEKHOST" thumb "$f" "$OUT/$stem-thumb.jpg" --size 256 --force || status=1
  echo "== zekhost convert $f $OUT/$stem.png"
  "$ZEKHOST" convert "$f" "$OUT/$stem.png" --force || status=1
done
echo
echo "The outputs are in $OUT/:"
ls -l "$OUT"
exit $status

# Sourced by the benchmark scripts (not run on its own): the folders, the
# skip checks, a scratch folder and the timing every script shares.
#   here   this folder          root   the work tree
#   build  $1 or root/build     corpus the shared image corpus
# The C++ programs of this folder are built with the project (build/bench/).
here="$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="${1:-$root/build}"
build="$(cd "$build" 2>/dev/null && pwd || echo "$build")"
corpus="$root/../shared/corpus"

# Ends the script with "skipped: ..." (exit 0) unless every tool is on PATH.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool not installed"; exit 0; }
  done
}

# Ends the script with "skipped: <why>" (exit 0) unless the file exists.
require_file() {  # path why
  [ -f "$1" ] || { echo "skipped: $2"; exit 0; }
}

# Said first by every script: the inputs come from the corpus or, without
# one beside the checkout, are synthesized from zekhost's sample picture.
if [ -f "$corpus/INDEX.tsv" ]; then
  inputs_from_corpus=1
else
  inputs_from_corpus=0
fi

# A camera-like 6000 x 4000 photo at OUT: the corpus photo PHOTO when there
# is a corpus, else zekhost's sample picture; upscaled with grain added.
camera_like_photo() {  # photo out
  local from="$1"
  if [ "$inputs_from_corpus" = 0 ]; then
    from="$work/sample-base.jpg"
    "$build/tools/zekhost" sample "$from" --size 1600x1067 >/dev/null
  fi
  convert "$from" -resize '6000x4000!' -attenuate 0.5 +noise Gaussian -quality 90 "$2"
}

# A scratch folder in $work, removed when the script ends.
make_work_folder() {
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
}

best_of() {  # runs command... n times -> seconds of the fastest run
  local n="$1" best=1000000 start end
  shift
  for _ in $(seq "$n"); do
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    best=$(echo "t = $end - $start; if (t < $best) t else $best" | bc -l)
  done
  echo "$best"
}

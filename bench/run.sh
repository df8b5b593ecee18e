#!/usr/bin/env bash
# Runs every benchmark script of this folder in turn (each compares our code
# with the peer tools in one run and prints ratios).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
if [ "$inputs_from_corpus" = 1 ]; then
  echo "inputs: made from the corpus at $corpus"
else
  echo "inputs: SYNTHESIZED (no corpus at $corpus): zekhost's sample picture, upscaled with grain; camera files without maker notes"
fi
status=0
for script in "$here"/*.sh; do
  case "$(basename "$script")" in run.sh | common.sh) continue ;; esac
  echo "== $(basename "$script")"
  bash "$script" "$@" || status=1
done
exit $status

#!/usr/bin/env bash
# Redraws the pictures of docs/effects.md: runs the demo and keeps each of
# its stills as a 160x120 PNG with a 128-colour palette (about 12 kB each).
# Usage: docs/make-gallery.sh [path/to/quexal]   (default: build/quexal)
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/quexal}
command -v convert >/dev/null || { echo "make-gallery: needs ImageMagick (scripts/setup.sh)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! "$exe" demo --out "$work" >"$work.log" 2>&1; then
  cat "$work.log" >&2
  exit 1
fi
rm -f "$work.log"
out=docs/effects
rm -rf "$out"
mkdir -p "$out"
for still in "$work"/*_f[0-9]*.png "$work"/sample_*.png; do
  name=$(basename "$still")
  [[ $name == *_f62.png ]] && continue  # three frames show the sway well enough
  name=${name/_f45.png/.png}  # the showcase frame needs no number
  convert "$still" -resize 160x120 -strip -colors 128 "PNG8:$out/$name"
done
# The neural face detector on the portrait turned, dimmed and covered: one
# picture per mask kind and eye band.
photo=data/sample/astronaut_320x240.png
ground='#6e645a'
neural() {  # name, ImageMagick steps for the input, --, the run's arguments
  local name=$1 steps=()
  shift
  while [[ $1 != -- ]]; do steps+=("$1"); shift; done
  shift
  convert "$photo" -background "$ground" "${steps[@]}" -gravity center -extent 320x240 "$work/$name-in.png"
  "$exe" run "$@" "$work/$name-in.png" "$work/$name.png" --face-detector neural --quiet
  convert "$work/$name.png" -resize 160x120 -strip -colors 128 "PNG8:$out/$name.png"
}
masks=data/masks
neural neural_hat -rotate -30 -- mask --picture "$masks/hat_200x190.png" --kind hat
neural neural_glasses -rotate 25 -- mask --picture "$masks/glasses_200x190.png" --kind glasses
neural neural_nose -rotate 40 -- mask --picture "$masks/nose_moustache_100x90.png" --kind nose
neural neural_eyes -rotate -45 -- mask --picture "$masks/eye_mask_100x90.png" --kind eyes
neural neural_wide -rotate 15 -modulate 40 -- mask --picture "$masks/glasses_200x190.png" --kind wide
# One eye covered, the picture turned.
neural neural_pixelate -fill '#20201c' -draw 'rectangle 96,92 120,112' -rotate -20 -- eyes:pixelate
echo "make-gallery: $(ls "$out" | wc -l) pictures, $(du -sh "$out" | cut -f1) in $out"

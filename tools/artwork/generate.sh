#!/usr/bin/env bash
# Regenerates the panel pictures and the panel's lettering in resources/, the application icon in
# resources/icons/ and the pictures in docs/, then checks that the committed files are exactly what
# the generator draws.
# Needs, besides the build packages: fonts-ipafont-gothic fonts-urw-base35 optipng.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ARTWORK_BUILD_DIR:-$root/build/artwork}

command -v optipng >/dev/null || { echo "generate.sh needs optipng (apt-get install optipng)" >&2; exit 1; }

cmake -S "$root/tools/artwork" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j 2
tool="$build/tarvell_artwork_artefacts/Release/tarvell_artwork"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
"$tool" render "$out"
"$tool" icons "$out/icons"

# Recompress only: -nx keeps each pixel format as drawn (the opaque RGBA pictures stay RGBA).
optipng -quiet -o2 -nx -i0 -strip all "$out"/*.png "$out"/icons/*.png
mkdir -p "$root/resources/icons" "$root/docs"
cp "$out"/knob_strip.png "$out"/background.png "$out"/beat_lit.png "$out"/power_lit.png \
    "$out"/panel_lettering.bin "$root/resources/"
cp "$out"/icons/* "$root/resources/icons/"
"$tool" check "$root/resources"

"$tool" sheet "$root/resources" "$root/docs"
optipng -quiet -o2 -strip all "$root/docs/contact_sheet.png" "$root/docs/panel.png"
ls -l "$root"/resources/*.png "$root"/resources/icons/* "$root"/docs/contact_sheet.png "$root"/docs/panel.png

#!/usr/bin/env bash
# Builds Tarvell in Release and installs it into the user's own folders: the VST3 into ~/.vst3,
# the LV2 into ~/.lv2, the Standalone and tarvell-render into ~/.local/bin (with a menu entry,
# icons and manual pages under ~/.local/share).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

# TARVELL_USER_INSTALL sends every install rule to the user's folders. Without it, `cmake --install`
# puts everything under the prefix (/usr/local by default) in Debian's layout; tools/package.sh
# makes a Debian package and a portable archive.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELL_USER_INSTALL=ON \
    -DTARVELL_BUILD_TESTS=OFF -DTARVELL_BUILD_BENCHMARKS=OFF
cmake --build build/release
cmake --install build/release
dest="${HOME}/.vst3"
echo "Installed: $dest/Tarvell.vst3"
echo "           ${HOME}/.lv2/Tarvell.lv2"
echo "           ${HOME}/.local/bin/Tarvell (Standalone) and ${HOME}/.local/bin/tarvell-render"

# Demo: a drum loop synthesised here, rendered through the bundle just installed, and a
# picture of the dry and processed waveforms one above the other.
demo="$(pwd)/build/demo"
tools="build/release/tools/render"
mkdir -p "$demo"
timeout 300 "$tools/tarvell-demo" drumloop "$demo/drumloop-dry.wav"
timeout 300 "$tools/tarvell-render" --plugin "$dest/Tarvell.vst3" --amount 1 --beat off --power on \
    "$demo/drumloop-dry.wav" "$demo/drumloop-tarvell.wav"
timeout 300 "$tools/tarvell-demo" picture "$demo/drumloop-dry.wav" "$demo/drumloop-tarvell.wav" \
    "$demo/drumloop.png" "AMOUNT 100 %, Beat Detect off"
echo "Demo: dry loop      $demo/drumloop-dry.wav"
echo "      processed     $demo/drumloop-tarvell.wav"
echo "      waveforms     $demo/drumloop.png"

#!/usr/bin/env bash
# Builds Tarvell in Release and installs the VST3 into ~/.vst3, the LV2 into ~/.lv2 and the
# Standalone into ~/.local/bin (with a menu entry).
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELL_BUILD_TESTS=OFF -DTARVELL_BUILD_BENCHMARKS=OFF
cmake --build build/release --target Tarvell_VST3 Tarvell_LV2 Tarvell_Standalone

# The default prefix means the user's own folders; `cmake --install build/release --prefix /usr`
# installs system-wide instead (/usr/lib/vst3, /usr/lib/lv2, /usr/bin).
cmake --install build/release --prefix /usr/local
dest="${HOME}/.vst3"
echo "Installed: $dest/Tarvell.vst3"
echo "           ${HOME}/.lv2/Tarvell.lv2"
echo "           ${HOME}/.local/bin/Tarvell (Standalone)"

# Demo: a drum loop synthesised here, rendered through the bundle just installed, and a
# picture of the dry and processed waveforms one above the other.
cmake --build build/release --target tarvell-render tarvell-demo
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

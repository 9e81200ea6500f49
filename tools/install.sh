#!/usr/bin/env bash
# Builds Tarvell in Release and installs the VST3 bundle into ~/.vst3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELL_BUILD_TESTS=OFF -DTARVELL_BUILD_BENCHMARKS=OFF
cmake --build build/release --target Tarvell_VST3

dest="${HOME}/.vst3"
mkdir -p "$dest"
rm -rf "$dest/Tarvell.vst3"
cp -r build/release/Tarvell_artefacts/Release/VST3/Tarvell.vst3 "$dest/"
echo "Installed: $dest/Tarvell.vst3"

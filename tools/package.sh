#!/usr/bin/env bash
# Builds Tarvell in Release and makes, from the install rules:
#   build/package/tarvell_1.0.0_amd64.deb               the Debian package (everything under /usr)
#   build/package/tarvell-1.0.0-linux-x86_64.tar.gz     the portable archive, with install.sh
#                                                       for the user's own folders
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh

cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVELL_USER_INSTALL=OFF \
    -DTARVELL_BUILD_TESTS=OFF -DTARVELL_BUILD_BENCHMARKS=OFF
cmake --build build/package
(cd build/package && cpack)
ls -l build/package/*.deb build/package/*.tar.gz

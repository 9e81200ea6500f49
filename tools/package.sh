#!/usr/bin/env bash
# Installs what building needs, then makes the packages in build/package/ (tools/package/build.sh):
#   tarvell_1.0.0_amd64.deb                the Debian package, by dpkg-buildpackage from debian/
#   tarvell-1.0.0-linux-x86_64.tar.gz      the portable archive, with install.sh for the user's
#                                          own folders
# and the source package, .buildinfo and .changes beside them.
#   tools/package.sh [CMAKE OPTION...]
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/deps.sh
bash tools/package/build.sh build/package "$@"

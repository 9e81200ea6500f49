#!/usr/bin/env bash
# Installs every Debian package that building and testing Tarvell needs.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config ccache patch
    juce-modules-source libcurl4-openssl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth fonts-dejavu-core fonts-liberation fonts-ipafont-gothic fonts-urw-base35 locales
    python3
    # The Standalone's audio: ALSA, and JACK's headers (the library is loaded at run time).
    libasound2-dev libjack-jackd2-dev
    # The Debian package: dpkg-buildpackage with debhelper (dh_shlibdeps asks file and
    # dpkg-shlibdeps about the binaries).
    file dpkg-dev debhelper
)

# Only the test command needs these: a real DAW (large), the LV2 host tools and validator
# (lv2_validate runs sordi's sord_validate), lilv for our own LV2 test host, three plain LV2 hosts
# (lv2file, ecasound, jalv with a JACK server and a settings daemon that publishes a desktop
# scale), X window tools and the X input extension the GUI tests click through, the
# package checkers (lintian, and devscripts for hardening-check), and what keeps the tests off
# the network (a namespace with loopback alone, a firewall rule).
if [[ "${1:-}" == "--tests" ]]; then
    packages+=(ardour lilv-utils lv2-dev sordi liblilv-dev lv2file ecasound jalv jackd2 xsettingsd x11-utils libxtst-dev lintian
        devscripts appstream desktop-file-utils man-db iproute2 nftables)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    sudo_cmd=()
    [[ $(id -u) -ne 0 ]] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -q
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Packages made from the install rules (tools/package.sh runs both):
#   cpack -G DEB   tarvell_<version>_amd64.deb: everything under /usr, dependencies from the binaries
#   cpack -G TGZ   tarvell-<version>-linux-<arch>.tar.gz: the same files under one folder, with
#                  install.sh for the user's own folders
if(TARVELL_USER_INSTALL)
    # Absolute destinations in the user's home cannot go into a package.
    return()
endif()

set(CPACK_PACKAGE_NAME tarvell)
set(CPACK_PACKAGE_VENDOR "KESTO-AUDIO")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${TARVELL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "transient-driven dynamic equaliser (VST3, LV2, standalone)")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_THREADS 0)
# Generator-specific settings, read by cpack for each generator.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/TarvellCPackGenerators.cmake")
set(CPACK_TARVELL_ARCHIVE_FILES "${PROJECT_SOURCE_DIR}/tools/package/archive")
set(CPACK_TARVELL_ARCHIVE_NAME "tarvell-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")

# Debian: dependencies computed by dpkg-shlibdeps from the binaries, plus the libraries the framework opens at run time (dpkg-shlibdeps cannot see
# those): the X11 client libraries for the editor windows, libcurl for the update check, JACK
# for the Standalone.
set(CPACK_DEBIAN_PACKAGE_NAME tarvell)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TARVELL_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6, libxcursor1, libxinerama1, libxrandr2, libxrender1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libcurl4")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack0")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The synopsis line is CPACK_PACKAGE_DESCRIPTION_SUMMARY; this is the long description under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tarvell shapes the attacks of a mix for mastering: on every transient it
lifts the presence band around 1.8 kHz and dips the 1.2 kHz band, in
proportion to how far the transient stands above its own envelope. One
AMOUNT knob, a Beat Detect switch and a power switch.
.
This package contains the VST3 plug-in (/usr/lib/vst3), the LV2 plug-in
(/usr/lib/lv2), the standalone program Tarvell, and tarvell-render, which
runs audio files through the plug-in from the command line.")

include(CPack)

# The packages, made by tools/package.sh from one build (tools/package/build.sh):
#   tarvell_<version>_<arch>.deb            Debian's tools from debian/: dpkg-buildpackage, debhelper
#                                           with CMake, Debian's build flags
#   tarvell-<version>-linux-<cpu>.tar.gz    the same files under one folder, with install.sh for
#                                           the user's own folders
set(TARVELL_ARCHIVE_NAME "tarvell-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}")

#!/usr/bin/env bash
# The libraries the shipped binaries name as NEEDED (readelf -d): only the C and C++ run-times
# (with the dynamic loader, which serves thread-local storage) and what the framework's graphics
# link (Debian's JUCE decodes PNG and JPEG with the system libraries, draws text with FreeType and
# inflates with zlib), plus ALSA for the Standalone.
# libcurl, X11 and JACK are opened at run time, so that a machine without them still loads the
# plug-in: without libcurl it just never finds an update.
#   needed_check.sh BINARY...
set -euo pipefail
allowed=(libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2 libz.so.1 libpng16.so.16
    libjpeg.so.62 libfreetype.so.6 libasound.so.2)

fail=0
for binary in "$@"; do
    mapfile -t needed < <(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
    echo "$binary: ${needed[*]}"
    ((${#needed[@]})) || { echo "FAIL: readelf lists no NEEDED entry"; fail=1; }
    for lib in "${needed[@]}"; do
        if [[ $lib == libcurl* ]]; then
            echo "FAIL: $lib is linked; it must be loaded when the update check asks"
            fail=1
        elif [[ " ${allowed[*]} " != *" $lib "* ]]; then
            echo "FAIL: $lib is linked; load it at run time or add it to the list above with the reason"
            fail=1
        fi
    done
done
((fail == 0)) && echo "ok: no libcurl, nothing beyond the run-times and the framework's graphics"
exit $fail

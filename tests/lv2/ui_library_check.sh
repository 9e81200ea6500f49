#!/usr/bin/env bash
# The LV2 window's library as a host and a packager see it: it exports its entry point alone (the
# framework inside stays its own, beside any other copy in the host's process), asks for no
# instance access in any form, has no plug-in entry point, and carries none of the framework's
# audio devices, plug-in wrappers, standalone window or the plug-in's processing (the editor needs
# none of them).
#   ui_library_check.sh LIBRARY
set -euo pipefail
# shellcheck source=tests/support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
library=$1

exports=$(nm -D --defined-only "$library" | awk '{print $3}' | sort | paste -sd ' ')
[[ $exports == "lv2ui_descriptor" ]] && ok "exports lv2ui_descriptor alone" || fail "exports: $exports"

grep -q "instance-access" "$library" && fail "names instance-access" || ok "no instance access"

symbols=$(nm -C "$library")
for code in "juce::AudioDeviceManager" "juce::StandalonePluginHolder" "JuceVST3Component" "juce::lv2_client" \
    "TarvellAudioProcessor::processBlock" "tarvell::CDSP"; do
    grep -qF "$code" <<< "$symbols" && fail "holds $code" || ok "no $code"
done
# A control: the editor is in it (the check would pass on an empty file otherwise).
grep -qF "TarvellAudioProcessorEditor::paint" <<< "$symbols" && ok "holds the editor" || fail "no editor in it"
finish

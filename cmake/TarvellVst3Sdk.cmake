# The VST3 SDK's interface headers inside the framework package. Our own VST3 hosts (the test
# host, the moduleinfo writer) build against them alone, so that the plug-in module is the only
# JUCE in their process.
set(TARVELL_VST3_SDK_DIR "${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK")
if(NOT EXISTS "${TARVELL_VST3_SDK_DIR}/pluginterfaces/base/funknown.h")
    message(FATAL_ERROR "VST3 interface headers not found under ${TARVELL_VST3_SDK_DIR}")
endif()

# The plug-in: identity, formats and the shared code that every format, test and
# benchmark links.

set(TARVELL_COMPANY_WEBSITE "https://kesto-audio.example" CACHE STRING "Maker's web site (factory record)")
set(TARVELL_COMPANY_EMAIL "support@kesto-audio.example" CACHE STRING "Maker's support e-mail (factory record)")

juce_add_plugin(Tarvell
    PRODUCT_NAME "Tarvell"
    COMPANY_NAME "KESTO-AUDIO"
    COMPANY_WEBSITE "${TARVELL_COMPANY_WEBSITE}"
    COMPANY_EMAIL "${TARVELL_COMPANY_EMAIL}"
    BUNDLE_ID "com.kesto-audio.tarvell"
    VERSION 1.0.0
    PLUGIN_MANUFACTURER_CODE Manu
    # 0x45736C67, the VST2 ID the VST3 class IDs are derived from.
    PLUGIN_CODE Eslg
    FORMATS VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Dynamics Mastering
    NEEDS_CURL TRUE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(Tarvell PRIVATE
    source/processor/PluginProcessor.cpp
    source/processor/state_block.cpp)

tarvell_warnings(
    source/processor/PluginProcessor.cpp
    source/processor/state_block.cpp)

target_include_directories(Tarvell PUBLIC source)

target_compile_definitions(Tarvell
    PUBLIC
        # VST2 replacement gives the class IDs hosts already know; never turn it off.
        JUCE_VST3_CAN_REPLACE_VST2=1
        JUCE_WEB_BROWSER=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0)

target_link_libraries(Tarvell
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags)

# Our FXB header stands in for the one the VST3 wrapper includes on this path.
target_include_directories(Tarvell_VST3 PRIVATE source/plugin/vst2_compat)

# The plug-in: identity, formats and the shared code that every format, test and
# benchmark links.

set(TARVELL_COMPANY_WEBSITE "https://kesto-audio.example" CACHE STRING "Maker's web site (factory record)")
set(TARVELL_COMPANY_EMAIL "support@kesto-audio.example" CACHE STRING "Maker's support e-mail (factory record)")
# The LV2 plug-in's permanent name: hosts store it in sessions, so it never changes.
set(TARVELL_LV2_URI "${TARVELL_COMPANY_WEBSITE}/plugins/tarvell")
# What hosts show as the plug-in's description.
set(TARVELL_DESCRIPTION "Transient-driven dynamic equaliser for mastering")

# Name and version come from the project; the code reads them as JucePlugin_Name and
# JucePlugin_VersionString.
juce_add_plugin(Tarvell
    PRODUCT_NAME "${PROJECT_NAME}"
    PLUGIN_NAME "${PROJECT_NAME}"
    COMPANY_NAME "KESTO-AUDIO"
    COMPANY_WEBSITE "${TARVELL_COMPANY_WEBSITE}"
    COMPANY_EMAIL "${TARVELL_COMPANY_EMAIL}"
    BUNDLE_ID "com.kesto-audio.tarvell"
    DESCRIPTION "${TARVELL_DESCRIPTION}"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Manu
    # 0x45736C67, the VST2 ID the VST3 class IDs are derived from.
    PLUGIN_CODE Eslg
    # The LV2 is a format of its own (source/plugin/lv2), without the framework.
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    VST3_CATEGORIES Fx Dynamics Mastering
    # libcurl is opened at run time, when the update check first asks (JUCE_LOAD_CURL_SYMBOLS_LAZILY).
    NEEDS_CURL FALSE
    NEEDS_WEB_BROWSER FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Hosts look up the entry points and nothing else: the module exports those alone (what the VST3
# SDK's Linux module loader asks for).
tarvell_export_only(Tarvell_VST3 GetPluginFactory ModuleEntry ModuleExit)

include(source/editor/artwork/artwork.cmake)

set(TARVELL_SOURCES
    source/processor/PluginProcessor.cpp
    source/processor/parameter_objects.cpp
    source/processor/state_block.cpp
    source/editor/PluginEditor.cpp
    source/editor/language.cpp
    source/editor/look_and_feel.cpp
    source/editor/scaled_panel.cpp
    ${TARVELL_PANEL_ART_SOURCES}
    source/services/about_and_update.cpp
    source/services/about_texts.cpp
    source/services/desktop_scale.cpp
    source/services/platform.cpp
    source/services/update_check.cpp)

target_sources(Tarvell PRIVATE ${TARVELL_SOURCES})
tarvell_warnings(${TARVELL_SOURCES})

target_include_directories(Tarvell PUBLIC source)

# The update server and the home page are fixed when the plug-in is built. An empty
# update address builds a plug-in that never checks.
set(TARVELL_UPDATE_BASE_URL "https://update.kesto-audio.example" CACHE STRING
    "Base address of the update server (https); empty: never check for updates")
set(TARVELL_HOMEPAGE_URL "https://kesto-audio.example/" CACHE STRING "The maker's home page (https)")
configure_file(source/services/build_settings.h.in
    ${CMAKE_CURRENT_BINARY_DIR}/generated/tarvell_build_settings.h @ONLY)
target_include_directories(Tarvell PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)

target_compile_definitions(Tarvell
    PUBLIC
        # VST2 replacement gives the class IDs hosts already know; never turn it off.
        JUCE_VST3_CAN_REPLACE_VST2=1
        JUCE_WEB_BROWSER=0
        # A machine without libcurl still loads the plug-in; it just never finds an update.
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_MODAL_LOOPS_PERMITTED=0
        # The Standalone talks to ALSA and, when a server runs, JACK (loaded at run time).
        JUCE_ALSA=1
        JUCE_JACK=1)

include(resources/resources.cmake)

target_link_libraries(Tarvell
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        # The Standalone's audio device and settings window.
        juce::juce_audio_utils
    PUBLIC
        # The engine: framework-free, built and checked on its own (source/processor/engine.cmake).
        tarvell_engine
        juce::juce_recommended_config_flags
        # The panel pictures, BinaryData::temp1 .. temp4; public so tests decode the same bytes.
        TarvellPictures)

# Every mend of the framework: its VST3 wrapper, LV2 client and Linux window code built from
# patched copies (no crash and no allocation under any host, the compatibility class), the headers
# its VST3 SDK lacks, and what the build adds to the bundles (moduleinfo.json, a valid LV2
# description).
include(source/plugin/patches/patches.cmake)

# The LV2: the plug-in without the framework, its window as a library of its own, its description.
include(source/plugin/lv2/lv2.cmake)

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

# The plug-in's own code: it gives the processor its editor.
set(TARVELL_PLUGIN_SOURCES source/plugin/editor_factory.cpp)
target_sources(Tarvell PRIVATE ${TARVELL_PLUGIN_SOURCES})
tarvell_warnings(${TARVELL_PLUGIN_SOURCES})

target_include_directories(Tarvell PUBLIC source)

target_compile_definitions(Tarvell
    PUBLIC
        # VST2 replacement gives the class IDs hosts already know; never turn it off.
        JUCE_VST3_CAN_REPLACE_VST2=1
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        # The Standalone talks to ALSA and, when a server runs, JACK (loaded at run time).
        JUCE_ALSA=1
        JUCE_JACK=1)

target_link_libraries(Tarvell
    PRIVATE
        juce::juce_audio_processors
        juce::juce_gui_extra
        # The Standalone's audio device and settings window.
        juce::juce_audio_utils
    PUBLIC
        # The folder libraries, whose objects this archive holds (cmake/TarvellFolderLibraries.cmake).
        tarvell_processor
        tarvell_parameters
        tarvell_editor
        tarvell_services
        # The engine: framework-free, built and checked on its own (source/processor/engine.cmake).
        tarvell_engine
        # The framework options every folder library reads the headers with.
        tarvell_framework_options
        # The panel pictures, BinaryData::temp1 .. temp4; public so tests decode the same bytes.
        TarvellPictures)

# The plug-in's own sources are built alone too: they see every folder they link.
tarvell_folder_library_check(Tarvell FOLDER plugin SOURCES ${TARVELL_PLUGIN_SOURCES}
    LINKS tarvell_processor tarvell_parameters tarvell_editor tarvell_services)

# Every mend of the framework: its VST3 wrapper, LV2 client and Linux window code built from
# patched copies (no crash and no allocation under any host, the compatibility class), the headers
# its VST3 SDK lacks, and what the build adds to the bundles (moduleinfo.json, a valid LV2
# description).
include(source/plugin/patches/patches.cmake)

# The LV2: the plug-in without the framework, its window as a library of its own, its description.
include(source/plugin/lv2/lv2.cmake)

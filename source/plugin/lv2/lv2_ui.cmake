# The LV2 window (ui:X11UI) as a library of its own, tarvell_ui.so: the editor's and the services'
# libraries, with the framework modules the editor needs (built from the same patched copies as the
# plug-in's: the X window code, the message-thread lock). It reaches the plug-in through its ports
# only, so it works in a process without a plug-in instance; the LV2 bundle's ui.ttl names it.
#
# TARVELL_LV2_UI_OUTPUT_DIR, set before this file is included, puts the library into the bundle.

if(NOT DEFINED TARVELL_LV2_UI_OUTPUT_DIR)
    set(TARVELL_LV2_UI_OUTPUT_DIR "${CMAKE_BINARY_DIR}/lv2-ui")
endif()

set(_tarvell_lv2_ui_dir "${CMAKE_CURRENT_LIST_DIR}")
set(TARVELL_LV2_UI_SOURCES
    ${_tarvell_lv2_ui_dir}/lv2_ui.cpp
    ${_tarvell_lv2_ui_dir}/lv2_ui_window.cpp
    ${_tarvell_lv2_ui_dir}/ui_parameters.cpp
    ${_tarvell_lv2_ui_dir}/host_toolkit.cpp)

add_library(Tarvell_LV2_UI MODULE ${TARVELL_LV2_UI_SOURCES})
tarvell_warnings(${TARVELL_LV2_UI_SOURCES})

set_target_properties(Tarvell_LV2_UI PROPERTIES
    PREFIX ""
    OUTPUT_NAME tarvell_ui
    LIBRARY_OUTPUT_DIRECTORY "${TARVELL_LV2_UI_OUTPUT_DIR}")

target_include_directories(Tarvell_LV2_UI PRIVATE source)
target_compile_definitions(Tarvell_LV2_UI PRIVATE TARVELL_LV2_URI="${TARVELL_LV2_URI}")

target_link_libraries(Tarvell_LV2_UI PRIVATE
    # The editor and the services as the plug-in has them, over the parameter objects alone: the
    # window has no processor of the product's.
    tarvell_editor
    tarvell_services
    tarvell_parameters
    # The framework, built here with the plug-in's options and identity.
    tarvell_framework_options
    tarvell_identity
    juce::juce_audio_processors # the editor's base class and the parameter objects
    # The framework's image decoders are Debian's libpng and libjpeg, which its modules do not link.
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    TarvellPictures)

# Only the entry point is exported: the framework inside stays its own. With clang's sanitizers
# the runtime is the loading program's, so undefined symbols are allowed there.
tarvell_export_only(Tarvell_LV2_UI lv2ui_descriptor)
if(NOT (TARVELL_SANITIZERS AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(Tarvell_LV2_UI PRIVATE "-Wl,--no-undefined")
endif()

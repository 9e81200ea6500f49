# The services: the platform's desktop, the display scale, the update check and the About texts.

# The update server and the home page are fixed when the plug-in is built. An empty
# update address builds a plug-in that never checks.
set(TARVELL_UPDATE_BASE_URL "https://update.kesto-audio.example" CACHE STRING
    "Base address of the update server (https); empty: never check for updates")
set(TARVELL_HOMEPAGE_URL "https://kesto-audio.example/" CACHE STRING "The maker's home page (https)")
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in
    ${PROJECT_BINARY_DIR}/generated/tarvell_build_settings.h @ONLY)

tarvell_folder_library(tarvell_services FOLDER services
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/about_and_update.cpp
        ${CMAKE_CURRENT_LIST_DIR}/about_texts.cpp
        ${CMAKE_CURRENT_LIST_DIR}/desktop_scale.cpp
        ${CMAKE_CURRENT_LIST_DIR}/platform.cpp
        ${CMAKE_CURRENT_LIST_DIR}/update_check.cpp
    # The one edge against the layout: the About and update operations of the editor
    # (about_and_update.cpp) live here, beside what they show. They include the editor's headers,
    # and through them the framework's processors module; the editor's symbols resolve where both
    # libraries are linked. Nothing else of services includes the editor.
    SEES editor
    FRAMEWORK juce_gui_basics juce_audio_processors
    LINKS tarvell_identity)
target_include_directories(tarvell_services PRIVATE ${PROJECT_BINARY_DIR}/generated)

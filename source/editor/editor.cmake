# The editor: the window, its look and feel, the panel drawn at any display scale. It works on any
# processor whose parameters are the parameter table's rows, so it links the parameter objects and
# not the processor.

include(${CMAKE_CURRENT_LIST_DIR}/artwork/artwork.cmake)

tarvell_folder_library(tarvell_editor FOLDER editor
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/PluginEditor.cpp
        ${CMAKE_CURRENT_LIST_DIR}/language.cpp
        ${CMAKE_CURRENT_LIST_DIR}/look_and_feel.cpp
        ${CMAKE_CURRENT_LIST_DIR}/scaled_panel.cpp
        ${TARVELL_PANEL_ART_SOURCES}
    FRAMEWORK juce_audio_processors juce_gui_basics
    # The pictures, BinaryData::temp1 .. temp4 (resources/resources.cmake).
    LINKS tarvell_parameters tarvell_services TarvellPictures
    INCLUDES ${TARVELL_PANEL_ART_INCLUDE_DIR})

# The panel's drawing: shared by the artwork generator, which draws the compiled 100 % pictures
# with it, and the plug-in, which draws the panel with it at every other display scale. Each
# target compiles these sources with its own JUCE build; includes are "artwork/...".
set(TARVELL_PANEL_ART_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/lettering.cpp
    ${CMAKE_CURRENT_LIST_DIR}/panel.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raster.cpp)
set(TARVELL_PANEL_ART_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/..)

# The editor's pictures, compiled in as byte arrays BinaryData::temp1 .. temp4 (header BinaryData.h).
# The files are named for what they show; each is copied under its array's name, since the
# binary-data tool names an array after its file. Beside them the panel's lettering as outlines,
# BinaryData::panel_lettering_bin, from which the editor draws the panel at other display scales.
# Regenerate them all with tools/artwork/generate.sh.
set(_tarvell_pictures
    knob_strip  # temp1: the AMOUNT knob, 65 frames of 264 x 264 stacked top to bottom
    background  # temp2: the whole panel, every control unlit
    beat_lit    # temp3: the Beat Detect switch lit, 51 x 73
    power_lit)  # temp4: the power switch lit, 51 x 76

set(_tarvell_picture_copies)
set(_slot 0)
foreach(picture IN LISTS _tarvell_pictures)
    math(EXPR _slot "${_slot} + 1")
    set(_copy "${CMAKE_CURRENT_BINARY_DIR}/pictures/temp${_slot}")
    # A changed picture reconfigures, which regenerates the arrays.
    configure_file("${CMAKE_CURRENT_LIST_DIR}/${picture}.png" "${_copy}" COPYONLY)
    list(APPEND _tarvell_picture_copies "${_copy}")
endforeach()

juce_add_binary_data(TarvellPictures
    HEADER_NAME BinaryData.h
    NAMESPACE BinaryData
    SOURCES ${_tarvell_picture_copies} ${CMAKE_CURRENT_LIST_DIR}/panel_lettering.bin)

# The arrays end up inside the VST3 shared object.
set_target_properties(TarvellPictures PROPERTIES POSITION_INDEPENDENT_CODE ON)

# The processor beside the engine (engine.cmake): the framework's parameter objects made from the
# parameter table, which the editor uses too, and the audio processor with its saved state. Neither
# includes anything of the editor: the plug-in (source/plugin) gives the processor its editor.

tarvell_folder_library(tarvell_parameters FOLDER processor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/parameter_objects.cpp
    FRAMEWORK juce_audio_processors
    LINKS tarvell_engine)

tarvell_folder_library(tarvell_processor FOLDER processor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/PluginProcessor.cpp ${CMAKE_CURRENT_LIST_DIR}/state_block.cpp
    FRAMEWORK juce_audio_processors
    LINKS tarvell_parameters tarvell_engine tarvell_identity tarvell_wrapper_hooks)

# The framework's VST3 wrapper (7.0.5) reads VST2-compatible state ("VstW", "CcnK", "VST3"
# presets) and its own private trailer trusting the lengths stored inside the data: a damaged
# project or preset makes it read far outside the block and crashes the host. Those reads
# happen before the plug-in sees any byte, so no plug-in code can prevent them. A small
# bounds-checking patch is applied to a build-tree copy of that one source at configure time,
# and the copy replaces the original in the VST3 target. The installed framework is never
# touched, and the patch refuses to apply to any other version of the file.

set(_tarvell_wrapper_patch "${PROJECT_SOURCE_DIR}/source/plugin/patches/juce_VST3_Wrapper-state-bounds.patch")
set(_tarvell_wrapper_original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
set(_tarvell_wrapper_dir "${PROJECT_BINARY_DIR}/patched-framework/juce_audio_plugin_client/VST3")
set(TARVELL_PATCHED_VST3_WRAPPER "${_tarvell_wrapper_dir}/juce_VST3_Wrapper.cpp")

find_program(TARVELL_PATCH_PROGRAM patch REQUIRED)
file(MAKE_DIRECTORY "${_tarvell_wrapper_dir}")

# Patch into a scratch file and copy only on change, so that re-configuring does not force the
# wrapper to recompile.
execute_process(
    COMMAND "${TARVELL_PATCH_PROGRAM}" --batch --forward --silent --reject-file=-
            --input=${_tarvell_wrapper_patch}
            --output=${TARVELL_PATCHED_VST3_WRAPPER}.new
            ${_tarvell_wrapper_original}
    WORKING_DIRECTORY "${_tarvell_wrapper_dir}"
    RESULT_VARIABLE _tarvell_patch_result
    OUTPUT_VARIABLE _tarvell_patch_output
    ERROR_VARIABLE _tarvell_patch_output)
if(NOT _tarvell_patch_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch does not apply to ${_tarvell_wrapper_original}; "
                        "it is made for JUCE 7.0.5.\n${_tarvell_patch_output}")
endif()
file(COPY_FILE "${TARVELL_PATCHED_VST3_WRAPPER}.new" "${TARVELL_PATCHED_VST3_WRAPPER}" ONLY_IF_DIFFERENT)
file(REMOVE "${TARVELL_PATCHED_VST3_WRAPPER}.new")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_tarvell_wrapper_patch}" "${_tarvell_wrapper_original}")

# The VST3 client target carries the original through its interface sources; swap it.
get_target_property(_tarvell_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND _tarvell_client_sources
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" _tarvell_index)
if(_tarvell_index EQUAL -1)
    message(FATAL_ERROR "juce_audio_plugin_client_VST3 no longer lists the VST3 wrapper source")
endif()
list(REMOVE_AT _tarvell_client_sources ${_tarvell_index})
list(APPEND _tarvell_client_sources "${TARVELL_PATCHED_VST3_WRAPPER}")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_tarvell_client_sources}")

# The copy's relative includes ("../utility/...") resolve against the original's folder.
set_source_files_properties("${TARVELL_PATCHED_VST3_WRAPPER}" PROPERTIES
    INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3")

# The framework's VST3 wrapper (7.0.5) has defects that no plug-in code can reach, since they
# lie between the host and the processor: it trusts lengths inside saved state, overruns its
# scratch buffer on blocks longer than announced, allocates and locks on the audio thread,
# crashes on null pointers and bad indexes from the host, and lacks the compatibility class.
# Small patches (source/plugin/patches, each change explained in the README) are applied at
# configure time to build-tree copies of the two framework files concerned, and the copies
# replace the originals in the VST3 target. The installed framework is never touched, and a
# patch that does not apply stops the configuration: they are made for JUCE 7.0.5 only.

set(_tarvell_patches "${PROJECT_SOURCE_DIR}/source/plugin/patches")
set(TARVELL_PATCHED_FRAMEWORK_DIR "${PROJECT_BINARY_DIR}/patched-framework")
find_program(TARVELL_PATCH_PROGRAM patch REQUIRED)

# Copies the framework file at `relative_path` (below the modules folder) to the same place
# below TARVELL_PATCHED_FRAMEWORK_DIR, applying the patch files that follow in their order.
function(tarvell_patch_framework_file relative_path)
    set(original "${JUCE_MODULES_DIR}/${relative_path}")
    set(copy "${TARVELL_PATCHED_FRAMEWORK_DIR}/${relative_path}")
    get_filename_component(folder "${copy}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")

    # Patch into a scratch file and copy only on change, so that re-configuring does not force
    # a recompile.
    set(scratch "${copy}.new")
    file(COPY_FILE "${original}" "${scratch}")
    foreach(patch_file IN LISTS ARGN)
        execute_process(
            COMMAND "${TARVELL_PATCH_PROGRAM}" --batch --forward --silent --fuzz=0 --reject-file=-
                    --no-backup-if-mismatch --input=${patch_file} ${scratch}
            WORKING_DIRECTORY "${folder}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE "${scratch}")
            message(FATAL_ERROR "The framework patch ${patch_file} does not apply to ${original}; "
                                "the patches are made for JUCE 7.0.5.\n${output}")
        endif()
    endforeach()
    file(COPY_FILE "${scratch}" "${copy}" ONLY_IF_DIFFERENT)
    file(REMOVE "${scratch}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${original}" ${ARGN})
endfunction()

# Included by the patched wrapper, by a relative path that leads to this copy.
tarvell_patch_framework_file(juce_audio_processors/format_types/juce_VST3Common.h
    "${_tarvell_patches}/juce_VST3Common-process-pieces.patch")
tarvell_patch_framework_file(juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
    "${_tarvell_patches}/juce_VST3_Wrapper-state-bounds.patch"
    "${_tarvell_patches}/juce_VST3_Wrapper-host-calls.patch"
    "${_tarvell_patches}/juce_VST3_Wrapper-compatibility-class.patch"
    "${_tarvell_patches}/juce_VST3_Wrapper-automation-frames.patch"
    "${_tarvell_patches}/juce_VST3_Wrapper-run-loop.patch"
    "${_tarvell_patches}/juce_VST3_Wrapper-call-sequences.patch")
set(TARVELL_PATCHED_VST3_WRAPPER "${TARVELL_PATCHED_FRAMEWORK_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
# Included by the patched wrapper as "../utility/juce_LinuxMessageThread.h", which finds this copy.
tarvell_patch_framework_file(juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
    "${_tarvell_patches}/juce_LinuxMessageThread-shutdown.patch")

# A framework module target carries its source file in its interface sources: put the copy
# in the original's place.
function(tarvell_use_framework_copy target original copy)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    list(FIND sources "${original}" index)
    if(index EQUAL -1)
        message(FATAL_ERROR "${target} no longer lists ${original}")
    endif()
    list(REMOVE_AT sources ${index})
    list(APPEND sources "${copy}")
    set_target_properties(${target} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()

tarvell_use_framework_copy(juce_audio_plugin_client_VST3
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
    "${TARVELL_PATCHED_VST3_WRAPPER}")

# The copy's other relative includes ("../utility/...") resolve against the original's folder;
# the processor's folder gives it the interface for automation frame by frame.
set_source_files_properties("${TARVELL_PATCHED_VST3_WRAPPER}" PROPERTIES
    INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3;${PROJECT_SOURCE_DIR}/source/processor")

# The framework's LV2 client: real-time safe run() for any block and any host, events on their
# frames, only urid:map required, the parameters as control ports, no preset without a name.
tarvell_patch_framework_file(juce_audio_plugin_client/LV2/juce_LV2_Client.cpp
    "${_tarvell_patches}/juce_LV2_Client-hosts.patch")
set(TARVELL_PATCHED_LV2_CLIENT "${TARVELL_PATCHED_FRAMEWORK_DIR}/juce_audio_plugin_client/LV2/juce_LV2_Client.cpp")
tarvell_use_framework_copy(juce_audio_plugin_client_LV2
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp"
    "${TARVELL_PATCHED_LV2_CLIENT}")

# The X window code of the GUI module on Linux: a copy of the module's source file sits beside the
# patched copy, so that its quoted include of that file finds the patched one first; every other
# include of the module resolves against the original folder.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    tarvell_patch_framework_file(juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
        "${_tarvell_patches}/juce_linux_XWindowSystem-x-errors.patch")
    tarvell_patch_framework_file(juce_gui_basics/juce_gui_basics.cpp)
    tarvell_use_framework_copy(juce_gui_basics "${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp"
        "${TARVELL_PATCHED_FRAMEWORK_DIR}/juce_gui_basics/juce_gui_basics.cpp")
    # For the copy, compiled in every target that uses the module, in whatever folder.
    target_include_directories(juce_gui_basics INTERFACE "${JUCE_MODULES_DIR}/juce_gui_basics")
endif()

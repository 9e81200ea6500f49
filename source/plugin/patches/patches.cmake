# Every mend of JUCE 7.0.5, listed in README.md beside this file.
#
# Faults that no plug-in code can reach, since they lie between the host and the processor (the
# VST3 wrapper, the message thread and the Linux X window code), are mended by small
# patches, each explained in its own header. At configure time the framework files
# concerned are copied into the build tree, the patches are applied to the copies in their order,
# and the copies replace the originals in the targets. The installed framework is never touched,
# and a patch that does not apply stops the configuration: they are made for JUCE 7.0.5 only.
#
# Then the headers the framework's VST3 SDK lacks, and the step after each link that adds to the
# VST3 bundle what the framework's build does not write (moduleinfo.json).

set(_tarvell_patches "${PROJECT_SOURCE_DIR}/source/plugin/patches")
set(TARVELL_PATCHED_FRAMEWORK_DIR "${PROJECT_BINARY_DIR}/patched-framework")
find_program(TARVELL_PATCH_PROGRAM patch REQUIRED)

# The framework files the patches change, each with the SHA-256 of JUCE 7.0.5's original, and the
# patches in the order they apply: both in the queue's series file, which tools/patch_queue.sh
# reads too. A file that differs stops the configuration before any patch is tried: `patch` would
# still apply a hunk that has moved, to code that may no longer mean what the patch expects.
# TARVELL_SKIP_FRAMEWORK_PATCHES leaves the patches it names out: only to show what each one
# mends (tools/patch_queue.sh prove), never for a build that ships.
set(TARVELL_SKIP_FRAMEWORK_PATCHES "" CACHE STRING "Framework patches to leave out (proofs only)")
set(_tarvell_framework_files "")
set(_tarvell_framework_patches "")
file(STRINGS "${_tarvell_patches}/series" _tarvell_series REGEX "^(file|patch) ")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_tarvell_patches}/series")
foreach(_tarvell_entry IN LISTS _tarvell_series)
    string(REPLACE " " ";" _tarvell_entry "${_tarvell_entry}")
    list(POP_FRONT _tarvell_entry _tarvell_kind _tarvell_name)
    if("linux" IN_LIST _tarvell_entry AND NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
        continue()
    endif()
    if(_tarvell_kind STREQUAL "file")
        list(GET _tarvell_entry 0 _tarvell_sha256)
        list(APPEND _tarvell_framework_files "${_tarvell_name}" "${_tarvell_sha256}")
    elseif(NOT _tarvell_name IN_LIST TARVELL_SKIP_FRAMEWORK_PATCHES)
        list(APPEND _tarvell_framework_patches "${_tarvell_name}")
    else()
        message(WARNING "Framework patch ${_tarvell_name} left out (TARVELL_SKIP_FRAMEWORK_PATCHES)")
    endif()
endforeach()

# Copies each framework file named after FILES (a path and its SHA-256, checked first) to the same
# place below TARVELL_PATCHED_FRAMEWORK_DIR, with the patch files named after PATCHES applied in
# their order. The patches name the files they change by their base names
# (a/juce_VST3_Wrapper.cpp), so they are applied in one scratch folder that holds every file under
# its base name.
function(tarvell_patch_framework)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "FILES;PATCHES")
    set(scratch "${PROJECT_BINARY_DIR}/patched-framework.new")
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}")

    set(files "")
    set(names "")
    set(originals "")
    while(arg_FILES)
        list(POP_FRONT arg_FILES relative_path expected_sha256)
        set(original "${JUCE_MODULES_DIR}/${relative_path}")
        if(NOT EXISTS "${original}")
            message(FATAL_ERROR "The framework has no ${original}; the patches are made for JUCE 7.0.5.")
        endif()
        file(SHA256 "${original}" sha256)
        if(NOT sha256 STREQUAL expected_sha256)
            message(FATAL_ERROR "${original} is not JUCE 7.0.5's, which the patches are made for: its "
                                "SHA-256 is ${sha256}, not ${expected_sha256}.")
        endif()
        get_filename_component(name "${relative_path}" NAME)
        if(name IN_LIST names)
            message(FATAL_ERROR "Two patched framework files are named ${name}; the patches could not tell them apart.")
        endif()
        list(APPEND files "${relative_path}")
        list(APPEND names "${name}")
        list(APPEND originals "${original}")
        file(COPY_FILE "${original}" "${scratch}/${name}")
    endwhile()

    foreach(patch_file IN LISTS arg_PATCHES)
        execute_process(
            COMMAND "${TARVELL_PATCH_PROGRAM}" --batch --forward --silent --fuzz=0 --reject-file=-
                    --no-backup-if-mismatch --strip=1 --input=${patch_file}
            WORKING_DIRECTORY "${scratch}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)
        if(NOT result EQUAL 0)
            file(REMOVE_RECURSE "${scratch}")
            message(FATAL_ERROR "The framework patch ${patch_file} does not apply to the framework in "
                                "${JUCE_MODULES_DIR}; the patches are made for JUCE 7.0.5.\n${output}")
        endif()
    endforeach()

    # A module's own source file, copied so that it includes the patched files beside it, names
    # them in a last comment line: its text then changes whenever that set does, which compiler
    # caches need to see (they compare the text of the file and of the includes it used before,
    # not which file an include now finds).
    foreach(relative_path name IN ZIP_LISTS files names)
        get_filename_component(module "${relative_path}" DIRECTORY)
        get_filename_component(stem "${name}" NAME_WE)
        if(module STREQUAL stem)
            set(beside "")
            foreach(other IN LISTS files)
                if(other MATCHES "^${module}/" AND NOT other STREQUAL relative_path)
                    list(APPEND beside "${other}")
                endif()
            endforeach()
            list(JOIN beside ", " beside)
            file(APPEND "${scratch}/${name}" "\r\n// Built with the patched copies of: ${beside}\r\n")
        endif()
    endforeach()

    # Copy only on change, so that re-configuring does not force a recompile.
    foreach(relative_path name IN ZIP_LISTS files names)
        set(copy "${TARVELL_PATCHED_FRAMEWORK_DIR}/${relative_path}")
        get_filename_component(folder "${copy}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${scratch}/${name}" "${copy}" ONLY_IF_DIFFERENT)
    endforeach()
    file(REMOVE_RECURSE "${scratch}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${originals} ${arg_PATCHES})
endfunction()

list(TRANSFORM _tarvell_framework_patches PREPEND "${_tarvell_patches}/")
tarvell_patch_framework(FILES ${_tarvell_framework_files} PATCHES ${_tarvell_framework_patches})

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

# The VST3 wrapper. "../utility/juce_LinuxMessageThread.h" finds the copy beside it.
set(TARVELL_PATCHED_VST3_WRAPPER "${TARVELL_PATCHED_FRAMEWORK_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
tarvell_use_framework_copy(juce_audio_plugin_client_VST3
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
    "${TARVELL_PATCHED_VST3_WRAPPER}")

# The patched-framework folder comes first, so that the copy's own include of
# <juce_audio_processors/format_types/juce_VST3Common.h> finds the patched copy (no patch has to
# change that line); its other relative includes ("../utility/...") resolve against the original's
# folder; hooks/ holds the one interface a processor implements for the wrapper.
set_source_files_properties("${TARVELL_PATCHED_VST3_WRAPPER}" PROPERTIES
    INCLUDE_DIRECTORIES "${TARVELL_PATCHED_FRAMEWORK_DIR};${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3;${_tarvell_patches}/hooks")

# The events module, for the message-thread lock: its module source file (juce_events.mm on Apple
# systems, which includes the .cpp beside it) is copied unchanged beside the patched
# messages/juce_MessageManager.cpp, so that its quoted include finds the patched file first;
# every other include of the module resolves against the original folder.
if(APPLE)
    set(_tarvell_events_source juce_events/juce_events.mm)
else()
    set(_tarvell_events_source juce_events/juce_events.cpp)
endif()
tarvell_use_framework_copy(juce_events "${JUCE_MODULES_DIR}/${_tarvell_events_source}"
    "${TARVELL_PATCHED_FRAMEWORK_DIR}/${_tarvell_events_source}")
target_include_directories(juce_events INTERFACE "${JUCE_MODULES_DIR}/juce_events")

# The X window code of the GUI module on Linux: the copy of the module's source file sits beside
# the patched copy, so that its quoted include of that file finds the patched one first; every
# other include of the module resolves against the original folder.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    tarvell_use_framework_copy(juce_gui_basics "${JUCE_MODULES_DIR}/juce_gui_basics/juce_gui_basics.cpp"
        "${TARVELL_PATCHED_FRAMEWORK_DIR}/juce_gui_basics/juce_gui_basics.cpp")
    # For the copy, compiled in every target that uses the module, in whatever folder.
    target_include_directories(juce_gui_basics INTERFACE "${JUCE_MODULES_DIR}/juce_gui_basics")
endif()

# Our FXB header stands in for the one the VST3 wrapper includes on this path, and our
# declaration of the compatibility interface for the one that later SDKs have.
target_include_directories(Tarvell_VST3 PRIVATE "${_tarvell_patches}/vst2_compat" "${_tarvell_patches}/vst3_compat")

#===============================================================================
# What the framework's build leaves out of the VST3 bundle.

# moduleinfo.json, written from the freshly linked module's own factory after every VST3 link
# (by tools/moduleinfo).
add_dependencies(Tarvell_VST3 tarvell-moduleinfo)
add_custom_command(TARGET Tarvell_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tarvell-moduleinfo> "$<TARGET_FILE_DIR:Tarvell_VST3>/../.."
    COMMENT "Writing moduleinfo.json into Tarvell.vst3"
    VERBATIM)

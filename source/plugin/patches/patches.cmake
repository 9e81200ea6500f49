# Every mend of JUCE 7.0.5, listed in README.md beside this file.
#
# Faults that no plug-in code can reach, since they lie between the host and the processor (the
# VST3 wrapper, the message thread and the Linux X window code), are mended by small
# patches, each explained under its heading in the README. At configure time the framework files
# concerned are copied into the build tree, the patches are applied to the copies in their order,
# and the copies replace the originals in the targets. The installed framework is never touched,
# and a patch that does not apply stops the configuration: they are made for JUCE 7.0.5 only.
#
# Then the headers the framework's VST3 SDK lacks, and the step after each link that adds to the
# VST3 bundle what the framework's build does not write (moduleinfo.json).

set(_tarvell_patches "${PROJECT_SOURCE_DIR}/source/plugin/patches")
set(TARVELL_PATCHED_FRAMEWORK_DIR "${PROJECT_BINARY_DIR}/patched-framework")
find_program(TARVELL_PATCH_PROGRAM patch REQUIRED)

# The framework files the patches change, by their path below the modules folder, each followed
# by the SHA-256 of JUCE 7.0.5's original (Debian's 7.0.5+ds-1, CRLF line endings). A file that
# differs stops the configuration before any patch is tried: `patch` would still apply a hunk that
# has moved, to code that may no longer mean what the patch expects.
set(_tarvell_framework_files
    juce_audio_processors/format_types/juce_VST3Common.h
        bd22209c331dda6a1bc7eab610a440a581bf24058db16fab9312563893bb80ac
    juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp
        394b2e7f715833b8400e08b500cc1ccaf41dc1e780ab72c00e100a2c18fb4fc9
    juce_audio_plugin_client/utility/juce_LinuxMessageThread.h
        d2f8ea0e9addee01da395adbdfc8a53a6489db3d456ee13735b1807a8c210874
    juce_events/messages/juce_MessageManager.cpp
        9feaf31d657baf453e393eeec1af056922af55bec8030f3be849f1273d0e3c02
    juce_events/juce_events.cpp
        c6724c30aa61abce771becf890a47656997d2367e96ffd75f8aa46a989f8bd10
    juce_events/juce_events.mm
        c771c5c525785b630a7775664cf5eb11fae3b85f817db755f2688630976d8727)

# The patches in the order they apply; one may change several of the files above.
set(_tarvell_framework_patches
    juce_VST3_Wrapper-state-bounds.patch
    juce_VST3_Wrapper-long-blocks.patch
    juce_VST3_Wrapper-audio-thread.patch
    juce_VST3_Wrapper-host-mistakes.patch
    juce_VST3_Wrapper-compatibility-class.patch
    juce_VST3_Wrapper-automation-frames.patch
    juce_VST3_Wrapper-run-loop.patch
    juce_VST3_Wrapper-call-sequences.patch
    juce_MessageManager-lock-race.patch
    juce_LinuxMessageThread-sleeps.patch)

# The X window code of the GUI module, with the module's source file that includes it (copied
# unchanged, see below).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND _tarvell_framework_files
        juce_gui_basics/native/x11/juce_linux_XWindowSystem.cpp
            7df227ec74c7c5fabb6cf4047c662d4ef9f873081001ae0a8960baad40024d3d
        juce_gui_basics/juce_gui_basics.cpp
            c75a116dd99316638ab3e24b352aea1bb5b1f0d409acc5f657b21338a1dcadd6
        juce_gui_basics/native/juce_linux_Windowing.cpp
            20c9f9c5ca1276c63fff0ee6013ae73bb77ce47b82f3282e8bd2c358d0c3fd5c)
    list(APPEND _tarvell_framework_patches juce_linux_XWindowSystem-x-errors.patch
        juce_linux_XWindowSystem-embedded-focus.patch juce_linux_Windowing-idle-vblank.patch)
endif()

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

# The VST3 wrapper. It includes the patched juce_VST3Common.h by a relative path that leads to
# that copy, and "../utility/juce_LinuxMessageThread.h", which finds the copy beside it.
set(TARVELL_PATCHED_VST3_WRAPPER "${TARVELL_PATCHED_FRAMEWORK_DIR}/juce_audio_plugin_client/VST3/juce_VST3_Wrapper.cpp")
tarvell_use_framework_copy(juce_audio_plugin_client_VST3
    "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp"
    "${TARVELL_PATCHED_VST3_WRAPPER}")

# The copy's other relative includes ("../utility/...") resolve against the original's folder;
# the processor's folder gives it the interface for automation frame by frame.
set_source_files_properties("${TARVELL_PATCHED_VST3_WRAPPER}" PROPERTIES
    INCLUDE_DIRECTORIES "${JUCE_MODULES_DIR}/juce_audio_plugin_client/VST3;${PROJECT_SOURCE_DIR}/source/processor")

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

# Each source folder is a library of its own, depending only on what it names:
#
#   tarvell_engine      processor/   the engine, framework-free (engine.cmake)
#   tarvell_parameters  processor/   the framework's parameter objects made from the table -> engine
#   tarvell_processor   processor/   the audio processor and its saved state -> parameters, engine
#   tarvell_services    services/    platform, desktop scale, update check, About texts
#   tarvell_editor      editor/      the window -> parameters, services, the pictures
#   Tarvell             plugin/      the plug-in (plugin.cmake) -> processor, editor, services
#
# The framework modules are compiled once in each binary that ships them (the plug-in's shared
# code, the LV2 window). A folder library gets only the headers and definitions of the modules it
# includes; its framework symbols are resolved where it is linked. The folder libraries are object
# libraries, so their objects go straight into each binary that links them, whatever the link
# order, and the plug-in's shared-code archive holds them as before.
#
# Every folder library is also built alone before it builds: its sources are compiled once more in
# a tree that holds only its own folder and the folders of the libraries it links, with its own
# include paths and definitions. An include of any other folder, by whatever path, stops the build.

set(TARVELL_SOURCE_ROOT "${PROJECT_SOURCE_DIR}/source")

# The product's name and version, as the plug-in's JucePlugin_Name and JucePlugin_VersionString.
add_library(tarvell_identity INTERFACE)
target_compile_definitions(tarvell_identity INTERFACE
    JucePlugin_Name="${PROJECT_NAME}"
    JucePlugin_VersionString="${PROJECT_VERSION}")

# How the framework is built wherever our code runs inside it: the plug-in and the LV2 window
# compile its modules with these, and every folder library reads its headers with them.
add_library(tarvell_framework_options INTERFACE)
target_compile_definitions(tarvell_framework_options INTERFACE
    JUCE_WEB_BROWSER=0
    # A machine without libcurl still loads the plug-in; it just never finds an update.
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=0)
target_link_libraries(tarvell_framework_options INTERFACE juce::juce_recommended_config_flags)

# The one interface through which the patched VST3 wrapper reaches the processor (automation on
# its frame). It lives with the framework's patches; the processor sees that folder and nothing
# else of plugin/.
add_library(tarvell_wrapper_hooks INTERFACE)
set_property(TARGET tarvell_wrapper_hooks PROPERTY TARVELL_SEES plugin/patches/hooks)

# The engine's folder, for the folders a library linking it may include.
set_property(TARGET tarvell_engine PROPERTY TARVELL_SEES processor)

# tarvell_folder_library(<name> FOLDER <folder below source/> SOURCES <file>...
#                        [FRAMEWORK <module>...] [LINKS <target>...] [INCLUDES <dir>...]
#                        [SEES <folder>...])
#   FRAMEWORK  framework modules whose headers it includes (their sources are not compiled here)
#   LINKS      the libraries it depends on; a folder library among them lets it see that folder
#   INCLUDES   further include folders below source/
#   SEES       a folder whose headers it includes without linking its library: an exception,
#              named where it is used
function(tarvell_folder_library name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;FRAMEWORK;LINKS;INCLUDES;SEES")
    if(arg_UNPARSED_ARGUMENTS OR NOT arg_FOLDER OR NOT arg_SOURCES)
        message(FATAL_ERROR "tarvell_folder_library(${name}): needs FOLDER and SOURCES, got ${ARGN}")
    endif()

    add_library(${name} OBJECT ${arg_SOURCES})
    tarvell_warnings(${arg_SOURCES})
    # Included as "processor/parameters.h" and so on.
    target_include_directories(${name} PUBLIC ${TARVELL_SOURCE_ROOT})
    target_include_directories(${name} PRIVATE ${arg_INCLUDES})
    foreach(module IN LISTS arg_FRAMEWORK)
        # Evaluated over the module's own dependencies too; its sources are left out.
        target_include_directories(${name} PUBLIC $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
        target_compile_definitions(${name} PUBLIC $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
    endforeach()
    if(arg_FRAMEWORK)
        target_link_libraries(${name} PUBLIC tarvell_framework_options)
    endif()
    target_link_libraries(${name} PUBLIC ${arg_LINKS})

    tarvell_folder_library_check(${name} FOLDER ${arg_FOLDER} SOURCES ${arg_SOURCES} LINKS ${arg_LINKS}
        INCLUDES ${arg_INCLUDES} SEES ${arg_SEES})
endfunction()

# tarvell_folder_library_check(<target> FOLDER <folder> SOURCES <file>... [LINKS <target>...]
#                              [INCLUDES <dir>...] [SEES <folder>...])
# Builds the target's SOURCES alone, as <target>_alone, before the target builds: in a tree that
# holds only FOLDER, the SEES folders and the folders of the LINKS libraries.
function(tarvell_folder_library_check name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "SOURCES;LINKS;INCLUDES;SEES")

    # The folders it may include: its own, those it names, and those of the libraries it links.
    set(sees ${arg_FOLDER} ${arg_SEES})
    foreach(link IN LISTS arg_LINKS)
        if(TARGET ${link})
            get_target_property(linked_sees ${link} TARVELL_SEES)
            if(linked_sees)
                list(APPEND sees ${linked_sees})
            endif()
        endif()
    endforeach()
    list(REMOVE_DUPLICATES sees)
    list(SORT sees)
    set_property(TARGET ${name} PROPERTY TARVELL_SEES ${sees})

    # The tree it is built alone in: links to the files of those folders and nothing else. Links
    # to single files, not folders: "../other/x.h" from a linked folder would find the real one.
    set(stage "${PROJECT_BINARY_DIR}/alone/${name}")
    file(REMOVE_RECURSE "${stage}")
    foreach(folder IN LISTS sees)
        file(GLOB_RECURSE files CONFIGURE_DEPENDS RELATIVE "${TARVELL_SOURCE_ROOT}"
             "${TARVELL_SOURCE_ROOT}/${folder}/*.h" "${TARVELL_SOURCE_ROOT}/${folder}/*.cpp")
        foreach(file IN LISTS files)
            get_filename_component(folder_of_file "${stage}/${file}" DIRECTORY)
            file(MAKE_DIRECTORY "${folder_of_file}")
            file(CREATE_LINK "${TARVELL_SOURCE_ROOT}/${file}" "${stage}/${file}" SYMBOLIC)
        endforeach()
    endforeach()

    set(staged_sources)
    foreach(source IN LISTS arg_SOURCES)
        get_filename_component(source "${source}" ABSOLUTE)
        file(RELATIVE_PATH relative "${TARVELL_SOURCE_ROOT}" "${source}")
        list(APPEND staged_sources "${stage}/${relative}")
    endforeach()
    set(staged_includes "${stage}")
    foreach(include IN LISTS arg_INCLUDES)
        get_filename_component(include "${include}" ABSOLUTE)
        file(RELATIVE_PATH relative "${TARVELL_SOURCE_ROOT}" "${include}")
        list(APPEND staged_includes "${stage}/${relative}")
    endforeach()

    # Its own include paths and definitions and those of what it links, with every folder below
    # source/ replaced by the staged tree.
    string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" root_pattern "${TARVELL_SOURCE_ROOT}")
    add_library(${name}_alone OBJECT ${staged_sources})
    tarvell_warnings(${staged_sources})
    target_include_directories(${name}_alone PRIVATE ${staged_includes}
        "$<FILTER:$<TARGET_PROPERTY:${name},INCLUDE_DIRECTORIES>,EXCLUDE,^${root_pattern}(/|$)>")
    target_compile_definitions(${name}_alone PRIVATE $<TARGET_PROPERTY:${name},COMPILE_DEFINITIONS>)
    target_compile_options(${name}_alone PRIVATE $<TARGET_PROPERTY:${name},COMPILE_OPTIONS>)
    # Generated headers (the pictures) first.
    foreach(link IN LISTS arg_LINKS)
        if(TARGET ${link})
            get_target_property(type ${link} TYPE)
            if(NOT type STREQUAL "INTERFACE_LIBRARY")
                add_dependencies(${name}_alone ${link})
            endif()
        endif()
    endforeach()
    # Built before the target's own objects. An object library has no archive step to wait for it,
    # so the wait goes through a target of its own.
    add_custom_target(${name}_built_alone)
    add_dependencies(${name}_built_alone ${name}_alone)
    add_dependencies(${name} ${name}_built_alone)
endfunction()

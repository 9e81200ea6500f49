# The Linux formats and what ships around them: the VST3's moduleinfo.json, the LV2 manifest,
# the Standalone, the install rules, the libraries the binaries link, a real DAW rendering
# through both plug-in formats, and the hosted VST3 under torture.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
find_package(X11 REQUIRED)

#===============================================================================
# Host torture through the framework's VST3 hosting (the hosting tools' own JUCE build).
add_executable(torture_tests
    ${CMAKE_CURRENT_LIST_DIR}/torture_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/gui_test_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/x11_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/realtime_guard.cpp)
tarvell_use_plugin_host(torture_tests)
add_dependencies(torture_tests Tarvell_VST3)
target_include_directories(torture_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(torture_tests PRIVATE TARVELL_VST3_BUNDLE="$<TARGET_FILE_DIR:Tarvell_VST3>/../..")
target_link_libraries(torture_tests PRIVATE GTest::gtest X11::X11 X11::Xtst ${CMAKE_DL_LIBS})
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/torture_test.cpp)
# Two checks of the framework's VST3 wrapper have entries of their own (blocks longer than
# announced stay inside its scratch buffers; process calls touch no heap); the first entry runs
# every other torture test. An entry in which a test skipped (no X display; the
# heap check in a sanitizer build, where nothing is counted) shows as skipped.
set(_tarvell_torture_own_entries HostTorture.BlocksLongerThanAnnounced:HostTorture.AudioCallbackDoesNotTouchTheHeap)
tarvell_add_display_test(torture_tests
    COMMAND $<TARGET_FILE:torture_tests> --gtest_filter=-${_tarvell_torture_own_entries}
    LABELS torture TIMEOUT 600 SKIP_RETURN_CODE ${TARVELL_SKIPPED_EXIT_CODE})
tarvell_add_display_test(torture_oversized_blocks
    COMMAND $<TARGET_FILE:torture_tests> --gtest_filter=HostTorture.BlocksLongerThanAnnounced
    LABELS torture TIMEOUT 600 SKIP_RETURN_CODE ${TARVELL_SKIPPED_EXIT_CODE})
tarvell_add_display_test(torture_no_heap_in_audio_callback
    COMMAND $<TARGET_FILE:torture_tests> --gtest_filter=HostTorture.AudioCallbackDoesNotTouchTheHeap
    LABELS torture TIMEOUT 600 SKIP_RETURN_CODE ${TARVELL_SKIPPED_EXIT_CODE})

#===============================================================================
# moduleinfo.json against the module's own factory, read through our dlopen host.
find_library(TARVELL_PLAIN_LIBRARY NAMES z REQUIRED) # any shared library that is no VST3 module
add_executable(formats_moduleinfo_tests
    ${CMAKE_CURRENT_LIST_DIR}/formats_moduleinfo_test.cpp
    ${PROJECT_SOURCE_DIR}/tools/moduleinfo/module_info.cpp)
tarvell_use_vst3_host(formats_moduleinfo_tests)
add_dependencies(formats_moduleinfo_tests tarvell-moduleinfo)
target_include_directories(formats_moduleinfo_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/tools/moduleinfo)
target_compile_definitions(formats_moduleinfo_tests PRIVATE
    TARVELL_MODULEINFO_EXE="$<TARGET_FILE:tarvell-moduleinfo>"
    TARVELL_PLAIN_LIBRARY="${TARVELL_PLAIN_LIBRARY}")
target_link_libraries(formats_moduleinfo_tests PRIVATE GTest::gtest GTest::gtest_main)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/formats_moduleinfo_test.cpp)
tarvell_discover_tests(formats_moduleinfo_tests formats)

#===============================================================================
# The LV2 as lilv reads it, the Standalone on a bare X server, the install rules.
add_test(NAME formats_lv2_bundle
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/formats/lv2_check.sh $<TARGET_FILE_DIR:Tarvell_LV2> ${TARVELL_LV2_URI})
tarvell_add_display_test(formats_standalone_starts
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/formats/standalone_check.sh $<TARGET_FILE:Tarvell_Standalone>
            ${CMAKE_CURRENT_BINARY_DIR}/formats-standalone
    LABELS formats TIMEOUT 120)
add_test(NAME formats_install
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/formats/install_check.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR}
            ${TARVELL_APP_ID} ${CMAKE_CURRENT_BINARY_DIR}/formats-install)
# The libraries the shipped binaries link: libcurl is not among them.
add_test(NAME formats_needed_libraries
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/formats/needed_check.sh $<TARGET_FILE:Tarvell_VST3>
            $<TARGET_FILE:Tarvell_LV2> $<TARGET_FILE:Tarvell_Standalone>)
set_tests_properties(formats_lv2_bundle formats_install formats_needed_libraries
    PROPERTIES LABELS formats TIMEOUT 120)
# Tests that install from this build tree take turns (cmake --install writes its manifest here).
set_tests_properties(formats_install PROPERTIES RESOURCE_LOCK tarvell_install)

#===============================================================================
# A real DAW: Ardour 7 headless renders through the installed VST3 and LV2 and must match
# tarvell-render. Skipped when Ardour is missing, unless TARVELL_REQUIRE_ARDOUR is set.
add_test(NAME formats_ardour_render
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/ardour/run.sh ${PROJECT_BINARY_DIR} $<TARGET_FILE:tarvell-render>
            ${CMAKE_CURRENT_BINARY_DIR}/formats-ardour)
set_tests_properties(formats_ardour_render PROPERTIES
    LABELS "formats;daw" TIMEOUT 900 SKIP_RETURN_CODE 77 RESOURCE_LOCK tarvell_install)

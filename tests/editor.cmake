# The editor rendered into images, no display needed: at 100 % and at other display scales.
tarvell_add_test(editor_tests ${CMAKE_CURRENT_SOURCE_DIR}/editor/editor_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/scaled_editor_test.cpp)

# The editor and its dialogs in real windows, under Xvfb.
find_package(X11 REQUIRED)
add_executable(editor_gui_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/dialogs_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/window_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/scale_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/gui_test_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/x11_support.cpp)
tarvell_use_shared_code(editor_gui_tests)
target_include_directories(editor_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(editor_gui_tests PRIVATE GTest::gtest X11::X11 X11::Xtst)
tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/editor/dialogs_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/window_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/scale_gui_test.cpp)
tarvell_add_display_test(editor_gui_tests COMMAND $<TARGET_FILE:editor_gui_tests> TIMEOUT 300
    SKIP_RETURN_CODE ${TARVELL_SKIPPED_EXIT_CODE})

# The built VST3 in a JUCE host's window at the scales a host or the desktop asks for, read back
# from the X server (a screen tall enough for the panel at 300 %).
include(${PROJECT_SOURCE_DIR}/source/editor/artwork/artwork.cmake)
add_executable(editor_scale_hosted_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/hosted_scale_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/gui_test_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/x11_support.cpp
    ${TARVELL_PANEL_ART_SOURCES})
tarvell_use_plugin_host(editor_scale_hosted_tests)
add_dependencies(editor_scale_hosted_tests Tarvell_VST3)
target_include_directories(editor_scale_hosted_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}
    ${TARVELL_PANEL_ART_INCLUDE_DIR})
target_compile_definitions(editor_scale_hosted_tests PRIVATE
    TARVELL_VST3_BUNDLE="$<TARGET_FILE_DIR:Tarvell_VST3>/../.."
    TARVELL_RESOURCES="${PROJECT_SOURCE_DIR}/resources"
    TARVELL_PANEL_LETTERING="${PROJECT_SOURCE_DIR}/resources/panel_lettering.bin")
target_link_libraries(editor_scale_hosted_tests PRIVATE GTest::gtest X11::X11 X11::Xtst)
tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/editor/hosted_scale_gui_test.cpp ${TARVELL_PANEL_ART_SOURCES})
tarvell_add_display_test(editor_scale_hosted_tests COMMAND $<TARGET_FILE:editor_scale_hosted_tests>
    SCREEN 1920x1800x24 TIMEOUT 300 SKIP_RETURN_CODE ${TARVELL_SKIPPED_EXIT_CODE})

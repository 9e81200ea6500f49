# The editor rendered into images, no display needed: at 100 % and at other display scales.
tarvell_add_test(editor_tests ${CMAKE_CURRENT_SOURCE_DIR}/editor/editor_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/scaled_editor_test.cpp)

# The editor and its dialogs in real windows, under Xvfb.
find_package(X11 REQUIRED)
find_program(XVFB_RUN xvfb-run REQUIRED)
add_executable(editor_gui_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/dialogs_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/window_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/gui_test_main.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/x11_support.cpp)
tarvell_use_shared_code(editor_gui_tests)
target_include_directories(editor_gui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(editor_gui_tests PRIVATE GTest::gtest X11::X11)
tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/editor/dialogs_gui_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/editor/window_gui_test.cpp)
add_test(NAME editor_gui_tests
    COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" $<TARGET_FILE:editor_gui_tests>)
set_tests_properties(editor_gui_tests PROPERTIES LABELS gui TIMEOUT 300)

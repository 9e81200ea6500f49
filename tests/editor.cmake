# The editor rendered into images, no display needed.
tarvell_add_test(editor_tests ${CMAKE_CURRENT_SOURCE_DIR}/editor/editor_test.cpp)

# The editor and its dialogs in real windows, under Xvfb.
find_package(X11 REQUIRED)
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
tarvell_add_display_test(editor_gui_tests COMMAND $<TARGET_FILE:editor_gui_tests> TIMEOUT 300)

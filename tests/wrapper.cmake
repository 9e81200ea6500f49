# The VST3 wrapper under any host, seen from outside through our dlopen host: host mistakes give
# errors and never crashes, and the audio thread touches no heap, lock or kernel for any block.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)

tarvell_add_host_test(tarvell_wrapper_host_mistakes_tests
    ${CMAKE_CURRENT_LIST_DIR}/wrapper_host_mistakes_test.cpp wrapper)

tarvell_add_host_test(tarvell_wrapper_realtime_tests ${CMAKE_CURRENT_LIST_DIR}/wrapper_realtime_test.cpp wrapper)
target_sources(tarvell_wrapper_realtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/realtime_guard.cpp)

tarvell_add_host_test(tarvell_wrapper_automation_tests ${CMAKE_CURRENT_LIST_DIR}/wrapper_automation_test.cpp wrapper)

# The editor under a host's own run loop and X window, with an audio thread processing meanwhile
# (under Xvfb, one program: the module is loaded and unloaded by each case).
find_package(X11 REQUIRED)
add_executable(tarvell_wrapper_editor_run_loop_tests ${CMAKE_CURRENT_LIST_DIR}/wrapper_editor_run_loop_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/host/editor_host.cpp)
tarvell_use_vst3_host(tarvell_wrapper_editor_run_loop_tests)
target_include_directories(tarvell_wrapper_editor_run_loop_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tarvell_wrapper_editor_run_loop_tests PRIVATE GTest::gtest GTest::gtest_main X11::X11)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/wrapper_editor_run_loop_test.cpp ${CMAKE_CURRENT_LIST_DIR}/host/editor_host.cpp)
tarvell_add_display_test(tarvell_wrapper_editor_run_loop_tests
    COMMAND $<TARGET_FILE:tarvell_wrapper_editor_run_loop_tests> LABELS wrapper TIMEOUT 600)

# The VST3 wrapper under any host, seen from outside through our dlopen host: host mistakes give
# errors and never crashes, and the audio thread touches no heap, lock or kernel for any block.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)

tarvell_add_host_test(tarvell_wrapper_host_mistakes_tests
    ${CMAKE_CURRENT_LIST_DIR}/wrapper_host_mistakes_test.cpp wrapper)

tarvell_add_host_test(tarvell_wrapper_realtime_tests ${CMAKE_CURRENT_LIST_DIR}/wrapper_realtime_test.cpp wrapper)
target_sources(tarvell_wrapper_realtime_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/support/realtime_guard.cpp)

tarvell_add_host_test(tarvell_wrapper_automation_tests ${CMAKE_CURRENT_LIST_DIR}/wrapper_automation_test.cpp wrapper)

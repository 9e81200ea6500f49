# Saved state: the block format, hostile blocks, and save/restore racing the audio thread.
tarvell_add_test(state_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/state_block_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/state_format_test.cpp)

# Its own program so that the ThreadSanitizer stage builds nothing else.
tarvell_add_test(state_concurrency_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/state_concurrency_test.cpp)

# The built bundle through a plain dlopen VST3 host: state envelopes as hosts hand them over.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
add_executable(state_envelope_tests ${CMAKE_CURRENT_LIST_DIR}/state_envelope_test.cpp)
tarvell_use_vst3_host(state_envelope_tests)
target_include_directories(state_envelope_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(state_envelope_tests PRIVATE GTest::gtest GTest::gtest_main)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/state_envelope_test.cpp)
gtest_discover_tests(state_envelope_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS state)

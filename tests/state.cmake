# Saved state: the block format, hostile blocks, and save/restore racing the audio thread.
tarvell_add_test(state_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/state_block_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/state_format_test.cpp)

# Its own program so that the ThreadSanitizer stage builds nothing else.
tarvell_add_test(state_concurrency_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/state_concurrency_test.cpp)

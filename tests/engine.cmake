# The edge engine alone: no framework, just the header.
add_executable(engine_tests ${CMAKE_CURRENT_SOURCE_DIR}/engine_test.cpp)
target_include_directories(engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/source ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(engine_tests PRIVATE GTest::gtest_main)
tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/engine_test.cpp)
tarvell_discover_tests(engine_tests unit)

# The processor through the framework, and the audio-thread rules.
tarvell_add_test(processor_tests
    ${CMAKE_CURRENT_SOURCE_DIR}/processor_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/processor_documented_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/realtime_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/support/realtime_guard.cpp)
target_link_libraries(processor_tests PRIVATE dl)

# The shipped engine and block paths against the reference copy of the per-frame engine,
# whole renders compared bit for bit.
tarvell_add_test(engine_identity_tests ${CMAKE_CURRENT_SOURCE_DIR}/engine_identity_test.cpp)

# Update check, About texts and the platform layer, without a display.
tarvell_add_test(services_tests ${CMAKE_CURRENT_SOURCE_DIR}/update_check_test.cpp)

# The built bundle loaded and unloaded by a plain host.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
add_executable(module_unload_tests ${CMAKE_CURRENT_SOURCE_DIR}/module_unload_test.cpp)
tarvell_use_vst3_host(module_unload_tests)
target_include_directories(module_unload_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(module_unload_tests PRIVATE GTest::gtest GTest::gtest_main)
tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/module_unload_test.cpp)
gtest_discover_tests(module_unload_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

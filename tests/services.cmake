# Update check, About texts and the platform layer, without a display.
tarvell_add_test(services_tests ${CMAKE_CURRENT_SOURCE_DIR}/update_check_test.cpp)

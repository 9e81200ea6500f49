# Update check, About texts and the platform layer (the desktop's scale among it), without a display.
tarvell_add_test(services_tests ${CMAKE_CURRENT_SOURCE_DIR}/update_check_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/desktop_scale_test.cpp)

# The built bundle loaded and unloaded by a plain host.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
tarvell_add_host_test(module_unload_tests ${CMAKE_CURRENT_SOURCE_DIR}/module_unload_test.cpp unit)

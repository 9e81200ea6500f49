# Update check, About texts and the platform layer (the desktop's scale among it), without a display.
tarvell_add_test(services_tests ${CMAKE_CURRENT_SOURCE_DIR}/update_check_test.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/desktop_scale_test.cpp)

# The same check on a machine without libcurl, played by a preloaded library that refuses to open it
# (not with the sanitizers, whose run-time must be the first library loaded).
if(NOT TARVELL_SANITIZERS)
    add_library(hide_libcurl SHARED ${CMAKE_CURRENT_SOURCE_DIR}/support/hide_libcurl.cpp)
    target_link_libraries(hide_libcurl PRIVATE ${CMAKE_DL_LIBS})
    tarvell_warnings(${CMAKE_CURRENT_SOURCE_DIR}/support/hide_libcurl.cpp)
    tarvell_add_test(update_without_curl_tests ${CMAKE_CURRENT_SOURCE_DIR}/update_without_curl_test.cpp
        ENVIRONMENT LD_PRELOAD=$<TARGET_FILE:hide_libcurl>)
    add_dependencies(update_without_curl_tests hide_libcurl)
endif()

# The built bundle loaded and unloaded by a plain host.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
tarvell_add_host_test(module_unload_tests ${CMAKE_CURRENT_SOURCE_DIR}/module_unload_test.cpp unit)

# Identity and host contract, checked from the outside on the built bundle.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)

# Through our own dlopen host: no framework in this program, only the bundle's.
tarvell_add_host_test(tarvell_identity_factory_tests ${CMAKE_CURRENT_LIST_DIR}/identity_factory_test.cpp identity)
target_compile_definitions(tarvell_identity_factory_tests PRIVATE
    TARVELL_EXPECTED_WEBSITE="${TARVELL_COMPANY_WEBSITE}"
    TARVELL_EXPECTED_EMAIL="${TARVELL_COMPANY_EMAIL}")

# Through the framework's VST3 hosting, in the hosting tools' own JUCE build: state saved by
# one hosted instance restores in another, and the host bypass.
add_executable(tarvell_identity_hosting_tests
    ${CMAKE_CURRENT_LIST_DIR}/identity_hosting_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/support/test_main.cpp)
tarvell_use_plugin_host(tarvell_identity_hosting_tests)
add_dependencies(tarvell_identity_hosting_tests Tarvell_VST3)
target_compile_definitions(tarvell_identity_hosting_tests PRIVATE
    TARVELL_VST3_BUNDLE="$<TARGET_FILE_DIR:Tarvell_VST3>/../..")
target_include_directories(tarvell_identity_hosting_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tarvell_identity_hosting_tests PRIVATE GTest::gtest)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/identity_hosting_test.cpp)
tarvell_discover_tests(tarvell_identity_hosting_tests identity)

# tarvell-render as a separate process against the processor from the shared code.
tarvell_add_test(tarvell_identity_render_tests ${CMAKE_CURRENT_LIST_DIR}/identity_render_test.cpp)
add_dependencies(tarvell_identity_render_tests Tarvell_VST3 Tarvell_LV2 tarvell-render)
target_compile_definitions(tarvell_identity_render_tests PRIVATE
    TARVELL_RENDER_EXE="$<TARGET_FILE:tarvell-render>"
    TARVELL_VST3_BUNDLE="$<TARGET_FILE_DIR:Tarvell_VST3>/../.."
    TARVELL_LV2_BUNDLE="$<TARGET_FILE_DIR:Tarvell_LV2>"
    TARVELL_LV2_URI="${TARVELL_LV2_URI}")

# The Debian package and the portable archive, made by cpack from the install rules, then
# installed and loaded where a user's hosts find them.

# Loads an installed VST3 (through the dlopen host) or LV2 module the way a host does.
include(${CMAKE_CURRENT_LIST_DIR}/host/vst3_host.cmake)
add_executable(plugin_probe ${CMAKE_CURRENT_LIST_DIR}/host/plugin_probe.cpp)
target_link_libraries(plugin_probe PRIVATE tarvell_vst3_host ${CMAKE_DL_LIBS})
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/host/plugin_probe.cpp)

set(_tarvell_packages ${CMAKE_CURRENT_BINARY_DIR}/packages)
add_test(NAME package_build
    COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR
            ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake -B ${_tarvell_packages})
set_tests_properties(package_build PROPERTIES FIXTURES_SETUP tarvell_packages)

add_test(NAME package_deb
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/deb_check.sh ${_tarvell_packages} ${PROJECT_VERSION}
            ${TARVELL_APP_ID} $<TARGET_FILE:plugin_probe> ${TARVELL_LV2_URI} ${CMAKE_CURRENT_BINARY_DIR}/package-deb)
add_test(NAME package_archive
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package/archive_check.sh
            ${_tarvell_packages}/${CPACK_TARVELL_ARCHIVE_NAME}.tar.gz ${TARVELL_APP_ID}
            $<TARGET_FILE:plugin_probe> ${TARVELL_LV2_URI} ${CMAKE_CURRENT_BINARY_DIR}/package-archive)
set_tests_properties(package_deb package_archive PROPERTIES FIXTURES_REQUIRED tarvell_packages)
set_tests_properties(package_build package_deb package_archive PROPERTIES
    LABELS package TIMEOUT 600 SKIP_RETURN_CODE 77 RESOURCE_LOCK tarvell_install)
# The package check installs into the machine's own folders, where every other test's hosts look
# too (lilv finds an LV2 in /usr/lib/lv2 first): it runs alone.
set_tests_properties(package_deb PROPERTIES RUN_SERIAL TRUE)

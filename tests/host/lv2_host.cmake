# The lilv LV2 host used by tests that drive the built LV2 as LV2 hosts do: lilv reads the
# bundle's description, the plug-in is reached only through the LV2 calls. No framework code.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVELL_LILV REQUIRED IMPORTED_TARGET lilv-0)

add_library(tarvell_lv2_host STATIC ${CMAKE_CURRENT_LIST_DIR}/lv2_host.cpp)
target_include_directories(tarvell_lv2_host PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tarvell_lv2_host PUBLIC PkgConfig::TARVELL_LILV)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/lv2_host.cpp)

# The LV2, written as a format of its own: the DSP library over the engine (no framework, no X11,
# nothing linked beyond the C and C++ runtime libraries), the window library (lv2_ui.cmake), and
# the bundle's description written from the port layout and the parameter table after each build.
#
#   <build>/lv2/Tarvell.lv2/  libTarvell.so  tarvell_ui.so  manifest.ttl  dsp.ttl  ui.ttl

set(TARVELL_LV2_BUNDLE_DIR "${PROJECT_BINARY_DIR}/lv2/Tarvell.lv2")

add_library(Tarvell_LV2 MODULE
    ${CMAKE_CURRENT_LIST_DIR}/lv2_plugin.cpp
    ${CMAKE_CURRENT_LIST_DIR}/framework_base64.cpp)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/lv2_plugin.cpp ${CMAKE_CURRENT_LIST_DIR}/framework_base64.cpp)
target_link_libraries(Tarvell_LV2 PRIVATE tarvell_engine)
target_include_directories(Tarvell_LV2 PRIVATE ${PROJECT_SOURCE_DIR}/source)
target_compile_definitions(Tarvell_LV2 PRIVATE TARVELL_LV2_URI="${TARVELL_LV2_URI}")
set_target_properties(Tarvell_LV2 PROPERTIES
    OUTPUT_NAME Tarvell
    PREFIX lib
    LIBRARY_OUTPUT_DIRECTORY "${TARVELL_LV2_BUNDLE_DIR}"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
# Only lv2_descriptor is seen from outside.
tarvell_export_only(Tarvell_LV2 lv2_descriptor)
if(NOT APPLE)
    target_link_options(Tarvell_LV2 PRIVATE -Wl,--no-undefined)
endif()

# The window: a separate binary that reaches the plug-in only through its ports.
set(TARVELL_LV2_UI_OUTPUT_DIR "${TARVELL_LV2_BUNDLE_DIR}")
set(_tarvell_lv2_ui_binary "-")
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND EXISTS ${CMAKE_CURRENT_LIST_DIR}/lv2_ui.cmake)
    include(${CMAKE_CURRENT_LIST_DIR}/lv2_ui.cmake)
    set(_tarvell_lv2_ui_binary "$<TARGET_FILE_NAME:Tarvell_LV2_UI>")
    add_dependencies(Tarvell_LV2 Tarvell_LV2_UI)
endif()

# The description, written from the tables the plug-in is built from.
add_executable(tarvell-describe-lv2 ${CMAKE_CURRENT_LIST_DIR}/describe_bundle.cpp)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/describe_bundle.cpp)
target_include_directories(tarvell-describe-lv2 PRIVATE ${PROJECT_SOURCE_DIR}/source)
add_custom_command(TARGET Tarvell_LV2 POST_BUILD
    COMMAND tarvell-describe-lv2 "${TARVELL_LV2_BUNDLE_DIR}" "$<TARGET_FILE_NAME:Tarvell_LV2>"
            "${_tarvell_lv2_ui_binary}" "${TARVELL_LV2_URI}" "${PROJECT_VERSION}" "${PROJECT_NAME}"
            "${TARVELL_DESCRIPTION}" "KESTO-AUDIO" "${TARVELL_COMPANY_WEBSITE}" "${TARVELL_COMPANY_EMAIL}"
    COMMENT "Writing the LV2 description into Tarvell.lv2"
    VERBATIM)
add_dependencies(Tarvell_LV2 tarvell-describe-lv2)

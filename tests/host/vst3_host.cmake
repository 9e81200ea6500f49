# The dlopen VST3 host used by tests that look at the built bundle from the outside.
# Built only against the VST3 interface headers that ship inside the framework package;
# no framework code, so the plug-in module is the only JUCE in the process.
include_guard(GLOBAL)

add_library(tarvell_vst3_host STATIC
    ${CMAKE_CURRENT_LIST_DIR}/vst3_host.cpp
    ${CMAKE_CURRENT_LIST_DIR}/vst3_iids.cpp
    ${TARVELL_VST3_SDK_DIR}/pluginterfaces/base/funknown.cpp)
target_include_directories(tarvell_vst3_host PUBLIC ${CMAKE_CURRENT_LIST_DIR}
    ${PROJECT_SOURCE_DIR}/source/plugin/patches/vst3_compat)
# The module loader the moduleinfo writer uses too, with the SDK's interface headers.
target_link_libraries(tarvell_vst3_host PUBLIC tarvell_vst3_module)
tarvell_warnings(${CMAKE_CURRENT_LIST_DIR}/vst3_host.cpp ${CMAKE_CURRENT_LIST_DIR}/vst3_iids.cpp)

# Links `target` to the host and to the freshly built bundle: the bundle is built first and
# its paths reach the code as TARVELL_VST3_BUNDLE (the .vst3 folder) and TARVELL_VST3_MODULE
# (the shared object inside it).
function(tarvell_use_vst3_host target)
    target_link_libraries(${target} PRIVATE tarvell_vst3_host)
    add_dependencies(${target} Tarvell_VST3)
    target_compile_definitions(${target} PRIVATE
        TARVELL_VST3_MODULE="$<TARGET_FILE:Tarvell_VST3>"
        TARVELL_VST3_BUNDLE="$<TARGET_FILE_DIR:Tarvell_VST3>/../..")
endfunction()


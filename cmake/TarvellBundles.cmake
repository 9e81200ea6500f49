# What the build leaves in the bundles beyond the compiled modules: the VST3 bundle's
# moduleinfo.json and an LV2 description that LV2 tools accept.

#===============================================================================
# moduleinfo.json, written from the freshly linked module's own factory after every VST3 link
# (by tools/moduleinfo).
add_dependencies(Tarvell_VST3 tarvell-moduleinfo)
add_custom_command(TARGET Tarvell_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tarvell-moduleinfo> "$<TARGET_FILE_DIR:Tarvell_VST3>/../.."
    COMMENT "Writing moduleinfo.json into Tarvell.vst3"
    VERBATIM)

# The LV2 description the framework generates after each LV2 link, mended until the LV2 validator
# accepts it (runs after the framework's own generator step).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_custom_command(TARGET Tarvell_LV2 POST_BUILD
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/lv2/mend_ttl.py $<TARGET_FILE_DIR:Tarvell_LV2>
    COMMENT "Mending the LV2 description in Tarvell.lv2"
    VERBATIM)

# What the build leaves for hosts and users beyond the compiled formats: the VST3 bundle's
# moduleinfo.json, and the install rules for the VST3, the LV2 and the Standalone.

#===============================================================================
# moduleinfo.json, written from the freshly linked module's own factory after every VST3 link.
add_subdirectory(${PROJECT_SOURCE_DIR}/tools/moduleinfo ${PROJECT_BINARY_DIR}/tools/moduleinfo)
add_dependencies(Tarvell_VST3 tarvell-moduleinfo)
add_custom_command(TARGET Tarvell_VST3 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:tarvell-moduleinfo> "$<TARGET_FILE_DIR:Tarvell_VST3>/../.."
    COMMENT "Writing moduleinfo.json into Tarvell.vst3"
    VERBATIM)

# The LV2 description the framework generates after each LV2 link, with the maker's address made
# a proper mailto: IRI (runs after the framework's own generator step).
add_custom_command(TARGET Tarvell_LV2 POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DTTL=$<TARGET_FILE_DIR:Tarvell_LV2>/dsp.ttl
            -P ${PROJECT_SOURCE_DIR}/cmake/TarvellLv2Mailto.cmake
    VERBATIM)

#===============================================================================
# Install. With the default prefix (/usr/local) `cmake --install` puts the plug-ins where a
# user's hosts look first: ~/.vst3 and ~/.lv2, the Standalone in ~/.local/bin. With another prefix
# (`--prefix /usr`, a configured CMAKE_INSTALL_PREFIX) or DESTDIR for packaging they go where
# Debian's packages put theirs: <prefix>/lib/vst3, <prefix>/lib/lv2 and <prefix>/bin.
# TARVELL_INSTALL_SCOPE forces one or the other (system with /usr/local, for instance).
set(TARVELL_INSTALL_SCOPE "" CACHE STRING "Install scope: user, system, or empty to decide by the prefix")
set_property(CACHE TARVELL_INSTALL_SCOPE PROPERTY STRINGS "" user system)
set(_tarvell_default_prefix "/usr/local")

install(CODE "
    set(_scope \"${TARVELL_INSTALL_SCOPE}\")
    if(_scope STREQUAL \"\")
        if(\"\$ENV{DESTDIR}\" STREQUAL \"\" AND \"\${CMAKE_INSTALL_PREFIX}\" STREQUAL \"${_tarvell_default_prefix}\")
            set(_scope user)
        else()
            set(_scope system)
        endif()
    endif()

    if(_scope STREQUAL \"user\")
        if(\"\$ENV{HOME}\" STREQUAL \"\")
            message(FATAL_ERROR \"HOME is not set: give a prefix to install system-wide\")
        endif()
        set(_vst3_dir \"\$ENV{HOME}/.vst3\")
        set(_lv2_dir \"\$ENV{HOME}/.lv2\")
        set(_bin_dir \"\$ENV{HOME}/.local/bin\")
        set(_apps_dir \"\$ENV{HOME}/.local/share/applications\")
    elseif(_scope STREQUAL \"system\")
        set(_vst3_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
        set(_lv2_dir \"\${CMAKE_INSTALL_PREFIX}/lib/lv2\")
        set(_bin_dir \"\${CMAKE_INSTALL_PREFIX}/bin\")
        set(_apps_dir \"\${CMAKE_INSTALL_PREFIX}/share/applications\")
    else()
        message(FATAL_ERROR \"TARVELL_INSTALL_SCOPE must be user, system or empty, not \${_scope}\")
    endif()

    get_filename_component(_vst3_bundle \"$<TARGET_FILE_DIR:Tarvell_VST3>/../..\" ABSOLUTE)

    # A bundle is replaced whole: files of an older build must not linger inside it.
    file(REMOVE_RECURSE \"\$ENV{DESTDIR}\${_vst3_dir}/Tarvell.vst3\" \"\$ENV{DESTDIR}\${_lv2_dir}/Tarvell.lv2\")
    file(INSTALL DESTINATION \"\${_vst3_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS
        FILES \"\${_vst3_bundle}\")
    file(INSTALL DESTINATION \"\${_lv2_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS
        FILES \"$<TARGET_FILE_DIR:Tarvell_LV2>\")
    file(INSTALL DESTINATION \"\${_bin_dir}\" TYPE PROGRAM FILES \"$<TARGET_FILE:Tarvell_Standalone>\")

    # Written in place (its Exec line names the folder chosen above) and listed like the rest.
    set(_desktop \"\${_apps_dir}/tarvell.desktop\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${_desktop}\")
    file(WRITE \"\$ENV{DESTDIR}\${_desktop}\"
        \"[Desktop Entry]\\nType=Application\\nName=Tarvell\\n\"
        \"Comment=Transient-driven dynamic equaliser (standalone)\\n\"
        \"Exec=\${_bin_dir}/Tarvell\\nTerminal=false\\nCategories=AudioVideo;Audio;\\n\")
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\$ENV{DESTDIR}\${_desktop}\")
    message(STATUS \"Tarvell installed (\${_scope}): VST3 in \${_vst3_dir}, LV2 in \${_lv2_dir}, Standalone in \${_bin_dir}\")
")

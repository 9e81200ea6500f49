# Install rules. Under the prefix, in the layout Debian's packages use:
#   <prefix>/lib/vst3/Tarvell.vst3, <prefix>/lib/lv2/Tarvell.lv2, <prefix>/bin/Tarvell and
#   <prefix>/bin/tarvell-render, the desktop entry, icons, AppStream metadata, manual pages and
#   documentation under <prefix>/share.
# With TARVELL_USER_INSTALL the same files go into the user's own folders instead, whatever the
# prefix: ~/.vst3, ~/.lv2, ~/.local/bin and ~/.local/share. DESTDIR is honoured either way.
#
# The plug-in folders are not GNUInstallDirs' libdir: hosts look in lib/lv2 and lib/vst3 under a
# prefix, never in a multiarch folder.

option(TARVELL_USER_INSTALL
    "Install into the user's own folders (~/.vst3, ~/.lv2, ~/.local) instead of under the prefix" OFF)

# Debian keeps a package's documents under its package name.
set(CMAKE_INSTALL_DOCDIR "share/doc/tarvell" CACHE PATH "Documentation (DOCDIR)")
include(GNUInstallDirs)

# The desktop's name for the Standalone: desktop entry, icon and AppStream component.
set(TARVELL_APP_ID "com.kesto_audio.tarvell")

# The change log is Debian's (debian/changelog), for every install: its newest entry names this
# release and its date, which the AppStream metadata and the manual pages carry too.
file(STRINGS debian/changelog _tarvell_changelog)
list(GET _tarvell_changelog 0 _tarvell_newest)
if(NOT _tarvell_newest MATCHES "^tarvell \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "debian/changelog's newest entry is not for version ${PROJECT_VERSION}: ${_tarvell_newest}")
endif()
list(FILTER _tarvell_changelog INCLUDE REGEX "^ -- ")
list(GET _tarvell_changelog 0 _tarvell_trailer)
if(NOT _tarvell_trailer MATCHES ", ([0-9][0-9]) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "no date in debian/changelog's line: ${_tarvell_trailer}")
endif()
set(_tarvell_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _tarvell_months "${CMAKE_MATCH_2}" _tarvell_month)
math(EXPR _tarvell_month "${_tarvell_month} + 1" OUTPUT_FORMAT DECIMAL)
string(LENGTH "${_tarvell_month}" _tarvell_digits)
if(_tarvell_digits EQUAL 1)
    string(PREPEND _tarvell_month 0)
endif()
set(TARVELL_RELEASE_DATE "${CMAKE_MATCH_3}-${_tarvell_month}-${CMAKE_MATCH_1}")

if(TARVELL_USER_INSTALL)
    if("$ENV{HOME}" STREQUAL "")
        message(FATAL_ERROR "TARVELL_USER_INSTALL needs HOME to be set")
    endif()
    set(TARVELL_VST3_DESTINATION "$ENV{HOME}/.vst3")
    set(TARVELL_LV2_DESTINATION "$ENV{HOME}/.lv2")
    set(_tarvell_bin "$ENV{HOME}/.local/bin")
    set(_tarvell_data "$ENV{HOME}/.local/share")
    set(_tarvell_doc "${_tarvell_data}/doc/tarvell")
    set(_tarvell_man "${_tarvell_data}/man")
    # ~/.local/bin is on PATH only for login shells that found it: name the program outright.
    set(TARVELL_DESKTOP_EXEC "${_tarvell_bin}/Tarvell")
else()
    set(TARVELL_VST3_DESTINATION "lib/vst3")
    set(TARVELL_LV2_DESTINATION "lib/lv2")
    set(_tarvell_bin "${CMAKE_INSTALL_BINDIR}")
    set(_tarvell_data "${CMAKE_INSTALL_DATAROOTDIR}")
    set(_tarvell_doc "${CMAKE_INSTALL_DOCDIR}")
    set(_tarvell_man "${CMAKE_INSTALL_MANDIR}")
    set(TARVELL_DESKTOP_EXEC "Tarvell")
endif()

#===============================================================================
# Files made at configure and build time.
set(_tarvell_generated "${PROJECT_BINARY_DIR}/install")
configure_file(tools/package/desktop.in "${_tarvell_generated}/${TARVELL_APP_ID}.desktop" @ONLY)
configure_file(tools/package/metainfo.xml.in "${_tarvell_generated}/${TARVELL_APP_ID}.metainfo.xml" @ONLY)
configure_file(debian/changelog "${_tarvell_generated}/changelog" COPYONLY)

# Manual pages and the change log compressed as Debian wants them: gzip -9, no name, no time.
set(_tarvell_gzipped)
foreach(page Tarvell.1 tarvell-render.1)
    configure_file(docs/man/${page} "${_tarvell_generated}/${page}" @ONLY)
    list(APPEND _tarvell_gzipped "${_tarvell_generated}/${page}")
endforeach()
list(APPEND _tarvell_gzipped "${_tarvell_generated}/changelog")
set(_tarvell_gz_files)
foreach(file IN LISTS _tarvell_gzipped)
    add_custom_command(OUTPUT "${file}.gz"
        COMMAND gzip -9 -n -c "${file}" > "${file}.gz"
        DEPENDS "${file}"
        VERBATIM)
    list(APPEND _tarvell_gz_files "${file}.gz")
endforeach()
add_custom_target(tarvell_install_files ALL DEPENDS ${_tarvell_gz_files})

#===============================================================================
# A bundle is replaced whole: files of an older build must not linger inside it.
configure_file(cmake/TarvellReplaceBundles.cmake.in "${_tarvell_generated}/replace_bundles.cmake" @ONLY)
install(SCRIPT "${_tarvell_generated}/replace_bundles.cmake")

get_target_property(_tarvell_vst3_bundle Tarvell_VST3 JUCE_PLUGIN_ARTEFACT_FILE)
set(_tarvell_lv2_bundle "${TARVELL_LV2_BUNDLE_DIR}")
# Plain files (0644) inside the bundles, modules included: hosts dlopen them, nothing executes them.
install(DIRECTORY "${_tarvell_vst3_bundle}" DESTINATION "${TARVELL_VST3_DESTINATION}")
install(DIRECTORY "${_tarvell_lv2_bundle}" DESTINATION "${TARVELL_LV2_DESTINATION}")
configure_file(cmake/TarvellStripBundles.cmake.in "${_tarvell_generated}/strip_bundles.cmake" @ONLY)
install(SCRIPT "${_tarvell_generated}/strip_bundles.cmake")
install(TARGETS Tarvell_Standalone tarvell-render RUNTIME DESTINATION "${_tarvell_bin}")

install(FILES "${_tarvell_generated}/${TARVELL_APP_ID}.desktop" DESTINATION "${_tarvell_data}/applications")
install(FILES "${_tarvell_generated}/${TARVELL_APP_ID}.metainfo.xml" DESTINATION "${_tarvell_data}/metainfo")
# The icons the artwork generator draws (tools/artwork/generate.sh), in the hicolor theme.
file(GLOB _tarvell_icons CONFIGURE_DEPENDS resources/icons/icon-*.png)
foreach(icon IN LISTS _tarvell_icons)
    string(REGEX REPLACE ".*icon-([0-9]+)\\.png$" "\\1" size "${icon}")
    install(FILES "${icon}" DESTINATION "${_tarvell_data}/icons/hicolor/${size}x${size}/apps"
        RENAME "${TARVELL_APP_ID}.png")
endforeach()
install(FILES resources/icons/icon.svg DESTINATION "${_tarvell_data}/icons/hicolor/scalable/apps"
    RENAME "${TARVELL_APP_ID}.svg")

install(FILES "${_tarvell_generated}/Tarvell.1.gz" "${_tarvell_generated}/tarvell-render.1.gz"
    DESTINATION "${_tarvell_man}/man1")
install(FILES debian/copyright "${_tarvell_generated}/changelog.gz" DESTINATION "${_tarvell_doc}")

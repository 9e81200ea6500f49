# Read by cpack for each generator it runs (CPACK_PROJECT_CONFIG_FILE).
if(CPACK_GENERATOR STREQUAL "TGZ")
    # One top folder named like the archive, holding bin/, lib/, share/ and the user installer.
    set(CPACK_PACKAGE_FILE_NAME "${CPACK_TARVELL_ARCHIVE_NAME}")
    set(CPACK_INSTALLED_DIRECTORIES "${CPACK_TARVELL_ARCHIVE_FILES};.")
endif()

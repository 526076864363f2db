# Installing and packaging the program: `cmake --install` puts the program, its desktop entry
# and its icon where a desktop finds them; `cpack` (run in the build folder) makes a .deb of
# the same, whose dependencies dpkg-shlibdeps finds from the program's libraries.
include(GNUInstallDirs)

install(TARGETS tachyra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/tachyra.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
install(FILES ${PROJECT_SOURCE_DIR}/assets/icon.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps
        RENAME tachyra.png COMPONENT program)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tachyra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tachyra developers")
set(CPACK_PACKAGE_CONTACT "The Tachyra developers <tachyra@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Racing simulator telemetry on TM1638 LED and key modules over a serial link")
set(CPACK_PACKAGE_DESCRIPTION
    "Tachyra reads a racing simulator's live telemetry from shared memory and sends it as short text frames over a serial port to an Arduino board driving one or two TM1638 modules: speed, a chosen quantity on each display, warning LEDs and a shift light.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# Installing and packaging the program: `cmake --install` puts the window and the three tools
# (tachyra-cli, tachyra-sim, tachyra-board), their manual pages, the desktop entry, the icons,
# the AppStream metadata, the systemd user unit, the copyright file and the changelog where a
# Linux desktop and systemd find them; `cpack` (run in the build folder) makes a .deb of the
# same, whose dependencies dpkg-shlibdeps finds from the programs' libraries. Everything here is
# the component "program", the one the package holds.
include(GNUInstallDirs)

# The package's maintainer, and with the web settings of src/ui/ the addresses a release must
# set: their defaults are placeholders. TACHYRA_RELEASE=ON refuses to configure while one of
# them is still a placeholder, or while the tools' manual pages cannot be made.
set(TACHYRA_MAINTAINER "The Tachyra developers <tachyra@example.org>" CACHE STRING
    "The package's maintainer, \"Name <address>\": the .deb's Maintainer field, the changelog's signature and the copyright file's contact")
option(TACHYRA_RELEASE "Check that the build is fit for a release: real addresses, every manual page" OFF)

# The settings that a release sets, with the placeholder domains their defaults use.
set(tachyra_release_settings TACHYRA_MAINTAINER TACHYRA_SITE_ADDRESS TACHYRA_SUPPORT_PAGE
    TACHYRA_PROFILE_PAGE TACHYRA_DONATION_PAGE)
set(tachyra_placeholders)
foreach(setting IN LISTS tachyra_release_settings)
  if("${${setting}}" MATCHES "example\\.(org|com|net)")
    list(APPEND tachyra_placeholders "${setting}")
  endif()
endforeach()
if(tachyra_placeholders)
  list(JOIN tachyra_placeholders ", " placeholder_names)
  if(TACHYRA_RELEASE)
    message(FATAL_ERROR
      "A release needs its real addresses, but these settings are still placeholders: "
      "${placeholder_names}. Set each with -D<SETTING>=<value> (see docs/packaging.md).")
  endif()
  message(STATUS "Not a release: placeholder addresses in ${placeholder_names}")
endif()

install(TARGETS tachyra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
# The tools; tachyra-board plays the board on a pseudo-terminal, which Windows has not.
foreach(tool IN ITEMS tachyra-cli tachyra-sim tachyra-board)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  endif()
endforeach()

# What a Linux desktop and systemd read; Windows has its own installer.
if(UNIX)
  set(packaging_dir ${CMAKE_CURRENT_BINARY_DIR}/packaging)
  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/tachyra)

  # The release's version and date come from the changelog's first entry, which must be the
  # project's version: the manual pages and the AppStream metadata carry the same date.
  set(changelog_source ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog_source})
  file(STRINGS ${changelog_source} changelog_heads REGEX "^tachyra \\(" LIMIT_COUNT 1)
  file(STRINGS ${changelog_source} changelog_signatures REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT changelog_heads MATCHES "^tachyra \\(([^)]*)\\)"
     OR NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR
      "packaging/changelog.in must start with an entry for version ${PROJECT_VERSION}")
  endif()
  string(REGEX REPLACE "^ -- .*  " "" changelog_date "${changelog_signatures}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${changelog_date}" "+%s;%Y-%m-%d;%B %Y"
                  OUTPUT_VARIABLE release_dates OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE date_result)
  if(NOT date_result EQUAL 0)
    message(FATAL_ERROR "packaging/changelog.in: the first entry's date \"${changelog_date}\" is not a date")
  endif()
  list(GET release_dates 0 TACHYRA_RELEASE_EPOCH)
  list(GET release_dates 1 TACHYRA_RELEASE_DATE)
  list(GET release_dates 2 TACHYRA_MAN_DATE)

  # The desktop entry, and the icon at each size of the icon theme and as a scalable picture
  # (drawn by assets/generate_art.cpp; icon.png is the 32x32 one the window uses too).
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tachyra.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT program)
  foreach(side IN ITEMS 16 22 24 32 48 64 128 256)
    set(icon ${PROJECT_SOURCE_DIR}/assets/icons/tachyra-${side}.png)
    if(side EQUAL 32)
      set(icon ${PROJECT_SOURCE_DIR}/assets/icon.png)
    endif()
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
            RENAME tachyra.png COMPONENT program)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/tachyra.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT program)

  # AppStream wants a reverse domain name for the component: the site's host reversed, so the
  # identifier follows TACHYRA_SITE_ADDRESS (https://my.site gives site.my.tachyra).
  if(NOT TACHYRA_SITE_ADDRESS MATCHES "^[a-zA-Z][a-zA-Z0-9+.-]*://([^/:?#]+)")
    message(FATAL_ERROR "TACHYRA_SITE_ADDRESS is not an address: ${TACHYRA_SITE_ADDRESS}")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" site_host)
  string(REPLACE "-" "_" site_host "${site_host}")
  string(REPLACE "." ";" host_parts "${site_host}")
  list(REVERSE host_parts)
  list(APPEND host_parts tachyra)
  list(JOIN host_parts "." TACHYRA_APPSTREAM_ID)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/tachyra.metainfo.xml.in
                 ${packaging_dir}/${TACHYRA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${packaging_dir}/${TACHYRA_APPSTREAM_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT program)

  # The copyright file (machine-readable) and the changelog, as Debian keeps them.
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${packaging_dir}/copyright @ONLY)
  configure_file(${changelog_source} ${packaging_dir}/changelog @ONLY)
  install(FILES ${packaging_dir}/copyright DESTINATION ${doc_dir} COMPONENT program)

  # The systemd user unit runs the installed tachyra-cli, so its path is written at install time,
  # when the prefix is known (cpack installs under /usr, `cmake --install` under
  # CMAKE_INSTALL_PREFIX, /usr/local unless set). systemd looks for user units in
  # <prefix>/lib/systemd/user for both.
  install(CODE "
    set(TACHYRA_UNIT_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    set(unit \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tachyra.service\")
    message(STATUS \"Installing: \${unit}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/tachyra.service.in\" \"\${unit}\" @ONLY)
    file(CHMOD \"\${unit}\" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${unit}\")
  " COMPONENT program)

  # Manual pages, compressed as Debian keeps them: the window's is written by hand, the tools'
  # are made from their --help by help2man, dated with the release.
  find_program(TACHYRA_HELP2MAN help2man)
  set(man_dir ${CMAKE_CURRENT_BINARY_DIR}/man)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/tachyra.1.in ${man_dir}/tachyra.1 @ONLY)
  set(manual_pages ${man_dir}/tachyra.1.gz)
  add_custom_command(OUTPUT ${man_dir}/tachyra.1.gz
    COMMAND gzip -9nkf tachyra.1
    DEPENDS ${man_dir}/tachyra.1
    WORKING_DIRECTORY ${man_dir}
    VERBATIM)
  add_custom_command(OUTPUT ${packaging_dir}/changelog.gz
    COMMAND gzip -9nkf changelog
    DEPENDS ${packaging_dir}/changelog
    WORKING_DIRECTORY ${packaging_dir}
    VERBATIM)
  set(tool_summaries
    "tachyra-cli=stream a racing simulator's telemetry to the TM1638 board without a window"
    "tachyra-sim=publish a racing simulator's shared-memory block without a game"
    "tachyra-board=play the TM1638 dashboard board on a pseudo-terminal")
  if(TACHYRA_HELP2MAN)
    foreach(entry IN LISTS tool_summaries)
      string(REGEX MATCH "^[^=]*" tool "${entry}")
      string(REGEX REPLACE "^[^=]*=" "" summary "${entry}")
      if(NOT TARGET ${tool})
        continue()
      endif()
      # Run through PATH, so the usage line names the program and not the build folder.
      add_custom_command(OUTPUT ${man_dir}/${tool}.1.gz
        COMMAND ${CMAKE_COMMAND} -E env "PATH=$<TARGET_FILE_DIR:${tool}>:$ENV{PATH}"
                SOURCE_DATE_EPOCH=${TACHYRA_RELEASE_EPOCH}
                ${TACHYRA_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
                "--name=${summary}" --output=${man_dir}/${tool}.1 ${tool}
        COMMAND gzip -9nf ${man_dir}/${tool}.1
        DEPENDS ${tool}
        VERBATIM)
      list(APPEND manual_pages ${man_dir}/${tool}.1.gz)
    endforeach()
  elseif(TACHYRA_RELEASE)
    message(FATAL_ERROR "A release needs the tools' manual pages: install help2man (scripts/install-deps.sh package)")
  else()
    message(STATUS "help2man not found: the tools' manual pages are not made (scripts/install-deps.sh package installs it)")
  endif()
  add_custom_target(tachyra-package-docs ALL DEPENDS ${manual_pages} ${packaging_dir}/changelog.gz)
  install(FILES ${manual_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
  install(FILES ${packaging_dir}/changelog.gz DESTINATION ${doc_dir} COMPONENT program)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tachyra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tachyra developers")
set(CPACK_PACKAGE_CONTACT "${TACHYRA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Racing simulator telemetry on TM1638 LED and key modules")
# The summary is the control file's first line, cpack adds it; lines of at most 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tachyra reads a racing simulator's live telemetry from shared memory and sends
it as short text frames over a serial port to an Arduino board driving one or
two TM1638 modules: speed, a chosen quantity on each display, warning LEDs and
a shift light.

The package holds the window (tachyra), the same bridge without a window for a
systemd user service (tachyra-cli), and two tools to try it without a game or
a board (tachyra-sim, tachyra-board).")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL program)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TACHYRA_SITE_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# The window as a Windows program: its resources (windows-program.cmake), no console window
# (WIN32_EXECUTABLE, Qt's entry point calls main), and Qt's static plugins linked in, so the
# folder needs no DLLs (the toolchain links -static).
# Usage: tachyra_windows_app(TARGET)
include(${CMAKE_CURRENT_LIST_DIR}/windows-program.cmake)

function(tachyra_windows_app target)
  tachyra_windows_program(${target} "Tachyra: racing telemetry to the TM1638 board")
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_libraries(${target} PRIVATE Qt6::EntryPointPrivate)
  qt_import_plugins(${target} INCLUDE Qt6::QWindowsIntegrationPlugin)
endfunction()

# What a Windows user downloads, made by `cmake --build --preset windows --target
# windows-downloads`: the setup program tachyra-VERSION-setup.exe (NSIS, packaging/windows/
# tachyra.nsi) and the portable tachyra-VERSION-windows.zip, both in the build folder, of the
# same stripped programs and licence texts, and in firmware\ the board's two .hex images and
# the sketch for the Arduino IDE (which needs the AVR tools of scripts/install-deps.sh).
function(tachyra_windows_downloads)
  find_program(TACHYRA_MAKENSIS makensis)
  find_program(TACHYRA_ZIP zip)
  find_program(TACHYRA_MINGW_STRIP x86_64-w64-mingw32-strip)
  # The firmware's images come from firmware/, built with the AVR tools.
  find_program(TACHYRA_AVR_GCC avr-gcc)
  set(name tachyra-${PROJECT_VERSION})
  set(stage ${CMAKE_BINARY_DIR}/windows-downloads/${name})
  set(setup ${CMAKE_BINARY_DIR}/${name}-setup.exe)
  set(zip ${CMAKE_BINARY_DIR}/${name}-windows.zip)
  if(NOT TACHYRA_MAKENSIS OR NOT TACHYRA_ZIP OR NOT TACHYRA_MINGW_STRIP OR NOT TACHYRA_AVR_GCC)
    add_custom_target(windows-downloads
      COMMAND ${CMAKE_COMMAND} -E echo "windows-downloads needs makensis, zip, x86_64-w64-mingw32-strip and the AVR tools (scripts/install-deps.sh test installs them)"
      COMMAND ${CMAKE_COMMAND} -E false)
    return()
  endif()
  set(firmware_images ${CMAKE_BINARY_DIR}/firmware/tachyra-dashboard-1module.hex
      ${CMAKE_BINARY_DIR}/firmware/tachyra-dashboard-2module.hex)
  set(sketch ${PROJECT_SOURCE_DIR}/firmware/tachyra-dashboard)
  # The notices of everything inside the programs: shown together on the setup program's licence
  # page, and each installed as a file of its own beside the full GPL and LGPL texts.
  set(notices ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/Qt-LGPL-notice.txt
      ${PROJECT_SOURCE_DIR}/packaging/windows/MinGW-runtime-notice.txt
      ${PROJECT_SOURCE_DIR}/assets/fonts/LiberationSans-LICENSE.txt)
  set(licence_page ${CMAKE_BINARY_DIR}/windows-downloads/licence-page.txt)
  # Qt's notice names the source the build used: the one scripts/build-qt-windows.sh fetches.
  file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh qt_source REGEX "^debian_version=")
  string(REPLACE "debian_version=" "" qt_source "${qt_source}")
  file(READ ${PROJECT_SOURCE_DIR}/packaging/windows/Qt-LGPL-notice.txt qt_notice)
  string(FIND "${qt_notice}" "qt6-base, version ${qt_source}" named)
  if(qt_source STREQUAL "" OR named EQUAL -1)
    message(FATAL_ERROR "packaging/windows/Qt-LGPL-notice.txt must name the Qt source "
                        "scripts/build-qt-windows.sh builds: qt6-base, version ${qt_source}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/scripts/build-qt-windows.sh)
  set(page_text "")
  foreach(notice IN LISTS notices)
    file(READ ${notice} text)
    string(APPEND page_text "${text}\n")
  endforeach()
  file(GENERATE OUTPUT ${licence_page} CONTENT "${page_text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${notices})
  set(licences ${notices} /usr/share/common-licenses/LGPL-3 /usr/share/common-licenses/GPL-3)
  set(pictures ${PROJECT_SOURCE_DIR}/assets/setup-side.bmp ${PROJECT_SOURCE_DIR}/assets/setup-header.bmp)
  add_custom_command(OUTPUT ${setup} ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${setup} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}/firmware
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra.exe $<TARGET_FILE:tachyra>
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra-cli.exe $<TARGET_FILE:tachyra-cli>
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra-sim.exe $<TARGET_FILE:tachyra-sim>
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra-bridge.exe $<TARGET_FILE:tachyra-bridge>
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/windows/Qt-LGPL-notice.txt
            ${stage}/Qt-LGPL-notice.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/LGPL-3 ${stage}/LGPL-3.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/GPL-3 ${stage}/GPL-3.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/fonts/LiberationSans-LICENSE.txt
            ${stage}/LiberationSans-LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/windows/MinGW-runtime-notice.txt
            ${stage}/MinGW-runtime-notice.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/tachyra.ico ${stage}/tachyra.ico
    COMMAND ${CMAKE_COMMAND} -E copy ${firmware_images} ${stage}/firmware
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${sketch} ${stage}/firmware/tachyra-dashboard
    COMMAND ${TACHYRA_MAKENSIS} -V2 -NOCD -DVERSION=${PROJECT_VERSION}
            -DVERSION_COMMAS=${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0
            -DSTAGE=${stage}
            -DOUTFILE=${setup} -DLICENCE_PAGE=${licence_page} -DPICTURES=${PROJECT_SOURCE_DIR}/assets
            -DSITE=${TACHYRA_SITE_ADDRESS} -DSUPPORT=${TACHYRA_SUPPORT_PAGE}
            ${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.nsi
    # The zip holds the same files in a folder of its own; the icon is the setup program's.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${stage}/tachyra.ico
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/windows-downloads
            ${TACHYRA_ZIP} -q -r -X ${zip} ${name}
    DEPENDS tachyra tachyra-cli tachyra-sim tachyra-bridge tachyra-dashboard ${firmware_images}
            ${licences} ${pictures} ${PROJECT_SOURCE_DIR}/assets/tachyra.ico
            ${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.nsi
    COMMENT "Making ${name}-setup.exe and ${name}-windows.zip"
    VERBATIM)
  add_custom_target(windows-downloads DEPENDS ${setup} ${zip})
endfunction()

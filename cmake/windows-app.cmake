# The window as a Windows program: no console window (WIN32_EXECUTABLE, Qt's entry point calls
# main), the icon and the version information as Windows resources, and Qt's static plugins
# linked in, so the folder needs no DLLs (the toolchain links -static).
# Usage: tachyra_windows_app(TARGET)
enable_language(RC)

function(tachyra_windows_app target)
  set(TACHYRA_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(TACHYRA_ICON_PATH ${PROJECT_SOURCE_DIR}/assets/tachyra.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/generated/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} APPEND PROPERTY OBJECT_DEPENDS ${TACHYRA_ICON_PATH})
  set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
  target_link_libraries(${target} PRIVATE Qt6::EntryPointPrivate)
  qt_import_plugins(${target} INCLUDE Qt6::QWindowsIntegrationPlugin)
endfunction()

# What a Windows user downloads, made by `cmake --build --preset windows --target
# windows-downloads`: the setup program tachyra-VERSION-setup.exe (NSIS, packaging/windows/
# tachyra.nsi) and the portable tachyra-VERSION-windows.zip, both in the build folder, of the
# same stripped programs and licence texts.
function(tachyra_windows_downloads)
  find_program(TACHYRA_MAKENSIS makensis)
  find_program(TACHYRA_ZIP zip)
  find_program(TACHYRA_MINGW_STRIP x86_64-w64-mingw32-strip)
  set(name tachyra-${PROJECT_VERSION})
  set(stage ${CMAKE_BINARY_DIR}/windows-downloads/${name})
  set(setup ${CMAKE_BINARY_DIR}/${name}-setup.exe)
  set(zip ${CMAKE_BINARY_DIR}/${name}-windows.zip)
  if(NOT TACHYRA_MAKENSIS OR NOT TACHYRA_ZIP OR NOT TACHYRA_MINGW_STRIP)
    add_custom_target(windows-downloads
      COMMAND ${CMAKE_COMMAND} -E echo "windows-downloads needs makensis, zip and x86_64-w64-mingw32-strip (scripts/install-deps.sh test installs them)"
      COMMAND ${CMAKE_COMMAND} -E false)
    return()
  endif()
  set(licences ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/packaging/windows/Qt-LGPL-notice.txt
      /usr/share/common-licenses/LGPL-3 /usr/share/common-licenses/GPL-3)
  add_custom_command(OUTPUT ${setup} ${zip}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage} ${setup} ${zip}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${stage}
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra.exe $<TARGET_FILE:tachyra>
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra-cli.exe $<TARGET_FILE:tachyra-cli>
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra-sim.exe $<TARGET_FILE:tachyra-sim>
    COMMAND ${TACHYRA_MINGW_STRIP} -o ${stage}/tachyra-bridge.exe $<TARGET_FILE:tachyra-bridge>
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/LICENSE ${stage}/LICENSE.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/windows/Qt-LGPL-notice.txt
            ${stage}/Qt-LGPL-notice.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/LGPL-3 ${stage}/LGPL-3.txt
    COMMAND ${CMAKE_COMMAND} -E copy /usr/share/common-licenses/GPL-3 ${stage}/GPL-3.txt
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/assets/tachyra.ico ${stage}/tachyra.ico
    COMMAND ${TACHYRA_MAKENSIS} -V2 -NOCD -DVERSION=${PROJECT_VERSION} -DSTAGE=${stage}
            -DOUTFILE=${setup} ${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.nsi
    # The zip holds the same files in a folder of its own; the icon is the setup program's.
    COMMAND ${CMAKE_COMMAND} -E rm -f ${stage}/tachyra.ico
    COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/windows-downloads
            ${TACHYRA_ZIP} -q -r -X ${zip} ${name}
    DEPENDS tachyra tachyra-cli tachyra-sim tachyra-bridge ${licences} ${PROJECT_SOURCE_DIR}/assets/tachyra.ico
            ${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.nsi
    COMMENT "Making ${name}-setup.exe and ${name}-windows.zip"
    VERBATIM)
  add_custom_target(windows-downloads DEPENDS ${setup} ${zip})
endfunction()

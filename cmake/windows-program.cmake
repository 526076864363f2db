# What makes an executable of ours a Windows program: its icon, its version information and an
# application manifest (asInvoker, Windows 10 and 11, per-monitor DPI awareness), compiled in as
# Windows resources. Every Windows executable a user gets calls it.
# Usage: tachyra_windows_program(TARGET "What the program is, for the file's properties")
include_guard(GLOBAL)
enable_language(RC)

function(tachyra_windows_program target description)
  set(TACHYRA_PROGRAM_NAME ${target})
  set(TACHYRA_PROGRAM_DESCRIPTION "${description}")
  set(TACHYRA_VERSION_COMMAS ${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0)
  set(TACHYRA_VERSION_DOTS ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(TACHYRA_ICON_PATH ${PROJECT_SOURCE_DIR}/assets/tachyra.ico)
  set(folder ${CMAKE_BINARY_DIR}/windows-resources)
  set(TACHYRA_MANIFEST_PATH ${folder}/${target}.manifest)
  set(rc ${folder}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.manifest.in
                 ${TACHYRA_MANIFEST_PATH} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/tachyra.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
               ${TACHYRA_ICON_PATH} ${TACHYRA_MANIFEST_PATH})
endfunction()

; The Windows setup program: tachyra.exe, tachyra-cli.exe, tachyra-sim.exe and tachyra-bridge.exe
; (for games run in Wine) in Program Files, a Start-menu entry, an uninstaller and the licence
; texts. Made by the target windows-downloads of the Windows build (cmake/windows-app.cmake),
; which passes the version, the folder of the files to install and the output file. /S installs
; and uninstalls silently.
;
; The settings files (config.cfg, buttons.cfg) are read and written in the folder the program
; starts in. The Start-menu entry starts it in the user's own folder %APPDATA%\Tachyra, which
; the user can write (Program Files they cannot); the uninstaller leaves the files the user saved
; there, and the folder only when it holds some.
; A 64-bit setup program, as the programs it installs are 64-bit ones.
Target amd64-unicode
!include "x64.nsh"
!include "MUI2.nsh"

!ifndef VERSION | STAGE | OUTFILE
  !error "makensis -DVERSION=x.y.z -DSTAGE=folder -DOUTFILE=setup.exe tachyra.nsi"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tachyra"

Name "Tachyra ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tachyra"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tachyra"
VIAddVersionKey /LANG=1033 "FileDescription" "Tachyra ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "The Tachyra developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Tachyra developers, MIT licence"

!define MUI_ICON "${STAGE}\tachyra.ico"
!define MUI_UNICON "${STAGE}\tachyra.ico"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromTheUsersFolder
!insertmacro MUI_PAGE_LICENSE "${STAGE}\LICENSE.txt"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "Tachyra needs a 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
FunctionEnd

Function StartFromTheUsersFolder
  SetOutPath "$APPDATA\Tachyra"
  Exec '"$INSTDIR\tachyra.exe"'
FunctionEnd

Section "Tachyra"
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "${STAGE}\tachyra.exe"
  File "${STAGE}\tachyra-cli.exe"
  File "${STAGE}\tachyra-sim.exe"
  File "${STAGE}\tachyra-bridge.exe"
  File "${STAGE}\LICENSE.txt"
  File "${STAGE}\Qt-LGPL-notice.txt"
  File "${STAGE}\LGPL-3.txt"
  File "${STAGE}\GPL-3.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The shortcut's working folder is the output path when it is made.
  CreateDirectory "$APPDATA\Tachyra"
  SetOutPath "$APPDATA\Tachyra"
  CreateShortCut "$SMPROGRAMS\Tachyra.lnk" "$INSTDIR\tachyra.exe" "" "$INSTDIR\tachyra.exe" 0

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tachyra"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tachyra developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tachyra.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tachyra.lnk"
  Delete "$INSTDIR\tachyra.exe"
  Delete "$INSTDIR\tachyra-cli.exe"
  Delete "$INSTDIR\tachyra-sim.exe"
  Delete "$INSTDIR\tachyra-bridge.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Qt-LGPL-notice.txt"
  Delete "$INSTDIR\LGPL-3.txt"
  Delete "$INSTDIR\GPL-3.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Only when the user saved nothing there.
  RMDir "$APPDATA\Tachyra"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

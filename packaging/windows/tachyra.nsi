; The Windows setup program: tachyra.exe, tachyra-cli.exe, tachyra-sim.exe and tachyra-bridge.exe
; (for games run in Wine) in Program Files, a Start-menu entry, an uninstaller, the licence texts
; and the board's firmware (its images and sketch). Made by the target windows-downloads of the
; Windows build (cmake/windows-app.cmake), which passes the version, the folder of the files to
; install and the output file. /S installs and uninstalls silently.
;
; The settings files (config.cfg, buttons.cfg) are read and written in the folder the program
; starts in. The Start-menu entry, every user's, starts it in the own folder %APPDATA%\Tachyra of
; the user who starts it, which that user can write (Program Files they cannot); the uninstaller
; leaves the files the user saved there, and the folder only when it holds some.
; A 64-bit setup program, as the programs it installs are 64-bit ones.
Target amd64-unicode
!include "x64.nsh"
!include "MUI2.nsh"
!include "FileFunc.nsh"

!ifndef VERSION | VERSION_COMMAS | STAGE | OUTFILE | LICENCE_PAGE | PICTURES | SITE | SUPPORT
  !error "makensis -DVERSION=x.y.z -DVERSION_COMMAS=x,y,z,0 -DSTAGE=folder -DOUTFILE=setup.exe -DLICENCE_PAGE=file -DPICTURES=folder -DSITE=address -DSUPPORT=address tachyra.nsi"
!endif

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tachyra"
; Windows runs a component's StubPath once for each user at their next logon.
!define ACTIVE_SETUP_KEY "Software\Microsoft\Active Setup\Installed Components\Tachyra"
; Each user's own settings folder, named so that it stands for the user who starts the program.
!define USERS_FOLDER "%APPDATA%\Tachyra"

Name "Tachyra ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Tachyra"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
; Drawn at the screen's own resolution, not blurred by the system's scaling; the setup and the
; uninstaller name Tachyra at the foot of each page.
ManifestDPIAware true
BrandingText "Tachyra ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "Tachyra"
VIAddVersionKey /LANG=1033 "FileDescription" "Tachyra ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "The Tachyra developers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "Copyright (c) 2026 The Tachyra developers, MIT licence"

!define MUI_ICON "${STAGE}\tachyra.ico"
!define MUI_UNICON "${STAGE}\tachyra.ico"
!define MUI_HEADERIMAGE
!define MUI_HEADERIMAGE_RIGHT
!define MUI_HEADERIMAGE_BITMAP "${PICTURES}\setup-header.bmp"
!define MUI_HEADERIMAGE_UNBITMAP "${PICTURES}\setup-header.bmp"
!define MUI_WELCOMEFINISHPAGE_BITMAP "${PICTURES}\setup-side.bmp"
!define MUI_UNWELCOMEFINISHPAGE_BITMAP "${PICTURES}\setup-side.bmp"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartFromTheUsersFolder
; Every notice of what is inside: Tachyra's own licence, Qt's, the MinGW-w64 runtime's, the font's.
!insertmacro MUI_PAGE_LICENSE "${LICENCE_PAGE}"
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
  File "${STAGE}\LiberationSans-LICENSE.txt"
  File "${STAGE}\MinGW-runtime-notice.txt"
  ; The board's firmware: the images and the sketch for the Arduino IDE.
  SetOutPath "$INSTDIR\firmware"
  File /r "${STAGE}\firmware\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The settings folder of the user who installs, now, and of every user, at their next logon.
  CreateDirectory "$APPDATA\Tachyra"
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "" "Tachyra's settings folder"
  WriteRegExpandStr HKLM "${ACTIVE_SETUP_KEY}" "StubPath" \
    '"%SystemRoot%\System32\cmd.exe" /d /q /c if not exist "${USERS_FOLDER}" mkdir "${USERS_FOLDER}"'
  WriteRegStr HKLM "${ACTIVE_SETUP_KEY}" "Version" "${VERSION_COMMAS}"
  WriteRegDWORD HKLM "${ACTIVE_SETUP_KEY}" "IsInstalled" 1
  ; The Start-menu entry is every user's, as the programs are: it starts the program in the
  ; folder of the user who starts it, as the shell expands the variable then. The shortcut's
  ; working folder is the output path when it is made, here set without making it.
  SetShellVarContext all
  StrCpy $OUTDIR "${USERS_FOLDER}"
  CreateShortCut "$SMPROGRAMS\Tachyra.lnk" "$INSTDIR\tachyra.exe" "" "$INSTDIR\tachyra.exe" 0
  SetShellVarContext current

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Tachyra"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The Tachyra developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tachyra.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "${SITE}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "HelpLink" "${SUPPORT}"
  ; In KiB, as the system's list of programs shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  SetRegView 64
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Delete "$SMPROGRAMS\Tachyra.lnk"
  SetShellVarContext current
  ; The entry of an earlier version, made for the installing user only.
  Delete "$SMPROGRAMS\Tachyra.lnk"
  Delete "$INSTDIR\tachyra.exe"
  Delete "$INSTDIR\tachyra-cli.exe"
  Delete "$INSTDIR\tachyra-sim.exe"
  Delete "$INSTDIR\tachyra-bridge.exe"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\Qt-LGPL-notice.txt"
  Delete "$INSTDIR\LGPL-3.txt"
  Delete "$INSTDIR\GPL-3.txt"
  Delete "$INSTDIR\LiberationSans-LICENSE.txt"
  Delete "$INSTDIR\MinGW-runtime-notice.txt"
  RMDir /r "$INSTDIR\firmware"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  ; Only when the user saved nothing there.
  RMDir "$APPDATA\Tachyra"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  DeleteRegKey HKLM "${ACTIVE_SETUP_KEY}"
SectionEnd

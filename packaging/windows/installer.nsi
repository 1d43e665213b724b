; gridview's installer, made with makensis (NSIS 3) by the Windows build:
;   makensis -DVERSION=0.1.0 -DPROGRAMS=... -DTEXTS=... -DEXAMPLES=... -DICON=... -DOUTFILE=... installer.nsi
; PROGRAMS holds the three executables, TEXTS the README, licence and
; notices as the zip has them (CR LF), EXAMPLES the sample sheets, and
; TEXTS\examples the sheets' README.
;
; It installs for the current user alone, without administrator rights,
; into %LOCALAPPDATA%\Programs\gridview, and writes only under
; HKEY_CURRENT_USER:
;   Software\Classes\.bmp\OpenWithProgids  gridview.bmp (an empty value):
;       gridview under "Open with" for BMP files. The .bmp key's default
;       value, which picks the program BMP files open with, is never set.
;   Software\Classes\gridview.bmp           that program id: its name,
;       icon and the command "gridvieww.exe" "%1"
;   Software\Classes\Applications\gridvieww.exe  the name "Open with" shows
;       for it, and that it opens .bmp files
;   Software\Microsoft\Windows\CurrentVersion\Uninstall\gridview  its entry
;       in Settings > Apps
;   Software\gridview                       where it went, and whether it
;       added that folder to the user's PATH
;   Environment\Path                        with that folder at its end,
;       only when asked for (the component, or /PATH on the command line)
; and one shortcut, gridview in the Start menu, showing the larger sample
; sheet. The uninstaller removes each of them again, and nothing else.
;
; Silent use: /S installs the default components, /S /PATH adds the PATH
; entry, /D=FOLDER (last) picks the folder; uninstall.exe /S removes it all.

Unicode true
!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "Sections.nsh"
!include "WinMessages.nsh"

!define PRODUCT "gridview"
!define PROGID "gridview.bmp"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define SETTINGS_KEY "Software\${PRODUCT}"

Name "gridview ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
InstallDirRegKey HKCU "${SETTINGS_KEY}" "InstallDir"
RequestExecutionLevel user
SetCompressor /SOLID lzma
ManifestDPIAware true
ManifestSupportedOS all
BrandingText "gridview ${VERSION}"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "gridview"
VIAddVersionKey /LANG=1033 "FileDescription" "gridview ${VERSION} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "gridview maintainers"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${COPYRIGHT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_NODESC
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "Show a sample sheet"
!define MUI_FINISHPAGE_RUN_FUNCTION ShowSampleSheet
!define MUI_FINISHPAGE_SHOWREADME "$INSTDIR\README.txt"
!define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED

!insertmacro MUI_PAGE_LICENSE "${TEXTS}\LICENSE.txt"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

Section "gridview" SectionPrograms
  SectionIn RO
  SetOutPath "$INSTDIR"
  File "${PROGRAMS}\gridview.exe"
  File "${PROGRAMS}\gridvieww.exe"
  File "${PROGRAMS}\gridview-sheet.exe"
  File "${TEXTS}\README.txt"
  File "${TEXTS}\LICENSE.txt"
  File "${TEXTS}\THIRD-PARTY-NOTICES.txt"
  SetOutPath "$INSTDIR\examples"
  File "${EXAMPLES}\dejavu-sans-mono-16x16.bmp"
  File "${EXAMPLES}\dejavu-sans-mono-10x10.bmp"
  File "${TEXTS}\examples\README.txt"
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateShortCut "$SMPROGRAMS\gridview.lnk" "$INSTDIR\gridvieww.exe" \
    '"$INSTDIR\examples\dejavu-sans-mono-16x16.bmp"' "$INSTDIR\gridvieww.exe" 0 SW_SHOWNORMAL "" \
    "Shows a sample grid font sheet"

  ; "Open with" for BMP files, never their default program.
  WriteRegStr HKCU "Software\Classes\.bmp\OpenWithProgids" "${PROGID}" ""
  WriteRegStr HKCU "Software\Classes\${PROGID}" "" "Grid font sheet"
  WriteRegStr HKCU "Software\Classes\${PROGID}" "FriendlyTypeName" "Grid font sheet"
  WriteRegStr HKCU "Software\Classes\${PROGID}\DefaultIcon" "" '"$INSTDIR\gridvieww.exe",0'
  WriteRegStr HKCU "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\gridvieww.exe" "%1"'
  WriteRegStr HKCU "Software\Classes\Applications\gridvieww.exe" "FriendlyAppName" "gridview"
  WriteRegStr HKCU "Software\Classes\Applications\gridvieww.exe\SupportedTypes" ".bmp" ""
  WriteRegStr HKCU "Software\Classes\Applications\gridvieww.exe\shell\open\command" "" '"$INSTDIR\gridvieww.exe" "%1"'

  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "gridview"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "gridview maintainers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\gridvieww.exe",0'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  ; Explorer reads the file associations again.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section /o "Add gridview to my PATH (gridview.exe and gridview-sheet.exe in any console)" SectionPath
  ReadRegStr $0 HKCU "Environment" "Path"
  StrLen $1 $0
  StrLen $2 "$INSTDIR"
  IntOp $1 $1 + $2
  ; The installer's strings hold 1024 characters: a longer PATH is left
  ; alone rather than cut short.
  ${If} $1 >= ${NSIS_MAX_STRLEN}
    DetailPrint "Your PATH is too long to be changed here; add $INSTDIR to it yourself."
    Return
  ${EndIf}
  Push $0
  Push "$INSTDIR"
  Call PathHasEntry
  Pop $3
  ${If} $3 == 1
    Return
  ${EndIf}
  ${If} $0 == ""
    StrCpy $0 "$INSTDIR"
  ${Else}
    StrCpy $0 "$0;$INSTDIR"
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $0
  WriteRegStr HKCU "${SETTINGS_KEY}" "AddedToPath" "$INSTDIR"
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
SectionEnd

Function ShowSampleSheet
  Exec '"$INSTDIR\gridvieww.exe" "$INSTDIR\examples\dejavu-sans-mono-16x16.bmp"'
FunctionEnd

; /PATH on the command line ticks the PATH component, for silent installs.
Function .onInit
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/PATH" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SectionPath}
  ${EndIf}
FunctionEnd

; Whether the ;-separated list holds the entry (case does not matter, nor a
; trailing backslash). Takes the list and the entry on the stack, gives 1
; or 0; the registers are as they were.
Function PathHasEntry
  Exch $1 ; entry
  Exch
  Exch $0 ; list
  Push $2
  Push $3
  Push $4
  StrCpy $4 0
  loop:
    StrCmp $0 "" done
    ; $2: the first element, $0: the rest
    StrCpy $3 0
    find:
      StrCpy $2 $0 1 $3
      StrCmp $2 ";" found
      StrCmp $2 "" found
      IntOp $3 $3 + 1
      Goto find
    found:
    StrCpy $2 $0 $3
    IntOp $3 $3 + 1
    StrCpy $0 $0 "" $3
    StrCmp $2 $1 yes
    StrCmp $2 "$1\" yes
    Goto loop
  yes:
    StrCpy $4 1
  done:
  StrCpy $1 $4
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Exch $1
FunctionEnd

; The list without every element equal to the entry. Takes the list and the
; entry on the stack, gives the list; the registers are as they were.
Function un.PathWithout
  Exch $1 ; entry
  Exch
  Exch $0 ; list
  Push $2
  Push $3
  Push $4
  StrCpy $4 ""
  loop:
    StrCmp $0 "" done
    StrCpy $3 0
    find:
      StrCpy $2 $0 1 $3
      StrCmp $2 ";" found
      StrCmp $2 "" found
      IntOp $3 $3 + 1
      Goto find
    found:
    StrCpy $2 $0 $3
    IntOp $3 $3 + 1
    StrCpy $0 $0 "" $3
    StrCmp $2 $1 loop
    StrCmp $2 "$1\" loop
    StrCmp $4 "" 0 +3
      StrCpy $4 $2
      Goto loop
    StrCpy $4 "$4;$2"
    Goto loop
  done:
  StrCpy $1 $4
  Pop $4
  Pop $3
  Pop $2
  Pop $0
  Exch $1
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\gridview.exe"
  Delete "$INSTDIR\gridvieww.exe"
  Delete "$INSTDIR\gridview-sheet.exe"
  Delete "$INSTDIR\README.txt"
  Delete "$INSTDIR\LICENSE.txt"
  Delete "$INSTDIR\THIRD-PARTY-NOTICES.txt"
  Delete "$INSTDIR\examples\dejavu-sans-mono-16x16.bmp"
  Delete "$INSTDIR\examples\dejavu-sans-mono-10x10.bmp"
  Delete "$INSTDIR\examples\README.txt"
  Delete "$INSTDIR\uninstall.exe"
  ; Only if empty: sheets of the user's own may be there.
  RMDir "$INSTDIR\examples"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\gridview.lnk"

  DeleteRegValue HKCU "Software\Classes\.bmp\OpenWithProgids" "${PROGID}"
  DeleteRegKey /ifempty HKCU "Software\Classes\.bmp\OpenWithProgids"
  DeleteRegKey /ifempty HKCU "Software\Classes\.bmp"
  DeleteRegKey HKCU "Software\Classes\${PROGID}"
  DeleteRegKey HKCU "Software\Classes\Applications\gridvieww.exe"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  ReadRegStr $1 HKCU "${SETTINGS_KEY}" "AddedToPath"
  ${If} $1 != ""
    ReadRegStr $0 HKCU "Environment" "Path"
    Push $0
    Push $1
    Call un.PathWithout
    Pop $0
    ${If} $0 == ""
      DeleteRegValue HKCU "Environment" "Path"
    ${Else}
      WriteRegExpandStr HKCU "Environment" "Path" $0
    ${EndIf}
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=2000
  ${EndIf}
  DeleteRegKey HKCU "${SETTINGS_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

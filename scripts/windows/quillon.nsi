; The Windows installer, for 64- and 32-bit hosts: makensis -DVERSION=<v> -DFILES=<files.nsh>
; -DOUTFILE=<exe> quillon.nsi (scripts/package writes files.nsh from the staged builds: the
; macros that install and remove each component's files, file by file).
;   VST3: the bundle with both architectures into Common Files\VST3 of Program Files and of
;         Program Files (x86)
;   CLAP: Quillon.clap into Common Files\CLAP, the x64 one and the x86 one likewise
;   VST 2.4: the x64 DLL into a folder the user picks (default Common Files\VST2), the x86
;         DLL into its own (default Common Files\VST2 of Program Files (x86))
; Silent: /S, with /VST2DIR=<folder> /VST2DIR32=<folder>, and /NOVST3 /NOCLAP /NOVST2 to
; leave a component out. The uninstaller (registered under HKLM\...\Uninstall\Quillon)
; removes the files it installed, and the folders it made, and nothing else.
Unicode true
SetCompressor /SOLID lzma
SetDateSave off
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include x64.nsh
!include Sections.nsh
!include ${FILES}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quillon"
Name "Quillon ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Quillon"
BrandingText "Quillon ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quillon"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "CompanyName" "corvane"
VIAddVersionKey "FileDescription" "Quillon ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "corvane"

Var Vst2Dir64
Var Vst2Dir32

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder for 64-bit hosts"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 64-bit host looks for VST 2.4 plug-ins"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 folder (64-bit)"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir64
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessVst2on64
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder for 32-bit hosts"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 32-bit host looks for VST 2.4 plug-ins"
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 folder (32-bit)"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir32
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessVst2
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; A folder the installer makes is noted (values made.<key>, and made.<key>.top for the
; outermost folder it had to make on the way), so the uninstaller removes them again when
; they are empty; a folder that was there stays.
!macro RemoveMadeFolder KEY
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "made.${KEY}"
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "made.${KEY}.top"
  ${DoWhile} $0 != ""
    RMDir "$0"
    ${If} $0 == $1
      ${ExitDo}
    ${EndIf}
    ${GetParent} $0 $0
  ${Loop}
!macroend

!macro MakeFolder KEY PATH
  ; An earlier install's folder for the same files elsewhere (another VST 2.4 folder) goes
  ; first, if it is empty now.
  ReadRegStr $R7 HKLM "${UNINSTALL_KEY}" "made.${KEY}"
  ${If} $R7 != ""
  ${AndIf} $R7 != "${PATH}"
    !insertmacro RemoveMadeFolder ${KEY}
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "made.${KEY}"
    DeleteRegValue HKLM "${UNINSTALL_KEY}" "made.${KEY}.top"
  ${EndIf}
  ${IfNot} ${FileExists} "${PATH}\*.*"
    StrCpy $R8 "${PATH}"
    ${Do}
      ${GetParent} $R8 $R9
      ${If} $R9 == ""
      ${OrIf} ${FileExists} "$R9\*.*"
        ${ExitDo}
      ${EndIf}
      StrCpy $R8 $R9
    ${Loop}
    CreateDirectory "${PATH}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "made.${KEY}" "${PATH}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "made.${KEY}.top" "$R8"
  ${EndIf}
!macroend
; Before anything is installed: the files of an earlier install go (it may have had other
; VST 2.4 folders or components), the folders it made and its records stay.
Section "-Earlier install" SecEarlier
  Call RemoveInstalledFiles
SectionEnd

Section "VST3 (64- and 32-bit hosts)" SecVst3
  ${If} ${RunningX64}
    !insertmacro MakeFolder vst3.64 "$COMMONFILES64\VST3"
    !insertmacro InstallVst3 "$COMMONFILES64\VST3"
  ${EndIf}
  !insertmacro MakeFolder vst3.32 "$COMMONFILES32\VST3"
  !insertmacro InstallVst3 "$COMMONFILES32\VST3"
  !ifdef HAVE_VST3_PRESETS  ; presets the build installs: for every user (C:\ProgramData)
    !insertmacro MakeFolder vst3presets "$APPDATA\VST3 Presets"
    !insertmacro InstallVst3Presets "$APPDATA\VST3 Presets"
  !endif
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "vst3" 1
SectionEnd

Section "CLAP (64- and 32-bit hosts)" SecClap
  ${If} ${RunningX64}
    !insertmacro MakeFolder clap.64 "$COMMONFILES64\CLAP"
    !insertmacro InstallClap64 "$COMMONFILES64\CLAP"
  ${EndIf}
  !insertmacro MakeFolder clap.32 "$COMMONFILES32\CLAP"
  !insertmacro InstallClap32 "$COMMONFILES32\CLAP"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "clap" 1
SectionEnd

Section "VST 2.4 (64- and 32-bit hosts)" SecVst2
  ${If} ${RunningX64}
    !insertmacro MakeFolder vst2.64 "$Vst2Dir64"
    !insertmacro InstallVst2x64 "$Vst2Dir64"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Dir64" "$Vst2Dir64"
  ${EndIf}
  !insertmacro MakeFolder vst2.32 "$Vst2Dir32"
  !insertmacro InstallVst2x86 "$Vst2Dir32"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Vst2Dir32" "$Vst2Dir32"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "vst2" 1
SectionEnd

Section "-Documents and uninstaller"
  !insertmacro MakeFolder doc "$INSTDIR"
  !insertmacro InstallDocs "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "Quillon ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "corvane"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" ${SIZE_KB}
SectionEnd

Function RemoveInstalledFiles
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "vst3"
  ${If} $0 == 1
    !insertmacro RemoveVst3 "$COMMONFILES64\VST3"
    !insertmacro RemoveVst3 "$COMMONFILES32\VST3"
    !insertmacro RemoveVst3Presets "$APPDATA\VST3 Presets"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "clap"
  ${If} $0 == 1
    !insertmacro RemoveClap64 "$COMMONFILES64\CLAP"
    !insertmacro RemoveClap32 "$COMMONFILES32\CLAP"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "vst2"
  ${If} $0 == 1
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Vst2Dir64"
    ${If} $1 != ""
      !insertmacro RemoveVst2x64 "$1"
    ${EndIf}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Vst2Dir32"
    ${If} $1 != ""
      !insertmacro RemoveVst2x86 "$1"
    ${EndIf}
  ${EndIf}
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "vst3"
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "clap"
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "vst2"
FunctionEnd

Function un.RemoveInstalledFiles
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "vst3"
  ${If} $0 == 1
    !insertmacro RemoveVst3 "$COMMONFILES64\VST3"
    !insertmacro RemoveVst3 "$COMMONFILES32\VST3"
    !insertmacro RemoveVst3Presets "$APPDATA\VST3 Presets"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "clap"
  ${If} $0 == 1
    !insertmacro RemoveClap64 "$COMMONFILES64\CLAP"
    !insertmacro RemoveClap32 "$COMMONFILES32\CLAP"
  ${EndIf}
  ReadRegDWORD $0 HKLM "${UNINSTALL_KEY}" "vst2"
  ${If} $0 == 1
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Vst2Dir64"
    ${If} $1 != ""
      !insertmacro RemoveVst2x64 "$1"
    ${EndIf}
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "Vst2Dir32"
    ${If} $1 != ""
      !insertmacro RemoveVst2x86 "$1"
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  Call un.RemoveInstalledFiles
  !insertmacro RemoveDocs "$INSTDIR"
  Delete "$INSTDIR\uninstall.exe"
  ; The folders it made, last made first (one may hold another's parent).
  !insertmacro RemoveMadeFolder doc
  !insertmacro RemoveMadeFolder vst2.32
  !insertmacro RemoveMadeFolder vst2.64
  !insertmacro RemoveMadeFolder clap.32
  !insertmacro RemoveMadeFolder clap.64
  !insertmacro RemoveMadeFolder vst3presets
  !insertmacro RemoveMadeFolder vst3.32
  !insertmacro RemoveMadeFolder vst3.64
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd

Function SkipUnlessVst2on64
  ${IfNot} ${SectionIsSelected} ${SecVst2}
  ${OrIfNot} ${RunningX64}
    Abort
  ${EndIf}
FunctionEnd
Function SkipUnlessVst2
  ${IfNot} ${SectionIsSelected} ${SecVst2}
    Abort
  ${EndIf}
FunctionEnd

!macro LeaveOutWhenAsked PARAMS OPTION SECTION
  ClearErrors
  ${GetOptions} ${PARAMS} "${OPTION}" $R1
  ${IfNot} ${Errors}
    !insertmacro UnselectSection ${SECTION}
  ${EndIf}
!macroend

Function .onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
  ; The earlier install's folders, else the standard ones; the command line's above both.
  ReadRegStr $Vst2Dir64 HKLM "${UNINSTALL_KEY}" "Vst2Dir64"
  ${If} $Vst2Dir64 == ""
    StrCpy $Vst2Dir64 "$COMMONFILES64\VST2"
  ${EndIf}
  ReadRegStr $Vst2Dir32 HKLM "${UNINSTALL_KEY}" "Vst2Dir32"
  ${If} $Vst2Dir32 == ""
    StrCpy $Vst2Dir32 "$COMMONFILES32\VST2"
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir64 $R1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/VST2DIR32=" $R1
  ${IfNot} ${Errors}
    StrCpy $Vst2Dir32 $R1
  ${EndIf}
  !insertmacro LeaveOutWhenAsked $R0 "/NOVST3" ${SecVst3}
  !insertmacro LeaveOutWhenAsked $R0 "/NOCLAP" ${SecClap}
  !insertmacro LeaveOutWhenAsked $R0 "/NOVST2" ${SecVst2}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

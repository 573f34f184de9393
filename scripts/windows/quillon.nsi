; The Windows installer, for 64- and 32-bit hosts: makensis -DVERSION=<v> -DFILES=<files.nsh>
; -DLICENSE=<LICENSE.txt> -DSIZE_KB=<n> -DOUTFILE=<exe> quillon.nsi (scripts/packaging/windows
; writes files.nsh from the staged builds: the macros that install and remove each
; component's files, file by file).
;   VST3: the bundle with both architectures into Common Files\VST3 of Program Files and of
;         Program Files (x86), its factory presets into C:\ProgramData\VST3 Presets
;   CLAP: Quillon.clap into Common Files\CLAP, the x64 one and the x86 one likewise
;   VST 2.4: the x64 DLL into a folder the user picks (default Common Files\VST2), the x86
;         DLL into its own (default Common Files\VST2 of Program Files (x86)), the .fxp
;         presets into "VST2 Presets" of the documents folder
;   the documents folder (default C:\Program Files\Quillon): the manual with its pages and
;         pictures, the licence, the changelog and the uninstaller
; Silent: /S, with /VST2DIR=<folder> and /VST2DIR32=<folder> (the folder quoted, or the whole
; option), /NOVST3, /NOCLAP and /NOVST2 to leave a component out, and NSIS's own
; /D=<documents folder> last and unquoted. Any other option is refused (exit code 2). The
; uninstaller (registered under HKLM\...\Uninstall\Quillon) removes the files it installed,
; and the folders it made, and nothing else.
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
!define OPTIONS "/S, /VST2DIR=<folder>, /VST2DIR32=<folder>, /NOVST3, /NOCLAP, /NOVST2, /D=<folder> (last)"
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
VIAddVersionKey "LegalCopyright" "corvane, MIT licence"

Var Vst2Dir64
Var Vst2Dir32
Var DocsGiven

; Esc, Cancel and the close box ask before quitting.
!define MUI_ABORTWARNING
!define MUI_UNABORTWARNING
!define MUI_WELCOMEPAGE_TEXT "This installs the Quillon ${VERSION} plug-in for 64- and 32-bit hosts: VST3, CLAP and VST 2.4.$\r$\n$\r$\nVST3 and CLAP go to the folders every host scans; for VST 2.4 you choose the folders your hosts scan.$\r$\n$\r$\nClose your hosts before you go on, so that they load the new files when they start again."
!insertmacro MUI_PAGE_WELCOME
!define MUI_LICENSEPAGE_TEXT_TOP "Quillon is released under the MIT licence."
!define MUI_LICENSEPAGE_TEXT_BOTTOM "The licence asks nothing of you to use Quillon; it comes with every copy. Click Next to go on."
!define MUI_LICENSEPAGE_BUTTON "&Next >"
!insertmacro MUI_PAGE_LICENSE "${LICENSE}"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_HEADER_TEXT "Documents folder"
!define MUI_PAGE_HEADER_SUBTEXT "Where the manual and the uninstaller go"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts the manual (with its pages and pictures), the licence, the changelog, the VST 2.4 presets and the uninstaller in this folder. The plug-ins themselves go to the folders hosts scan."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "Documents folder"
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder for 64-bit hosts"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 64-bit host looks for VST 2.4 plug-ins"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts the 64-bit VST 2.4 plug-in (Quillon.dll, for 64-bit hosts) in this folder. Choose the folder your 64-bit host scans for VST 2.4 plug-ins; its plug-in settings name it."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 folder (64-bit)"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir64
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessVst2on64
!insertmacro MUI_PAGE_DIRECTORY
!define MUI_PAGE_HEADER_TEXT "VST 2.4 folder for 32-bit hosts"
!define MUI_PAGE_HEADER_SUBTEXT "Where your 32-bit host looks for VST 2.4 plug-ins"
!define MUI_DIRECTORYPAGE_TEXT_TOP "Setup puts the 32-bit VST 2.4 plug-in (Quillon.dll, for 32-bit hosts) in this folder. Choose the folder your 32-bit host scans for VST 2.4 plug-ins; it must not be the 64-bit one."
!define MUI_DIRECTORYPAGE_TEXT_DESTINATION "VST 2.4 folder (32-bit)"
!define MUI_DIRECTORYPAGE_VARIABLE $Vst2Dir32
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipUnlessVst2
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE CheckVst2Folders
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TEXT "Quillon ${VERSION} is installed. Rescan the plug-ins in your hosts. The manual is manual.md in the documents folder."
!insertmacro MUI_PAGE_FINISH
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

; A noted folder goes, where it is empty, and so does its note: a folder of an earlier
; install that this one does not use (another documents folder, a component left out).
!macro ForgetMadeFolder KEY
  !insertmacro RemoveMadeFolder ${KEY}
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "made.${KEY}"
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "made.${KEY}.top"
!macroend

; The files an install put there, by what its records say: the components it installed, its
; VST 2.4 folders and its documents folder. The installer calls it before installing (an
; earlier install may have had other folders or components; its made folders stay noted),
; the uninstaller to uninstall.
!macro RemoveInstalledFilesFunction UN
Function ${UN}RemoveInstalledFiles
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
    ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $1 != ""
      !insertmacro RemoveVst2Presets "$1\VST2 Presets"
    ${EndIf}
  ${EndIf}
  ReadRegStr $1 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $1 != ""
    !insertmacro RemoveDocs "$1"
    Delete "$1\uninstall.exe"
  ${EndIf}
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "vst3"
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "clap"
  DeleteRegValue HKLM "${UNINSTALL_KEY}" "vst2"
FunctionEnd
!macroend
!insertmacro RemoveInstalledFilesFunction ""
!insertmacro RemoveInstalledFilesFunction "un."

Section "-Earlier install" SecEarlier
  ReadRegStr $R0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  Call RemoveInstalledFiles
  ; Another documents folder this time: the earlier one goes where it is empty now.
  ${If} $R0 != ""
  ${AndIf} $R0 != $INSTDIR
    !insertmacro ForgetMadeFolder vst2presets
    !insertmacro ForgetMadeFolder doc
  ${EndIf}
SectionEnd

Section "VST3 (64- and 32-bit hosts)" SecVst3
  ${If} ${RunningX64}
    !insertmacro MakeFolder vst3.64 "$COMMONFILES64\VST3"
    !insertmacro InstallVst3 "$COMMONFILES64\VST3"
  ${EndIf}
  !insertmacro MakeFolder vst3.32 "$COMMONFILES32\VST3"
  !insertmacro InstallVst3 "$COMMONFILES32\VST3"
  ; The factory presets, for every user (C:\ProgramData\VST3 Presets).
  !insertmacro MakeFolder vst3presets "$APPDATA\VST3 Presets"
  !insertmacro InstallVst3Presets "$APPDATA\VST3 Presets"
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
  ; The .fxp presets, which a VST 2.4 host loads from any folder.
  !insertmacro MakeFolder doc "$INSTDIR"
  !insertmacro MakeFolder vst2presets "$INSTDIR\VST2 Presets"
  !insertmacro InstallVst2Presets "$INSTDIR\VST2 Presets"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "vst2" 1
SectionEnd

Section "-Documents and uninstaller"
  ${IfNot} ${SectionIsSelected} ${SecVst3}
    !insertmacro ForgetMadeFolder vst3presets
    !insertmacro ForgetMadeFolder vst3.32
    !insertmacro ForgetMadeFolder vst3.64
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecClap}
    !insertmacro ForgetMadeFolder clap.32
    !insertmacro ForgetMadeFolder clap.64
  ${EndIf}
  ${IfNot} ${SectionIsSelected} ${SecVst2}
    !insertmacro ForgetMadeFolder vst2presets
    !insertmacro ForgetMadeFolder vst2.32
    !insertmacro ForgetMadeFolder vst2.64
  ${EndIf}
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

Section "Uninstall"
  Call un.RemoveInstalledFiles
  ; The folders it made, last made first (one may hold another's parent).
  !insertmacro RemoveMadeFolder vst2presets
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
; The two DLLs share a name: one folder for both would leave only the last.
Function CheckVst2Folders
  ${If} ${RunningX64}
  ${AndIf} $Vst2Dir64 == $Vst2Dir32
    MessageBox MB_ICONEXCLAMATION "The 64-bit and the 32-bit VST 2.4 folders must differ: both DLLs are called Quillon.dll."
    Abort
  ${EndIf}
FunctionEnd

; Refuses the command line: says why (a message box, or in silent mode the exit code 2).
!macro Refuse TEXT
  MessageBox MB_ICONSTOP "${TEXT}$\r$\n$\r$\nOptions: ${OPTIONS}" /SD IDOK
  SetErrorLevel 2
  Quit
!macroend

; An option's folder: a full path (a drive or a network share), without the quotes.
!macro TakeFolder OPTION VAR
  ${If} $R2 == ""
    !insertmacro Refuse "${OPTION} needs a folder."
  ${EndIf}
  StrCpy $R4 $R2 1 1
  StrCpy $R5 $R2 2
  ${If} $R4 != ":"
  ${AndIf} $R5 != "\\"
    !insertmacro Refuse "${OPTION} needs a full path (like C:\VST), not $\"$R2$\"."
  ${EndIf}
  StrCpy ${VAR} $R2
!macroend

; One word of the command line in $R1: an option and its value.
Function TakeOption
  StrCpy $R3 $R1 9
  ${If} $R3 == "/VST2DIR="
    StrCpy $R2 $R1 "" 9
    !insertmacro TakeFolder "/VST2DIR=" $Vst2Dir64
    Return
  ${EndIf}
  StrCpy $R3 $R1 11
  ${If} $R3 == "/VST2DIR32="
    StrCpy $R2 $R1 "" 11
    !insertmacro TakeFolder "/VST2DIR32=" $Vst2Dir32
    Return
  ${EndIf}
  ${If} $R1 == "/NOVST3"
    !insertmacro UnselectSection ${SecVst3}
  ${ElseIf} $R1 == "/NOCLAP"
    !insertmacro UnselectSection ${SecClap}
  ${ElseIf} $R1 == "/NOVST2"
    !insertmacro UnselectSection ${SecVst2}
  ${ElseIf} $R1 == "/S"
  ${ElseIf} $R1 == "/NCRC"
  ${Else}
    !insertmacro Refuse "Unknown option: $R1"
  ${EndIf}
FunctionEnd

; The command line, split into words as Windows programs split theirs: blanks separate words
; outside double quotes, and the quotes themselves are dropped, so "/VST2DIR=C:\My Plugins"
; and /VST2DIR="C:\My Plugins" give the same word. NSIS's own /D= takes the rest of the line.
Function TakeOptions
  ${GetParameters} $R0
  StrCpy $R1 ""   ; the word so far
  StrCpy $R6 0    ; 1 inside quotes
  StrCpy $R7 0    ; the index in the line
  StrCpy $R9 0    ; 1 when a word has started (an empty "" is a word)
  ${Do}
    StrCpy $R8 $R0 1 $R7
    IntOp $R7 $R7 + 1
    ${If} $R8 == ""
      Call EndWord
      ${ExitDo}
    ${ElseIf} $R8 == '"'
      IntOp $R6 1 - $R6
      StrCpy $R9 1
    ${ElseIf} $R8 == " "
    ${AndIf} $R6 == 0
      Call EndWord
      ${If} $DocsGiven == 1
        ${ExitDo}
      ${EndIf}
    ${Else}
      StrCpy $R1 "$R1$R8"
      StrCpy $R9 1
    ${EndIf}
  ${Loop}
FunctionEnd
Function EndWord
  ${If} $R9 == 1
    StrCpy $R3 $R1 3
    ${If} $R3 == "/D="
      StrCpy $DocsGiven 1
    ${Else}
      Call TakeOption
    ${EndIf}
  ${EndIf}
  StrCpy $R1 ""
  StrCpy $R9 0
FunctionEnd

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
  StrCpy $DocsGiven 0
  Call TakeOptions
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $DocsGiven == 0
    StrCpy $INSTDIR $0
  ${EndIf}
FunctionEnd

Function un.onInit
  SetShellVarContext all
  ${If} ${RunningX64}
    SetRegView 64
  ${EndIf}
FunctionEnd

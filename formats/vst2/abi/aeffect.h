// The binary contract between a VST 2.4 host and a plug-in: the AEffect record,
// the request codes in both directions, flags and text limits. Written from the
// interface's public description; the layout is checked by the asserts at the end.
#pragma once

#include <cstddef>
#include <cstdint>

// The calling convention of every function either side calls through this record, and of
// the entry point: cdecl, spelt out for 32-bit x86 so that no compiler flag (-mrtd, a
// stdcall default) can change what hosts rely on. 64-bit targets have one convention.
#if defined(__i386__) && defined(__GNUC__)
#define VSTCALLBACK __attribute__((__cdecl__))  // the reserved spelling: <windows.h> defines cdecl
#elif defined(_M_IX86)
#define VSTCALLBACK __cdecl
#else
#define VSTCALLBACK
#endif

using VstInt32 = std::int32_t;
using VstIntPtr = std::intptr_t;

struct AEffect;

// Host side: the callback the plug-in may call (we call it once, for audioMasterVersion).
using audioMasterCallback = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode,
                                                    VstInt32 index, VstIntPtr value, void* ptr,
                                                    float opt);
// Plug-in side: the entries the host calls through the record.
using AEffectDispatcherProc = VstIntPtr(VSTCALLBACK*)(AEffect* effect, VstInt32 opcode,
                                                      VstInt32 index, VstIntPtr value, void* ptr,
                                                      float opt);
using AEffectProcessProc = void(VSTCALLBACK*)(AEffect* effect, float** inputs, float** outputs,
                                              VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void(VSTCALLBACK*)(AEffect* effect, double** inputs,
                                                    double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void(VSTCALLBACK*)(AEffect* effect, VstInt32 index,
                                                   float parameter);
using AEffectGetParameterProc = float(VSTCALLBACK*)(AEffect* effect, VstInt32 index);

// The four characters "VstP", first in the most significant byte.
constexpr VstInt32 kEffectMagic = 0x56737450;
// What effGetVstVersion answers for a VST 2.4 plug-in.
constexpr VstInt32 kVstVersion = 2400;

struct AEffect {
    VstInt32 magic;                        // kEffectMagic
    AEffectDispatcherProc dispatcher;      // every effXxx request
    AEffectProcessProc process;            // deprecated accumulating process
    AEffectSetParameterProc setParameter;  // [any thread]
    AEffectGetParameterProc getParameter;  // [any thread]
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    VstInt32 flags;                                   // effFlagsXxx bits
    VstIntPtr resvd1;                                 // reserved for the host, zero
    VstIntPtr resvd2;                                 // reserved for the host, zero
    VstInt32 initialDelay;                            // latency in samples
    VstInt32 realQualities;                           // unused, zero
    VstInt32 offQualities;                            // unused, zero
    float ioRatio;                                    // unused, 1.0
    void* object;                                     // the plug-in's own object
    void* user;                                       // the host's, never touched by the plug-in
    VstInt32 uniqueID;                                // four-character code
    VstInt32 version;                                 // plug-in version
    AEffectProcessProc processReplacing;              // [audio thread] 32-bit
    AEffectProcessDoubleProc processDoubleReplacing;  // [audio thread] 64-bit
    char future[56];                                  // reserved, zero
};

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(AEffect) == 192, "AEffect must keep its 64-bit layout");
static_assert(offsetof(AEffect, dispatcher) == 8, "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == 40, "AEffect layout");
static_assert(offsetof(AEffect, flags) == 56, "AEffect layout");
static_assert(offsetof(AEffect, resvd1) == 64, "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == 80, "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == 92, "AEffect layout");
static_assert(offsetof(AEffect, object) == 96, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 112, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 120, "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == 128, "AEffect layout");
static_assert(offsetof(AEffect, future) == 136, "AEffect layout");
#elif INTPTR_MAX == INT32_MAX
static_assert(sizeof(AEffect) == 144, "AEffect must keep its 32-bit layout");
static_assert(offsetof(AEffect, dispatcher) == 4, "AEffect layout");
static_assert(offsetof(AEffect, numPrograms) == 20, "AEffect layout");
static_assert(offsetof(AEffect, flags) == 36, "AEffect layout");
static_assert(offsetof(AEffect, resvd1) == 40, "AEffect layout");
static_assert(offsetof(AEffect, initialDelay) == 48, "AEffect layout");
static_assert(offsetof(AEffect, ioRatio) == 60, "AEffect layout");
static_assert(offsetof(AEffect, object) == 64, "AEffect layout");
static_assert(offsetof(AEffect, uniqueID) == 72, "AEffect layout");
static_assert(offsetof(AEffect, processReplacing) == 80, "AEffect layout");
static_assert(offsetof(AEffect, processDoubleReplacing) == 84, "AEffect layout");
static_assert(offsetof(AEffect, future) == 88, "AEffect layout");
#endif

// AEffect::flags
constexpr VstInt32 effFlagsHasEditor = 1 << 0;
constexpr VstInt32 effFlagsCanReplacing = 1 << 4;
constexpr VstInt32 effFlagsProgramChunks = 1 << 5;
constexpr VstInt32 effFlagsIsSynth = 1 << 8;
constexpr VstInt32 effFlagsNoSoundInStop = 1 << 9;
constexpr VstInt32 effFlagsCanDoubleReplacing = 1 << 12;

// Text limits, in characters, not counting the closing zero byte.
constexpr VstInt32 kVstMaxProgNameLen = 24;
constexpr VstInt32 kVstMaxParamStrLen = 8;
constexpr VstInt32 kVstMaxVendorStrLen = 64;
constexpr VstInt32 kVstMaxProductStrLen = 64;
constexpr VstInt32 kVstMaxEffectNameLen = 32;

// effGetPlugCategory answers
constexpr VstInt32 kPlugCategUnknown = 0;
constexpr VstInt32 kPlugCategEffect = 1;

// Requests from the host to the plug-in (the dispatcher's opcode).
enum : VstInt32 {
    effOpen = 0,             // after creation; returns 0
    effClose = 1,            // destroys the instance; returns 1
    effSetProgram = 2,       // value: program number
    effGetProgram = 3,       // returns the current program number
    effSetProgramName = 4,   // ptr: zero-terminated name (at most kVstMaxProgNameLen used)
    effGetProgramName = 5,   // ptr: buffer of kVstMaxProgNameLen + 1 bytes
    effGetParamLabel = 6,    // index; ptr: buffer of kVstMaxParamStrLen + 1 bytes
    effGetParamDisplay = 7,  // index; ptr: buffer of kVstMaxParamStrLen + 1 bytes
    effGetParamName = 8,     // index; ptr: buffer of kVstMaxParamStrLen + 1 bytes
    effSetSampleRate = 10,   // opt: sample rate in Hz
    effSetBlockSize = 11,    // value: largest block the host will send
    effMainsChanged = 12,    // value: 0 suspend, otherwise resume
    effEditGetRect = 13,     // ptr: receives an ERect*; no editor: returns 0
    effEditOpen = 14,        // ptr: parent window
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,  // deprecated
    effGetChunk = 23,  // ptr: void** receiving the data; index: 1 program, 0 bank; returns size
    effSetChunk = 24,  // ptr: data; value: size in bytes; index as above
    effProcessEvents = 25,          // ptr: VstEvents*
    effCanBeAutomated = 26,         // index; returns 1 if the parameter may be automated
    effString2Parameter = 27,       // index; ptr: text
    effGetProgramNameIndexed = 29,  // index: program; ptr: buffer
    effGetInputProperties = 33,     // index; ptr: VstPinProperties*
    effGetOutputProperties = 34,    // index; ptr: VstPinProperties*
    effGetPlugCategory = 35,        // returns a kPlugCategXxx value
    effSetSpeakerArrangement = 42,
    effSetBypass = 44,         // value: 1 bypass
    effGetEffectName = 45,     // ptr: buffer of kVstMaxEffectNameLen + 1 bytes; returns 1
    effGetVendorString = 47,   // ptr: buffer of kVstMaxVendorStrLen + 1 bytes; returns 1
    effGetProductString = 48,  // ptr: buffer of kVstMaxProductStrLen + 1 bytes; returns 1
    effGetVendorVersion = 49,  // returns the vendor's version number
    effVendorSpecific = 50,
    effCanDo = 51,        // ptr: zero-terminated text; returns 1 yes, -1 no, 0 don't know
    effGetTailSize = 52,  // returns the tail in samples; 0 for the default
    effIdle = 53,
    effGetParameterProperties = 56,  // index; ptr: VstParameterProperties*
    effGetVstVersion = 58,           // returns kVstVersion
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effGetMidiKeyName = 66,
    effBeginSetProgram = 67,
    effEndSetProgram = 68,
    effGetSpeakerArrangement = 69,
    effShellGetNextPlugin = 70,
    effStartProcess = 71,
    effStopProcess = 72,
    effSetTotalSampleToProcess = 73,
    effSetPanLaw = 74,
    effBeginLoadBank = 75,
    effBeginLoadProgram = 76,
    effSetProcessPrecision = 77,  // value: 0 single, 1 double
    effGetNumMidiInputChannels = 78,
    effGetNumMidiOutputChannels = 79,
};

// Requests from the plug-in to the host (the callback's opcode).
enum : VstInt32 {
    audioMasterAutomate = 0,  // index: parameter; opt: value
    audioMasterVersion = 1,   // returns the host's VST version, 0 for none
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterIOChanged = 13,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

// The entry point every VST 2.4 library exports (also under the name "main").
using VstPluginMainProc = AEffect*(VSTCALLBACK*)(audioMasterCallback audioMaster);

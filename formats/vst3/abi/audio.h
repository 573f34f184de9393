// The VST3 binary interface, part three: the audio side of a plug-in. IComponent (buses,
// activation, state), IAudioProcessor (arrangements, setup, process) and what process()
// receives: ProcessData, the audio buffers and the parameter changes of the block.
#pragma once

#include <cstddef>

#include "formats/vst3/abi/base.h"

namespace quillon::vst3 {

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using ParamID = uint32;
using ParamValue = double;  // normalised 0..1
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;  // a bit per speaker

enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
enum BusTypes : BusType { kMain = 0, kAux = 1 };
enum IoModes : IoMode { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };

namespace SpeakerArr {
inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kSpeakerL = 1 << 0;
inline constexpr SpeakerArrangement kSpeakerR = 1 << 1;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
static_assert(kStereo == 0x3);
}  // namespace SpeakerArr

struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, channelCount) == 8 && offsetof(BusInfo, name) == 12 &&
              offsetof(BusInfo, busType) == 268 && offsetof(BusInfo, flags) == 272);

struct RoutingInfo {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;  // -1: all channels
};
static_assert(sizeof(RoutingInfo) == 12);

// The processing part of a plug-in (on IPluginBase: initialize 3, terminate 4).
class IComponent : public IPluginBase {
public:
    // Slot 5. The class id of the separate edit controller; a component that is its own
    // controller has none.
    virtual tresult QUILLON_VST3_CALL getControllerClassId(TUID classId) = 0;
    virtual tresult QUILLON_VST3_CALL setIoMode(IoMode mode) = 0;                       // slot 6
    virtual int32 QUILLON_VST3_CALL getBusCount(MediaType type, BusDirection dir) = 0;  // slot 7
    virtual tresult QUILLON_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                 BusInfo& bus) = 0;  // slot 8
    virtual tresult QUILLON_VST3_CALL getRoutingInfo(RoutingInfo& inInfo,
                                                     RoutingInfo& outInfo) = 0;  // slot 9
    virtual tresult QUILLON_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                                  TBool state) = 0;   // slot 10
    virtual tresult QUILLON_VST3_CALL setActive(TBool state) = 0;     // slot 11
    virtual tresult QUILLON_VST3_CALL setState(IBStream* state) = 0;  // slot 12
    virtual tresult QUILLON_VST3_CALL getState(IBStream* state) = 0;  // slot 13
    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);

protected:
    ~IComponent() = default;
};

enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
inline constexpr uint32 kNoTail = 0;

struct ProcessSetup {
    int32 processMode;         // ProcessModes
    int32 symbolicSampleSize;  // SymbolicSampleSizes
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};
static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);

// One bus's channels for one block; which member of the union holds them follows
// ProcessData::symbolicSampleSize.
struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;  // a bit per channel that is all zeros
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
              offsetof(AudioBusBuffers, channelBuffers32) == 16 &&
              offsetof(AudioBusBuffers, channelBuffers64) == 16);

// The changes of one parameter within a block: points (sample offset, value) in time order.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID QUILLON_VST3_CALL getParameterId() = 0;  // slot 3
    virtual int32 QUILLON_VST3_CALL getPointCount() = 0;     // slot 4
    virtual tresult QUILLON_VST3_CALL getPoint(int32 index, int32& sampleOffset,
                                               ParamValue& value) = 0;  // slot 5
    virtual tresult QUILLON_VST3_CALL addPoint(int32 sampleOffset, ParamValue value,
                                               int32& index) = 0;  // slot 6
    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);

protected:
    ~IParamValueQueue() = default;
};

// All parameter changes of a block, one queue per parameter.
class IParameterChanges : public FUnknown {
public:
    virtual int32 QUILLON_VST3_CALL getParameterCount() = 0;                        // slot 3
    virtual IParamValueQueue* QUILLON_VST3_CALL getParameterData(int32 index) = 0;  // slot 4
    virtual IParamValueQueue* QUILLON_VST3_CALL addParameterData(const ParamID& id,
                                                                 int32& index) = 0;  // slot 5
    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);

protected:
    ~IParameterChanges() = default;
};

class IEventList;       // note events: this plug-in has no event bus
struct ProcessContext;  // transport and tempo: this plug-in reads none of it

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;   // buses in inputs
    int32 numOutputs;  // buses in outputs
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};
#if UINTPTR_MAX > 0xFFFFFFFFu
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, numOutputs) == 16 && offsetof(ProcessData, inputs) == 24 &&
              offsetof(ProcessData, outputs) == 32 &&
              offsetof(ProcessData, inputParameterChanges) == 40 &&
              offsetof(ProcessData, outputParameterChanges) == 48 &&
              offsetof(ProcessData, inputEvents) == 56 &&
              offsetof(ProcessData, outputEvents) == 64 &&
              offsetof(ProcessData, processContext) == 72);
#else  // 32-bit pointers follow the five counts directly
static_assert(sizeof(ProcessData) == 48 && offsetof(ProcessData, inputs) == 20 &&
              offsetof(ProcessData, processContext) == 44);
#endif

// The audio processing of a component. Derives from FUnknown directly, not IPluginBase.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult QUILLON_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs,
                                                         int32 numOuts) = 0;  // slot 3
    virtual tresult QUILLON_VST3_CALL getBusArrangement(BusDirection dir, int32 index,
                                                        SpeakerArrangement& arr) = 0;      // slot 4
    virtual tresult QUILLON_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;  // 5
    virtual uint32 QUILLON_VST3_CALL getLatencySamples() = 0;                              // slot 6
    virtual tresult QUILLON_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;            // slot 7
    virtual tresult QUILLON_VST3_CALL setProcessing(TBool state) = 0;                      // slot 8
    virtual tresult QUILLON_VST3_CALL process(ProcessData& data) = 0;                      // slot 9
    virtual uint32 QUILLON_VST3_CALL getTailSamples() = 0;  // slot 10
    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    ~IAudioProcessor() = default;
};

// What a processor reads from the process context, as flags (tempo, transport, time
// signature and so on); a host fills in only those. 0: nothing.
class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 QUILLON_VST3_CALL getProcessContextRequirements() = 0;  // slot 3
    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};

}  // namespace quillon::vst3

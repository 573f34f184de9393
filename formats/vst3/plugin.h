// Quillon as a VST3 plug-in: one object that is the component, the audio processor and
// the edit controller at once, each interface's calls translated into calls of the
// instance layer, as the VST 2.4 module's are.
#pragma once

#include <atomic>
#include <cstddef>

#include "description/description.h"
#include "description/identity.h"
#include "engine/params.h"
#include "formats/common/instance.h"
#include "formats/vst3/abi/audio.h"
#include "formats/vst3/abi/base.h"
#include "formats/vst3/abi/controller.h"

namespace quillon::vst3 {

// The class id of the effect (permanent: description/identity.h).
inline constexpr Uid effectClassId =
    makeUid(vst3ClassWords[0], vst3ClassWords[1], vst3ClassWords[2], vst3ClassWords[3]);

// IComponent and IEditController both declare setState and getState with the same
// signature but different meanings: these two sides give each interface its own final
// overriders, which forward to the effect's differently named functions.
template <class Effect>
class ComponentSide : public IComponent {
public:
    tresult QUILLON_VST3_CALL setState(IBStream* state) final {
        return static_cast<Effect*>(this)->setComponentSideState(state);
    }
    tresult QUILLON_VST3_CALL getState(IBStream* state) final {
        return static_cast<Effect*>(this)->getComponentSideState(state);
    }

protected:
    ~ComponentSide() = default;
};

template <class Effect>
class ControllerSide : public IEditController {
public:
    tresult QUILLON_VST3_CALL setState(IBStream* state) final {
        return static_cast<Effect*>(this)->setControllerSideState(state);
    }
    tresult QUILLON_VST3_CALL getState(IBStream* state) final {
        return static_cast<Effect*>(this)->getControllerSideState(state);
    }

protected:
    ~ControllerSide() = default;
};

// One instance. Created with one reference; destroyed by the release that takes the count
// to zero. The parameters the engine processes with arrive only through process() and the
// component state; the controller's values (getParamNormalized) are what the host told the
// controller. Threads: process() on the audio thread; everything else from any thread.
class Effect final : public ComponentSide<Effect>,
                     public IAudioProcessor,
                     public IProcessContextRequirements,
                     public ControllerSide<Effect> {
public:
    // The engine takes its defaults and draws its two noise seeds from rand(), as the VST
    // 2.4 instance does at creation.
    Effect() noexcept;

    // FUnknown, for every interface: FUnknown, IPluginBase, IComponent, IAudioProcessor,
    // IProcessContextRequirements, IEditController (FUnknown and IPluginBase answer with
    // the component).
    tresult QUILLON_VST3_CALL queryInterface(const TUID id, void** object) override;
    uint32 QUILLON_VST3_CALL addRef() override;
    uint32 QUILLON_VST3_CALL release() override;

    // IPluginBase, once per interface: hosts call them for the component and again for
    // the controller. Neither changes anything; the host context is not kept.
    tresult QUILLON_VST3_CALL initialize(FUnknown* context) override;
    tresult QUILLON_VST3_CALL terminate() override;

    // IComponent: one stereo main audio input and one output bus, no event buses.
    tresult QUILLON_VST3_CALL getControllerClassId(TUID classId) override;
    tresult QUILLON_VST3_CALL setIoMode(IoMode mode) override;
    int32 QUILLON_VST3_CALL getBusCount(MediaType type, BusDirection dir) override;
    tresult QUILLON_VST3_CALL getBusInfo(MediaType type, BusDirection dir, int32 index,
                                         BusInfo& bus) override;
    tresult QUILLON_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult QUILLON_VST3_CALL activateBus(MediaType type, BusDirection dir, int32 index,
                                          TBool state) override;
    tresult QUILLON_VST3_CALL setActive(TBool state) override;  // changes nothing

    // IAudioProcessor.
    tresult QUILLON_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs,
                                                 int32 numOuts) override;
    tresult QUILLON_VST3_CALL getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arr) override;
    tresult QUILLON_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 QUILLON_VST3_CALL getLatencySamples() override { return 0; }
    // Stores the rate the next block uses (in single precision, as VST 2.4 hands it over);
    // a setup for a sample size the plug-in cannot process is refused and changes nothing.
    tresult QUILLON_VST3_CALL setupProcessing(ProcessSetup& setup) override;
    tresult QUILLON_VST3_CALL setProcessing(TBool state) override;  // changes nothing
    // [audio thread] One block of the VST 2.4 path; see plugin.cpp.
    tresult QUILLON_VST3_CALL process(ProcessData& data) override;
    uint32 QUILLON_VST3_CALL getTailSamples() override { return kNoTail; }

    // IProcessContextRequirements: the engine reads nothing of the process context.
    uint32 QUILLON_VST3_CALL getProcessContextRequirements() override { return 0; }

    // IEditController: ten parameters, ids 0..9 in the VST 2.4 order, normalised values
    // that are their own plain values.
    tresult QUILLON_VST3_CALL setComponentState(IBStream* state) override;
    int32 QUILLON_VST3_CALL getParameterCount() override;
    tresult QUILLON_VST3_CALL getParameterInfo(int32 paramIndex, ParameterInfo& info) override;
    tresult QUILLON_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                    String128 string) override;
    tresult QUILLON_VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                    ParamValue& valueNormalized) override;
    ParamValue QUILLON_VST3_CALL normalizedParamToPlain(ParamID id,
                                                        ParamValue valueNormalized) override;
    ParamValue QUILLON_VST3_CALL plainParamToNormalized(ParamID id, ParamValue plainValue) override;
    ParamValue QUILLON_VST3_CALL getParamNormalized(ParamID id) override;
    tresult QUILLON_VST3_CALL setParamNormalized(ParamID id, ParamValue value) override;
    tresult QUILLON_VST3_CALL setComponentHandler(IComponentHandler* handler) override;
    IPlugView* QUILLON_VST3_CALL createView(FIDString name) override;  // no editor: null

    // The two sides' states. The component's is the 40-byte VST 2.4 chunk; the
    // controller has none of its own.
    tresult setComponentSideState(IBStream* state);
    tresult getComponentSideState(IBStream* state);
    tresult setControllerSideState(IBStream* state);
    tresult getControllerSideState(IBStream* state);

private:
    ~Effect() = default;  // only release() destroys

    template <class Sample>
    tresult processBlock(ProcessData& data) noexcept;

    std::atomic<uint32> references{1};
    std::atomic<double> shown[paramCount];  // the controller's values
    Instance instance;
};

}  // namespace quillon::vst3

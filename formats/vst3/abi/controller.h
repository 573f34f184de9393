// The VST3 binary interface, part four: the edit side of a plug-in. IEditController
// (parameters, their texts, the controller's state), ParameterInfo, and what the host
// offers the controller: IComponentHandler, IConnectionPoint, IHostApplication.
#pragma once

#include <cstddef>

#include "formats/vst3/abi/audio.h"
#include "formats/vst3/abi/base.h"

namespace quillon::vst3 {

using UnitID = int32;
inline constexpr UnitID kRootUnitId = 0;

struct ParameterInfo {
    enum ParameterFlags : int32 {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    int32 stepCount;  // 0: continuous
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};
static_assert(sizeof(ParameterInfo) == 792);
static_assert(offsetof(ParameterInfo, title) == 4 && offsetof(ParameterInfo, shortTitle) == 260 &&
              offsetof(ParameterInfo, units) == 516 && offsetof(ParameterInfo, stepCount) == 772 &&
              offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
              offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);

// The host's side of parameter edits made in the plug-in (this plug-in makes none).
class IComponentHandler : public FUnknown {
public:
    virtual tresult QUILLON_VST3_CALL beginEdit(ParamID id) = 0;  // slot 3
    virtual tresult QUILLON_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) = 0;  // 4
    virtual tresult QUILLON_VST3_CALL endEdit(ParamID id) = 0;            // slot 5
    virtual tresult QUILLON_VST3_CALL restartComponent(int32 flags) = 0;  // slot 6
    static constexpr Uid iid = makeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

protected:
    ~IComponentHandler() = default;
};

class IPlugView;  // an editor window: this plug-in has none
class IMessage;

// Messages between a separate component and controller; a component that is its own
// controller needs none.
class IConnectionPoint : public FUnknown {
public:
    virtual tresult QUILLON_VST3_CALL connect(IConnectionPoint* other) = 0;     // slot 3
    virtual tresult QUILLON_VST3_CALL disconnect(IConnectionPoint* other) = 0;  // slot 4
    virtual tresult QUILLON_VST3_CALL notify(IMessage* message) = 0;            // slot 5
    static constexpr Uid iid = makeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);

protected:
    ~IConnectionPoint() = default;
};

// The host's context object, handed to initialize().
class IHostApplication : public FUnknown {
public:
    virtual tresult QUILLON_VST3_CALL getName(String128 name) = 0;  // slot 3
    virtual tresult QUILLON_VST3_CALL createInstance(TUID cid, TUID id, void** object) = 0;  // 4
    static constexpr Uid iid = makeUid(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);

protected:
    ~IHostApplication() = default;
};

// The parameters as the host shows and edits them (on IPluginBase: initialize 3,
// terminate 4). Values are normalised 0..1.
class IEditController : public IPluginBase {
public:
    // Slot 5. The component's state (as IComponent::getState wrote it), for the
    // controller to show.
    virtual tresult QUILLON_VST3_CALL setComponentState(IBStream* state) = 0;
    virtual tresult QUILLON_VST3_CALL setState(IBStream* state) = 0;  // slot 6: controller's own
    virtual tresult QUILLON_VST3_CALL getState(IBStream* state) = 0;  // slot 7
    virtual int32 QUILLON_VST3_CALL getParameterCount() = 0;          // slot 8
    virtual tresult QUILLON_VST3_CALL getParameterInfo(int32 paramIndex,
                                                       ParameterInfo& info) = 0;  // slot 9
    virtual tresult QUILLON_VST3_CALL getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                            String128 string) = 0;  // slot 10
    virtual tresult QUILLON_VST3_CALL getParamValueByString(ParamID id, TChar* string,
                                                            ParamValue& valueNormalized) = 0;  // 11
    virtual ParamValue QUILLON_VST3_CALL
    normalizedParamToPlain(ParamID id,
                           ParamValue valueNormalized) = 0;  // 12
    virtual ParamValue QUILLON_VST3_CALL plainParamToNormalized(ParamID id,
                                                                ParamValue plainValue) = 0;  // 13
    virtual ParamValue QUILLON_VST3_CALL getParamNormalized(ParamID id) = 0;  // slot 14
    virtual tresult QUILLON_VST3_CALL setParamNormalized(ParamID id, ParamValue value) = 0;  // 15
    virtual tresult QUILLON_VST3_CALL setComponentHandler(IComponentHandler* handler) = 0;   // 16
    virtual IPlugView* QUILLON_VST3_CALL createView(FIDString name) = 0;  // slot 17
    static constexpr Uid iid = makeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

protected:
    ~IEditController() = default;
};

}  // namespace quillon::vst3

// The built Quillon.vst3 bundle as only VST3 shows it, loaded as a VST3 host loads it
// (GetPluginFactory of the module the bundle's name leads to) and checked against the
// interface: the module's entry and exit, ids, the factory, references and interfaces, the
// methods' slots, the lifecycle, buses, parameters and their texts (against the VST 2.4
// module's), the controller's side of the state and the blocks it refuses. What every format
// must do (audio equal to the engine's, the state's contents, threads, allocation) is the
// conformance suite's (tests/conformance).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/params.h"
#include "tests/support/signal.h"
#include "tests/support/state_bytes.h"
#include "tests/support/vst2_module.h"
#include "tests/vst3/built_bundle.h"
#include "tools/host/vst2_host.h"
#include "tools/host/vst3_host.h"

namespace {

using namespace quillon::vst3;
using quillon::vst3::test::builtBundle;
using quillon::vst3::test::MemoryStream;
using quillon::vst3::test::ParameterChanges;
using quillon::vst3::test::query;
using quillon::vst3::test::Ref;
using quillon::vst3::test::Vst3Module;

// Valid ids run from 0 to 9, and the tests use this count itself as the first id that must be
// refused. It also fixes the state's length: ten floats of 4 bytes make the 40 bytes expected
// below.
constexpr int32 parameterCount = 10;

// Every instance draws its noise seeds from rand() when it is created: seeding it first
// makes a VST3 effect and an engine start alike.
Ref<IComponent> makeEffect(unsigned seed = 1) {
    std::srand(seed);
    Ref<IComponent> effect = builtBundle().create<IComponent>();
    // A fatal ASSERT cannot be used in a function that returns a value, so a failed creation is
    // only recorded here and an empty reference goes back to the test.
    EXPECT_TRUE(effect);
    return effect;
}

// The VST 2.4 module's instance serves as the reference for names, labels, defaults and texts. It
// is seeded in the same way as makeEffect, and on failure the pointer is null, which the caller
// must check.
std::unique_ptr<quillon::host::Instance> makeVst2(unsigned seed = 1) {
    std::srand(seed);
    std::string error;
    auto instance = quillon::host::Instance::create(vst2Module(), error);
    EXPECT_TRUE(instance) << error;
    return instance;
}

std::string idText(const int8* bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        // The bytes are signed, so they are made unsigned before the shift. The byte 0xE8 is
        // stored as -24; as unsigned 232 it gives 14 and 8, the digits "e8", while shifting the
        // negative value would give a negative index.
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// A method called by its slot number through the object's vtable, not through the C++
// declarations: the slot numbers here are the interface's, written down independently.
template <class Result, class... Args>
Result callSlot(void* object, int slot, Args... args) {
    using Function = Result(QUILLON_VST3_CALL*)(void*, Args...);  // the methods' own convention
    // An interface pointer leads to an object whose first word is the address of its vtable. The
    // caller must therefore pass the pointer of the very interface whose slots it counts, since
    // another interface of the same effect may have another table.
    void* const* table = *static_cast<void* const* const*>(object);
    Function function = nullptr;
    // The slot is copied bytewise because a static_cast does not turn an object pointer into a
    // function pointer.
    std::memcpy(&function, &table[slot], sizeof function);
    // The object goes in as an explicit first argument, in the place where a method expects its
    // this pointer.
    return function(object, args...);
}

std::vector<unsigned char> stateOf(IComponent* component) {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes();
}

// ---- Module, factory and ids ----

TEST(Vst3Module, EntryAndExitAreCountedAndFactoryReferencesHandedOutPerCall) {
    const Vst3Module& module = builtBundle();
    EXPECT_TRUE(module.enter());
    EXPECT_TRUE(module.enter());
    EXPECT_TRUE(module.exit());
    EXPECT_TRUE(module.exit());
    EXPECT_FALSE(module.exit());  // one more exit than entries

    IPluginFactory* first = module.factory();
    IPluginFactory* second = module.factory();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    // release() answers how many references are left, so two calls of factory() count down to 1
    // and then 0. This holds only while nobody else keeps a factory reference: one leaked by an
    // earlier test in the same process would make these numbers fail.
    EXPECT_EQ(second->release(), 1u);
    EXPECT_EQ(first->release(), 0u);
}

TEST(Vst3Ids, AreTheWrittenWordsInThePlatformsByteOrder) {
#if defined(_WIN32)
    // COM order: the first word and the second's halves little-endian.
    EXPECT_EQ(idText(IComponent::iid.bytes), "31ff31e8d5f20143928ebbee25697802");
    // The class id written ac9b6aa9 a116bbbb starts here with a96a9bac 16a1 bbbb: the first four
    // bytes are reversed as one group, the next four as two pairs, and the last eight stay as
    // written.
    EXPECT_EQ(idText(builtBundle().classId().bytes), "a96a9bac16a1bbbb369a69b33e9bc9d7");
#else
    EXPECT_EQ(idText(IComponent::iid.bytes), "e831ff31f2d54301928ebbee25697802");
    EXPECT_EQ(idText(FUnknown::iid.bytes), "0000000000000000c000000000000046");
    EXPECT_EQ(idText(IEditController::iid.bytes), "dcd7bbe37742448da874aacc979c759e");
    EXPECT_EQ(idText(IComponentHandler::iid.bytes), "93a0bea30bd045db8e890b0cc1e46ac6");
    EXPECT_EQ(idText(IProcessContextRequirements::iid.bytes), "2a654303ef764e3d95b5fe83730ef6d0");
    // The class id is permanent: a host's saved sessions name it.
    EXPECT_EQ(idText(builtBundle().classId().bytes), "ac9b6aa9a116bbbb369a69b33e9bc9d7");
#endif

    const Uid ids[] = {
        FUnknown::iid,         IPluginBase::iid,       IPluginFactory::iid,
        IPluginFactory2::iid,  IPluginFactory3::iid,   IComponent::iid,
        IAudioProcessor::iid,  IEditController::iid,   IConnectionPoint::iid,
        IBStream::iid,         IParameterChanges::iid, IParamValueQueue::iid,
        IHostApplication::iid, IComponentHandler::iid, IProcessContextRequirements::iid};
    // A reference has the same address as another only when both name the same array element. So
    // the 15 pairs of an id with itself must have equal bytes and the other 210 must differ, which
    // catches an id copied to a second interface.
    for (const Uid& a : ids)
        for (const Uid& b : ids)
            EXPECT_EQ(&a == &b, std::memcmp(a.bytes, b.bytes, 16) == 0) << idText(a.bytes);
}

TEST(Vst3Factory, DescribesOneEffectClass) {
    Ref<IPluginFactory> factory(builtBundle().factory());
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "corvane");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 1);

    PClassInfo classInfo{};
    ASSERT_EQ(factory->getClassInfo(0, &classInfo), kResultOk);
    EXPECT_EQ(classInfo.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ(classInfo.category, "Audio Module Class");
    EXPECT_STREQ(classInfo.name, "Quillon");
    // With one class, 0 is the only valid index, so the indices on both sides of it are tried.
    EXPECT_EQ(factory->getClassInfo(1, &classInfo), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &classInfo), kInvalidArgument);

    Ref<IPluginFactory2> factory2 = query<IPluginFactory2>(factory.get());
    ASSERT_TRUE(factory2);
    PClassInfo2 info2{};
    ASSERT_EQ(factory2->getClassInfo2(0, &info2), kResultOk);
    // The three class records must carry the same id, because a host may read whichever version of
    // the factory interface it knows and still has to create the same class.
    EXPECT_EQ(std::memcmp(info2.cid, classInfo.cid, 16), 0);
    EXPECT_STREQ(info2.name, "Quillon");
    EXPECT_STREQ(info2.category, "Audio Module Class");
    EXPECT_STREQ(info2.subCategories, "Fx|Dynamics");
    EXPECT_STREQ(info2.vendor, "corvane");
    EXPECT_STREQ(info2.version, QUILLON_VERSION);
    EXPECT_EQ(info2.classFlags, 0u);  // one object: not distributable
    EXPECT_EQ(std::strncmp(info2.sdkVersion, "VST 3", 5), 0);

    Ref<IPluginFactory3> factory3 = query<IPluginFactory3>(factory.get());
    ASSERT_TRUE(factory3);
    PClassInfoW infoW{};
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &infoW), kResultOk);
    EXPECT_EQ(std::memcmp(infoW.cid, classInfo.cid, 16), 0);
    EXPECT_EQ(test::ascii(infoW.name, 64), "Quillon");
    EXPECT_EQ(test::ascii(infoW.vendor, 64), "corvane");
    EXPECT_EQ(test::ascii(infoW.version, 64), QUILLON_VERSION);
    EXPECT_STREQ(infoW.subCategories, "Fx|Dynamics");
    EXPECT_EQ(factory3->setHostContext(nullptr), kResultOk);

    // The pointer starts out non-null on purpose: only then does the null check show that a
    // refused query clears it, rather than leaving what the caller had there.
    void* object = &info;
    EXPECT_EQ(factory->queryInterface(IComponent::iid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
}

TEST(Vst3Factory, CreatesOnlyItsClassAsAnInterfaceItHas) {
    Ref<IPluginFactory> factory(builtBundle().factory());
    const Uid classId = builtBundle().classId();
    int sentinel = 0;
    void* object = &sentinel;
    // IComponent's id is a valid interface id but names no class of this factory, so it must be
    // refused in the place of the class id even though the interface asked for is one the effect
    // has.
    EXPECT_EQ(factory->createInstance(IComponent::iid.bytes, IComponent::iid.bytes, &object),
              kNoInterface);
    EXPECT_EQ(object, nullptr);
    object = &sentinel;
    // Here the class is right and the interface is wrong, a stream, which the effect does not
    // implement. The pointer was set to the sentinel again so that clearing it can be seen a
    // second time.
    EXPECT_EQ(factory->createInstance(classId.bytes, IBStream::iid.bytes, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(factory->createInstance(classId.bytes, IComponent::iid.bytes, nullptr),
              kInvalidArgument);

    // A host may ask for any of these interfaces at creation, not just IComponent. The reference
    // the factory used while building the object must be gone by then, or the release below would
    // answer 1 instead of 0.
    for (const Uid& id : {IComponent::iid, IAudioProcessor::iid, IEditController::iid}) {
        ASSERT_EQ(factory->createInstance(classId.bytes, id.bytes, &object), kResultOk);
        ASSERT_NE(object, nullptr);
        // The caller holds the only reference.
        EXPECT_EQ(static_cast<FUnknown*>(object)->release(), 0u);
    }
}

// ---- References and interfaces ----

TEST(Vst3Effect, AnswersItsInterfacesWithOneIdentityAndCountsReferencesBackToZero) {
    Ref<IComponent> component = makeEffect();
    ASSERT_TRUE(component);
    FUnknown* identity = nullptr;
    ASSERT_EQ(component->queryInterface(FUnknown::iid.bytes, reinterpret_cast<void**>(&identity)),
              kResultOk);
    // The answer 1 is the reference held by component. The raw pointer is kept after this release
    // only to compare addresses, and the object behind it stays alive through component.
    EXPECT_EQ(identity->release(), 1u);

    uint32 held = 1;
    std::vector<FUnknown*> answers;
    // The order of this list matters: answers[4] is cast to IProcessContextRequirements further
    // down, so that id has to stay fifth.
    for (const Uid& id : {FUnknown::iid, IPluginBase::iid, IComponent::iid, IAudioProcessor::iid,
                          IProcessContextRequirements::iid, IEditController::iid}) {
        void* object = nullptr;
        ASSERT_EQ(component->queryInterface(id.bytes, &object), kResultOk) << idText(id.bytes);
        ASSERT_NE(object, nullptr);
        // Mirrors the count the object should have. It starts at 1 and the six answers raise it to
        // 7; in the last round addRef() must therefore answer 8 and the release() after it 7.
        held += 1;
        EXPECT_EQ(component->addRef(), held + 1);  // each answer added one
        EXPECT_EQ(component->release(), held);
        answers.push_back(static_cast<FUnknown*>(object));
        // Asked again through the interface just obtained, FUnknown is the same object.
        FUnknown* again = nullptr;
        ASSERT_EQ(
            answers.back()->queryInterface(FUnknown::iid.bytes, reinterpret_cast<void**>(&again)),
            kResultOk);
        EXPECT_EQ(again, identity);
        // Given back at once, so that the comparison of identities leaves the count equal to held.
        again->release();
    }
    for (const Uid& id : {IConnectionPoint::iid, IBStream::iid, IPluginFactory::iid,
                          IParameterChanges::iid, IParamValueQueue::iid, IHostApplication::iid,
                          IComponentHandler::iid, makeUid(1, 2, 3, 4)}) {
        // Any non-null address will do here; it has to be replaced with null when the query is
        // refused.
        void* object = &held;
        EXPECT_EQ(component->queryInterface(id.bytes, &object), kNoInterface) << idText(id.bytes);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(component->queryInterface(IComponent::iid.bytes, nullptr), kInvalidArgument);
    // Slot 3 of the requirements interface: nothing of the process context is read.
    EXPECT_EQ(static_cast<IProcessContextRequirements*>(static_cast<void*>(answers[4]))
                  ->getProcessContextRequirements(),
              0u);

    // The six answers are given back one at a time, so the counts expected are 6, 5, 4, 3, 2 and
    // 1. The last one left is component's own, which the next line gives up.
    for (FUnknown* answer : answers) EXPECT_EQ(answer->release(), --held);
    EXPECT_EQ(component.release(), 0u);  // destroyed: the sanitizers see a leak or a late use
}

TEST(Vst3Effect, MethodsSitInTheInterfaceSlots) {
    Ref<IComponent> component = makeEffect();
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    Ref<IEditController> controller = query<IEditController>(component.get());
    ASSERT_TRUE(processor && controller);

    // Three references are held at this point, by component, processor and controller, which are
    // interfaces of one object. That is why addRef through the slot answers 4 and release brings
    // it back to 3.
    EXPECT_EQ(callSlot<uint32>(component.get(), 1), 4u);  // addRef
    EXPECT_EQ(callSlot<uint32>(component.get(), 2), 3u);  // release
    // Slots 0 to 2 belong to FUnknown in each of these interfaces, so an interface's own methods
    // start at 3, here initialize.
    EXPECT_EQ(callSlot<tresult>(component.get(), 3, static_cast<FUnknown*>(nullptr)), kResultOk);
    // The argument types are deduced from the call, so the enum constants are wrapped in int32 to
    // give the function pointer the signature the method has.
    EXPECT_EQ(callSlot<int32>(component.get(), 7, int32{kAudio}, int32{kInput}), 1);
    EXPECT_EQ(callSlot<int32>(component.get(), 7, int32{kEvent}, int32{kInput}), 0);
    BusInfo bus{};
    // getBusInfo takes its last parameter by reference. Through a plain function pointer that is
    // passed as an address, hence &bus; the getBusArrangement and getPoint calls below do the
    // same.
    EXPECT_EQ(callSlot<tresult>(component.get(), 8, int32{kAudio}, int32{kOutput}, int32{0}, &bus),
              kResultOk);
    EXPECT_EQ(bus.channelCount, 2);
    EXPECT_EQ(callSlot<tresult>(component.get(), 11, TBool{0}), kResultOk);  // setActive
    MemoryStream saved;
    EXPECT_EQ(callSlot<tresult>(component.get(), 13, static_cast<IBStream*>(&saved)), kResultOk);
    EXPECT_EQ(saved.bytes().size(), 40u);
    // Saving left the position behind the 40 bytes. Without going back to the start, the setState
    // in slot 12 would find nothing to read.
    saved.seek(0, IBStream::kIBSeekSet, nullptr);
    EXPECT_EQ(callSlot<tresult>(component.get(), 12, static_cast<IBStream*>(&saved)), kResultOk);

    EXPECT_EQ(callSlot<tresult>(processor.get(), 5, int32{kSample64}), kResultOk);
    EXPECT_EQ(callSlot<tresult>(processor.get(), 5, int32{2}), kResultFalse);
    EXPECT_EQ(callSlot<uint32>(processor.get(), 6), 0u);   // latency
    EXPECT_EQ(callSlot<uint32>(processor.get(), 10), 0u);  // tail
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(callSlot<tresult>(processor.get(), 4, int32{kOutput}, int32{0}, &arrangement),
              kResultOk);
    // The speaker bits are written as a number, left and right being the two lowest, so that the
    // check does not lean on the declared kStereo.
    EXPECT_EQ(arrangement, 0x3u);

    EXPECT_EQ(callSlot<int32>(controller.get(), 8), parameterCount);
    EXPECT_EQ(callSlot<tresult>(controller.get(), 15, ParamID{3}, 0.25), kResultOk);
    // 0.25 has an exact float representation, so it comes back equal even if the value passes
    // through a float on its way.
    EXPECT_EQ(callSlot<ParamValue>(controller.get(), 14, ParamID{3}), 0.25);
    EXPECT_EQ(callSlot<ParamValue>(controller.get(), 12, ParamID{3}, 0.75), 0.75);
    EXPECT_EQ(callSlot<void*>(controller.get(), 17, "editor"), nullptr);  // createView
    EXPECT_EQ(callSlot<tresult>(controller.get(), 4), kResultOk);         // terminate

    Ref<IPluginFactory> factory(builtBundle().factory());
    EXPECT_EQ(callSlot<int32>(factory.get(), 4), 1);  // countClasses
    PClassInfoW infoW{};
    // Slot 8 is getClassInfoUnicode of IPluginFactory3, called here on an IPluginFactory pointer.
    // It works because the newer factory interfaces extend the older ones, so the object's one
    // table continues past the first interface's slots.
    EXPECT_EQ(callSlot<tresult>(factory.get(), 8, int32{0}, &infoW), kResultOk);
    EXPECT_EQ(test::ascii(infoW.name, 64), "Quillon");

    // And the host side, the tests' own objects through the same declarations.
    MemoryStream stream({1, 2, 3});
    unsigned char byte = 0;
    int32 count = 0;
    EXPECT_EQ(callSlot<tresult>(&stream, 3, static_cast<void*>(&byte), int32{1}, &count),
              kResultOk);
    EXPECT_EQ(byte, 1);
    int64 position = 0;
    // The position after the read is 1. Seeking to 2 from the start and asking with tell in slot 6
    // shows that both methods work on the same position.
    EXPECT_EQ(callSlot<tresult>(&stream, 5, int64{2}, int32{IBStream::kIBSeekSet}, &position),
              kResultOk);
    EXPECT_EQ(callSlot<tresult>(&stream, 6, &position), kResultOk);
    EXPECT_EQ(position, 2);
    ParameterChanges changes;
    changes.add(7, {{0, 0.5}, {9, 0.25}});
    EXPECT_EQ(callSlot<int32>(&changes, 3), 1);
    auto* queue = callSlot<IParamValueQueue*>(&changes, 4, int32{0});
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(callSlot<ParamID>(queue, 3), 7u);
    EXPECT_EQ(callSlot<int32>(queue, 4), 2);
    int32 offset = 0;
    ParamValue value = 0.0;
    // Index 1 is the second of the two points added, so both the offset 9 and the value 0.25 must
    // come from that point and not from the first.
    EXPECT_EQ(callSlot<tresult>(queue, 5, int32{1}, &offset, &value), kResultOk);
    EXPECT_EQ(offset, 9);
    EXPECT_EQ(value, 0.25);
}

TEST(Vst3Effect, ToleratesTheLifecycleHostsUse) {
    Ref<IComponent> component = makeEffect();
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    Ref<IEditController> controller = query<IEditController>(component.get());
    // Initialised once per interface, and deactivated without an activation.
    EXPECT_EQ(component->initialize(nullptr), kResultOk);
    // Component and controller are the same object, so this is its second initialize without a
    // terminate between, and the two terminate calls below reach it twice as well. Both must
    // answer kResultOk.
    EXPECT_EQ(controller->initialize(nullptr), kResultOk);
    EXPECT_EQ(processor->setProcessing(0), kResultOk);
    EXPECT_EQ(component->setActive(0), kResultOk);
    EXPECT_EQ(component->setIoMode(kSimple), kNotImplemented);
    TUID controllerId{};
    EXPECT_EQ(component->getControllerClassId(controllerId), kNotImplemented);  // its own
    EXPECT_EQ(controller->setComponentHandler(nullptr), kResultOk);
    EXPECT_EQ(controller->terminate(), kResultOk);
    EXPECT_EQ(component->terminate(), kResultOk);
    EXPECT_EQ(component->initialize(nullptr), kResultOk);  // again after terminate
}

// ---- Buses ----

TEST(Vst3Effect, HasOneStereoMainBusEachWay) {
    Ref<IComponent> component = makeEffect();
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    for (BusDirection dir : {kInput, kOutput}) {
        EXPECT_EQ(component->getBusCount(kAudio, dir), 1);
        EXPECT_EQ(component->getBusCount(kEvent, dir), 0);
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(kAudio, dir, 0, bus), kResultOk);
        EXPECT_EQ(bus.mediaType, kAudio);
        EXPECT_EQ(bus.direction, dir);
        EXPECT_EQ(bus.channelCount, 2);
        EXPECT_EQ(test::ascii(bus.name, 128), dir == kInput ? "Input" : "Output");
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, static_cast<uint32>(BusInfo::kDefaultActive));
        EXPECT_EQ(component->getBusInfo(kAudio, dir, 1, bus), kInvalidArgument);
        EXPECT_EQ(component->getBusInfo(kEvent, dir, 0, bus), kInvalidArgument);
        EXPECT_EQ(component->activateBus(kAudio, dir, 0, 1), kResultOk);
        EXPECT_EQ(component->activateBus(kAudio, dir, 1, 1), kInvalidArgument);
        SpeakerArrangement arrangement = 0;
        ASSERT_EQ(processor->getBusArrangement(dir, 0, arrangement), kResultOk);
        EXPECT_EQ(arrangement, SpeakerArr::kStereo);
        EXPECT_EQ(processor->getBusArrangement(dir, 1, arrangement), kInvalidArgument);
    }
    // 2 is neither kInput nor kOutput. getBusCount has no way to report an error, so an unknown
    // direction has to come out as no buses.
    EXPECT_EQ(component->getBusCount(kAudio, 2), 0);
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement left = SpeakerArr::kSpeakerL;
    SpeakerArrangement two[] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultOk);
    // Only one stereo bus each way is accepted. The four refusals cover a mono input, a mono
    // output, two buses each way and a missing input.
    EXPECT_EQ(processor->setBusArrangements(&left, 1, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &left, 1), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(two, 2, two, 2), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultOk);
    EXPECT_EQ(processor->canProcessSampleSize(-1), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(processor->getTailSamples(), kNoTail);
    // The sample size 2 is the only thing wrong in this setup: the mode, block size and rate are
    // ordinary, so the refusal can come from the size alone.
    ProcessSetup unknownSize{kRealtime, 2, 512, 48000.0};
    EXPECT_EQ(processor->setupProcessing(unknownSize), kResultFalse);
}

// ---- Parameters ----

TEST(Vst3Effect, ParametersAreTheVst2OnesWithTheirNamesDefaultsAndTexts) {
    Ref<IComponent> component = makeEffect();
    Ref<IEditController> controller = query<IEditController>(component.get());
    auto vst2 = makeVst2();
    ASSERT_TRUE(controller && vst2);
    ASSERT_EQ(controller->getParameterCount(), vst2->numParams());
    for (int32 i = 0; i < parameterCount; ++i) {
        SCOPED_TRACE(i);
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(i));
        EXPECT_EQ(test::ascii(info.title, 128), vst2->parameterName(i));
        EXPECT_EQ(test::ascii(info.shortTitle, 128), vst2->parameterName(i));
        EXPECT_EQ(test::ascii(info.units, 128), vst2->parameterLabel(i));
        EXPECT_EQ(info.stepCount, 0);
        // The VST 2.4 value is a float, so the expected default is that float widened to double. A
        // default written as a double literal could miss it: 0.1f widened is about 0.1000000015,
        // not 0.1.
        EXPECT_EQ(info.defaultNormalizedValue, static_cast<double>(vst2->getParameter(i)));
        EXPECT_EQ(controller->getParamNormalized(static_cast<ParamID>(i)),
                  info.defaultNormalizedValue);
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);

        // The last two values lie outside 0 to 1. The texts must still agree with what the VST 2.4
        // module displays after being set to the same value.
        for (float value : {0.0f, 1.0f, 0.5f, 0.123456f, 0.999999f, 1e-7f, 0.3f, -0.25f, 2.5f}) {
            vst2->setParameter(i, value);
            std::string expected = vst2->parameterDisplay(i);
            // VST 2.4 gives the number and its unit separately, while the VST3 text holds both: a
            // display of 0.5 with the label dB is expected as "0.5 dB". A parameter without a
            // label gets no trailing space.
            if (!vst2->parameterLabel(i).empty()) expected += " " + vst2->parameterLabel(i);
            String128 text;
            // Filling the buffer with 0xFF removes any zero that could end the text by accident,
            // so the method has to write its own terminator.
            std::memset(text, 0xFF, sizeof text);
            ASSERT_EQ(controller->getParamStringByValue(static_cast<ParamID>(i), value, text),
                      kResultOk);
            EXPECT_EQ(test::ascii(text, 128), expected) << value;
        }
    }
    ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(parameterCount, info), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(parameterCount, 0.5, text), kInvalidArgument);
    EXPECT_EQ(controller->setParamNormalized(parameterCount, 0.5), kInvalidArgument);
    // This getter returns the value itself and has no result code, so an unknown id reads as 0.0
    // where the other calls answer kInvalidArgument.
    EXPECT_EQ(controller->getParamNormalized(parameterCount), 0.0);
    // Plain and normalized values are the same thing for these parameters: both conversions return
    // what they are given.
    EXPECT_EQ(controller->normalizedParamToPlain(2, 0.375), 0.375);
    EXPECT_EQ(controller->plainParamToNormalized(2, 0.375), 0.375);
}

TEST(Vst3Effect, ParameterTextsReadBackToTheValueTheyShow) {
    Ref<IComponent> component = makeEffect();
    Ref<IEditController> controller = query<IEditController>(component.get());
    ASSERT_TRUE(controller);
    // Every text shown for a float in 0..1 reads back to a value with the same text.
    for (int step = 0; step <= 2000; ++step) {
        // Steps divisible by three give the plain fraction, the others the next float below it.
        // Step 3 is 0.0015, while step 2000 is the float just under 1, where rounding the text
        // upwards shows most easily.
        const float value = step % 3 == 0
                                ? static_cast<float>(step) / 2000.0f
                                : std::nextafter(static_cast<float>(step) / 2000.0f, 0.0f);
        // The ids go round with the step. As 3 and 10 share no factor, a parameter meets plain
        // fractions as well as the floats just below them.
        const auto id = static_cast<ParamID>(step % parameterCount);
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(id, value, text), kResultOk);
        ParamValue read = -1.0;
        ASSERT_EQ(controller->getParamValueByString(id, text, read), kResultOk)
            << test::ascii(text, 128);
        String128 again{};
        controller->getParamStringByValue(id, read, again);
        // Texts are compared and not values, because a text is rounded and many floats share it.
        // What has to hold is that typing a shown text back in does not change what is shown.
        EXPECT_EQ(test::ascii(again, 128), test::ascii(text, 128)) << value;
    }

    struct Case {
        const char* text;
        tresult result;
        double value;
    };
    // The numbers outside the range are read and clamped: "1.5" gives 1.0 and "-3" gives 0.0. In
    // the refused cases -1.0, which no accepted text can yield, shows that the value was left
    // untouched.
    const Case cases[] = {
        {"0.5", kResultOk, 0.5},       {"  0.25  ", kResultOk, 0.25},  {"1.5", kResultOk, 1.0},
        {"-3", kResultOk, 0.0},        {"abc", kResultFalse, -1.0},    {"", kResultFalse, -1.0},
        {"Huge!", kResultFalse, -1.0}, {"0.5 dB", kResultFalse, -1.0}, {"nan", kResultFalse, -1.0},
    };
    for (const Case& c : cases) {
        std::u16string text = test::utf16(c.text);
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(0, text.data(), value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    // A valid number followed by a character outside ASCII. It must be refused as a whole;
    // dropping or narrowing that character could turn the text into something readable.
    std::u16string wide = u"0.5\u00b5";
    ParamValue value = -1.0;
    EXPECT_EQ(controller->getParamValueByString(0, wide.data(), value), kResultFalse);
    EXPECT_EQ(controller->getParamValueByString(0, nullptr, value), kResultFalse);
    // A String128 holds 128 characters and this text has 200 digits before its end, so no
    // terminator is found within the length the method may read. It has to stop there and refuse.
    std::u16string unterminated(200, u'1');
    EXPECT_EQ(controller->getParamValueByString(0, unterminated.data(), value), kResultFalse);
    std::u16string half = u"0.5";
    EXPECT_EQ(controller->getParamValueByString(parameterCount, half.data(), value),
              kInvalidArgument);
    // One check for the five calls above: none of them may have written to value.
    EXPECT_EQ(value, -1.0);
}

// ---- State ----

// The component is its own controller: a state loaded into it (clamped) shows in the
// controller's values at once. The load reads the 40 bytes and leaves what follows them in
// the stream. Without a stream there is nothing to save into.
TEST(Vst3Effect, ALoadedStateShowsInTheControllerAtOnce) {
    Ref<IComponent> component = makeEffect();
    Ref<IEditController> controller = query<IEditController>(component.get());
    ASSERT_TRUE(controller);
    const float sent[] = {-1.0f, 2.0f,   0.5f, -0.0f, 0.75f,
                          1.5f,  0.125f, 0.0f, 1.0f,  std::numeric_limits<float>::infinity()};
    // The fractions used are exact in float, so they compare equal as doubles; 2.0, 1.5 and
    // infinity come down to 1.0 and -1.0 goes up to 0.0. The comparison treats -0.0 and 0.0 as
    // equal, so the sign of zero is not tested.
    const double shown[] = {0.0, 1.0, 0.5, -0.0, 0.75, 1.0, 0.125, 0.0, 1.0, 1.0};
    quillon::test::Bytes bytes = quillon::test::stateBytes(sent);
    bytes.insert(bytes.end(), {0xAA, 0xBB, 0xCC});
    MemoryStream stream(bytes, 7);
    ASSERT_EQ(component->setState(&stream), kResultOk);
    // The stream holds 43 bytes, and the three added ones must still be unread.
    EXPECT_EQ(stream.position(), 40u);
    for (int32 i = 0; i < parameterCount; ++i)
        EXPECT_EQ(controller->getParamNormalized(static_cast<ParamID>(i)), shown[i]) << i;
    EXPECT_EQ(component->getState(nullptr), kResultFalse);
}

TEST(Vst3Effect, ControllerMirrorsTheComponentStateAndHasNoneOfItsOwn) {
    Ref<IComponent> component = makeEffect();
    Ref<IEditController> controller = query<IEditController>(component.get());
    ASSERT_TRUE(controller);
    // Saved before the controller is touched, so the comparisons below can show that neither
    // setComponentState nor setParamNormalized reaches the values the component saves.
    const std::vector<unsigned char> engineBefore = stateOf(component.get());

    const std::vector<float> values = {0.2f, 3.0f, -2.0f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0.0f};
    MemoryStream stream(quillon::test::stateBytes(values.data()));
    ASSERT_EQ(controller->setComponentState(&stream), kResultOk);
    for (int32 i = 0; i < parameterCount; ++i) {
        // The controller clamps what it reads: 3.0 is expected as 1.0 and -2.0 as 0.0, and the
        // rest keep their float value, widened to double.
        const float expected = values[i] < 0.0f ? 0.0f : (values[i] > 1.0f ? 1.0f : values[i]);
        EXPECT_EQ(controller->getParamNormalized(static_cast<ParamID>(i)),
                  static_cast<double>(expected));
    }
    EXPECT_EQ(stateOf(component.get()), engineBefore);  // the controller's copy only

    // Half a state, all zeros. If the five floats it holds were taken over before the missing ones
    // were noticed, parameter 0 would read 0.0; it must still be the 0.2f of the full state loaded
    // before.
    MemoryStream shortStream(std::vector<unsigned char>(20, 0));
    EXPECT_EQ(controller->setComponentState(&shortStream), kResultFalse);
    EXPECT_EQ(controller->getParamNormalized(0), static_cast<double>(0.2f));

    MemoryStream own;
    // The controller's own state is empty by design: saving succeeds and writes nothing, and
    // loading from that empty stream succeeds as well.
    EXPECT_EQ(controller->getState(&own), kResultOk);
    EXPECT_TRUE(own.bytes().empty());
    EXPECT_EQ(controller->setState(&own), kResultOk);
    // setParamNormalized tells the controller only; the engine hears of changes in process().
    EXPECT_EQ(controller->setParamNormalized(4, 0.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(4), 0.0);
    EXPECT_EQ(stateOf(component.get()), engineBefore);
}

// ---- Blocks it refuses ----

TEST(Vst3Effect, RefusesABlockItCannotProcessAndChangesNothing) {
    Ref<IComponent> component = makeEffect(9);
    Ref<IAudioProcessor> processor = query<IAudioProcessor>(component.get());
    ASSERT_TRUE(processor);
    // Creating the effect has already drawn from rand(), so the sequence is started again with the
    // same seed. The engine then draws the same noise seeds, which the bitwise comparison at the
    // end depends on.
    std::srand(9);
    auto engine = std::make_unique<quillon::Engine>();
    const std::vector<unsigned char> before = stateOf(component.get());

    ParameterChanges changes;
    // This change travels with the refused blocks. If one of them applied its parameters before it
    // was refused, the state compared below could show it.
    changes.add(9, {{0, 0.1}});
    quillon::test::Stereo<float> buffers(32);
    AudioBusBuffers mono{};
    mono.numChannels = 1;
    mono.channelBuffers32 = buffers.channels;
    // Two channels as required, but the channel pointers stay null, so a block with this bus must
    // be refused before any sample is written.
    AudioBusBuffers nullChannels{};
    nullChannels.numChannels = 2;
    struct Bad {
        const char* what;
        int32 sampleSize, frames, numOutputs;
        AudioBusBuffers* outputs;
    };
    const Bad bads[] = {
        {"negative frames", kSample32, -1, 1, &mono},
        {"unknown sample size", 7, 32, 1, &mono},
        {"no output bus", kSample32, 32, 0, nullptr},
        {"a mono output bus", kSample32, 32, 1, &mono},
        {"no channel pointers", kSample64, 32, 1, &nullChannels},
    };
    for (const Bad& bad : bads) {
        ProcessData data{};
        data.symbolicSampleSize = bad.sampleSize;
        data.numSamples = bad.frames;
        data.numOutputs = bad.numOutputs;
        data.outputs = bad.outputs;
        data.inputParameterChanges = &changes;
        EXPECT_EQ(processor->process(data), kInvalidArgument) << bad.what;
    }
    EXPECT_EQ(stateOf(component.get()), before);
    ProcessSetup unknownSize{kRealtime, 2, 512, 96000.0};
    EXPECT_EQ(processor->setupProcessing(unknownSize), kResultFalse);  // the rate stays

    // Without an input bus (the host deactivated it) a block is processed from silence,
    // exactly as the engine processes zeros.
    AudioBusBuffers out{};
    out.numChannels = 2;
    out.channelBuffers32 = buffers.channels;
    // The output buffer starts with leftovers in its left channel. With no input bus the effect
    // must take zeros as its input and not read what happens to lie in the output.
    std::fill(buffers.left.begin(), buffers.left.end(), 0.5f);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 32;
    data.numOutputs = 1;
    data.outputs = &out;
    ASSERT_EQ(processor->process(data), kResultOk);
    quillon::test::Stereo<float> zeros(32), expected(32);
    // The effect has had no accepted setup, so the engine is run at the 44100 it is expected to
    // start with. This also covers the refused setup above: had its 96000 been stored, the effect
    // would have processed at another rate than the engine.
    engine->processReplacing(zeros.channels, expected.channels, 32, 44100.0f);
    // Bits are compared, not values within a tolerance, so the two must agree in the noise they
    // add as well. It also shows that the refused blocks did not advance the effect, since the
    // engine processed nothing before this block.
    EXPECT_TRUE(sameBits(buffers, expected));
}

}  // namespace

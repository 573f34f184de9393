// Who Quillon is to every host, in one place: its names, its version and each format's ids.
// Every id and URI here is permanent: hosts store them in sessions, projects and preset
// files and find the plug-in by them, so none may change once released.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// ---- Names and version, the same in every format ----

inline constexpr const char* effectName = "Quillon";
inline constexpr const char* vendorName = "corvane";
inline constexpr const char* productName = "corvane Quillon";
// project()'s version, "major.minor.micro" (description/CMakeLists.txt defines it).
inline constexpr const char* versionText = QUILLON_VERSION;

// ---- VST 2.4 ----

// Permanent: the unique id "qlln", first character in the most significant byte. Hosts file
// sessions and .fxp presets under it.
inline constexpr std::int32_t vst2UniqueId = 0x716C6C6E;
// Permanent: the AEffect's version, also the plug-in version an .fxp carries.
inline constexpr std::int32_t vst2EffectVersion = 1;
// Permanent: what effGetVendorVersion answers (1.0.0.0).
inline constexpr std::int32_t vendorVersion = 1000;

// ---- VST3 ----

// Permanent: the effect's class id as four 32-bit words, first byte most significant.
inline constexpr std::uint32_t vst3ClassWords[4] = {0xAC9B6AA9, 0xA116BBBB, 0x369A69B3, 0x3E9BC9D7};

// The class id as the 32 upper-case hex characters a .vstpreset carries, from the words.
struct ClassIdText {
    char text[33];
};
constexpr ClassIdText classIdText(const std::uint32_t (&words)[4]) {
    ClassIdText id{};
    for (std::size_t i = 0; i < 32; ++i)
        id.text[i] = "0123456789ABCDEF"[(words[i / 8] >> (28 - 4 * (i % 8))) & 0xF];
    return id;
}
inline constexpr ClassIdText vst3ClassHex = classIdText(vst3ClassWords);
inline constexpr const char* vst3ClassText = vst3ClassHex.text;

// ---- CLAP ----

// Permanent: the plug-in's id; hosts find it in saved projects by it.
inline constexpr const char* clapPluginId = "com.corvane.quillon";
// Permanent: the id of the preset-discovery provider of the factory bank.
inline constexpr const char* clapPresetProviderId = "com.corvane.quillon.factory-presets";

// ---- LV2 ----

// Permanent: the plug-in's URI.
inline constexpr const char* lv2PluginUri = "urn:corvane:quillon";
// Permanent: the stereo groups of the audio ports, one each way, and the project.
inline constexpr const char* lv2InputGroupUri = "urn:corvane:quillon#in";
inline constexpr const char* lv2OutputGroupUri = "urn:corvane:quillon#out";
inline constexpr const char* lv2ProjectUri = "urn:corvane:quillon#project";
// Permanent: a factory preset's URI is this, its place in the bank and a slug of its name
// ("urn:corvane:quillon:preset:03-mix-bus-glue").
inline constexpr const char* lv2PresetUriBase = "urn:corvane:quillon:preset:";

// ---- Web Audio Module (the browser build) ----

// Permanent: the identifier web audio hosts file the module under (its processor's
// registered name too).
inline constexpr const char* wamIdentifier = "com.corvane.quillon";

}  // namespace quillon

// The binary contract of CLAP's preset discovery: the factory a host asks the entry for,
// its providers, the indexer a provider declares its locations to and the receiver it
// hands each preset's metadata to; and the plug-in's preset-load extension with the host's
// counterpart. Written from the interface's public description, as clap.h is; the layout
// figures are asserted per target in the same way.
#pragma once

#include "formats/clap/abi/clap.h"

// ---- Shared records ----

// A plug-in as any format names it: abi "clap" and the plug-in id, for CLAP.
struct clap_universal_plugin_id {
    const char* abi;
    const char* id;
};
CLAP_LAYOUT(sizeof(clap_universal_plugin_id), 16, 8, 8);

// Seconds since 1970-01-01 UTC; 0 when unknown.
typedef uint64_t clap_timestamp;
static const clap_timestamp CLAP_TIMESTAMP_UNKNOWN = 0;

// ---- The factory ----

static const char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// The same factory under the name it had before it was final.
static const char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] =
    "clap.preset-discovery-factory/draft-2";

typedef uint32_t clap_preset_discovery_location_kind;
// A file or folder on disk: location is its absolute path.
static const clap_preset_discovery_location_kind CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
// Inside the plug-in's own file: location is a null pointer.
static const clap_preset_discovery_location_kind CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;

enum {
    CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0,
    CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1,
    CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2,
    CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3,
};

// What a provider tells the host about the presets of one location, preset by preset:
// begin_preset first, then any of the others for that preset. [main thread]
struct clap_preset_discovery_metadata_receiver {
    void* receiver_data;
    // A location that could not be read; os_error 0 when it is not an OS error.
    void(CLAP_ABI* on_error)(const clap_preset_discovery_metadata_receiver* receiver,
                             int32_t os_error, const char* error_message);
    // Starts a preset; name may be null for a single-preset file, load_key names a preset
    // of a container (null otherwise). False: the host wants no more presets.
    bool(CLAP_ABI* begin_preset)(const clap_preset_discovery_metadata_receiver* receiver,
                                 const char* name, const char* load_key);
    void(CLAP_ABI* add_plugin_id)(const clap_preset_discovery_metadata_receiver* receiver,
                                  const clap_universal_plugin_id* plugin_id);
    void(CLAP_ABI* set_soundpack_id)(const clap_preset_discovery_metadata_receiver* receiver,
                                     const char* soundpack_id);
    void(CLAP_ABI* set_flags)(const clap_preset_discovery_metadata_receiver* receiver,
                              uint32_t flags);
    void(CLAP_ABI* add_creator)(const clap_preset_discovery_metadata_receiver* receiver,
                                const char* creator);
    void(CLAP_ABI* set_description)(const clap_preset_discovery_metadata_receiver* receiver,
                                    const char* description);
    void(CLAP_ABI* set_timestamps)(const clap_preset_discovery_metadata_receiver* receiver,
                                   clap_timestamp creation_time, clap_timestamp modification_time);
    void(CLAP_ABI* add_feature)(const clap_preset_discovery_metadata_receiver* receiver,
                                const char* feature);
    void(CLAP_ABI* add_extra_info)(const clap_preset_discovery_metadata_receiver* receiver,
                                   const char* key, const char* value);
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_metadata_receiver), 88, 44, 44);
CLAP_LAYOUT(offsetof(clap_preset_discovery_metadata_receiver, begin_preset), 16, 8, 8);
CLAP_LAYOUT(offsetof(clap_preset_discovery_metadata_receiver, add_plugin_id), 24, 12, 12);
CLAP_LAYOUT(offsetof(clap_preset_discovery_metadata_receiver, set_flags), 40, 20, 20);
CLAP_LAYOUT(offsetof(clap_preset_discovery_metadata_receiver, set_description), 56, 28, 28);
CLAP_LAYOUT(offsetof(clap_preset_discovery_metadata_receiver, add_extra_info), 80, 40, 40);

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;     // may be null
    const char* file_extension;  // without the dot; empty or null: any file
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_filetype), 24, 12, 12);

struct clap_preset_discovery_location {
    uint32_t flags;  // CLAP_PRESET_DISCOVERY_IS_*
    const char* name;
    clap_preset_discovery_location_kind kind;
    const char* location;  // see the kinds
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_location), 32, 16, 16);
CLAP_LAYOUT(offsetof(clap_preset_discovery_location, name), 8, 4, 4);
CLAP_LAYOUT(offsetof(clap_preset_discovery_location, kind), 16, 8, 8);
CLAP_LAYOUT(offsetof(clap_preset_discovery_location, location), 24, 12, 12);

struct clap_preset_discovery_soundpack;  // Quillon declares none

struct clap_preset_discovery_provider_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;  // may be null
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_provider_descriptor), 40, 24, 24);
CLAP_LAYOUT(offsetof(clap_preset_discovery_provider_descriptor, id), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_preset_discovery_provider_descriptor, vendor), 32, 20, 20);

// A provider, made by the factory for one indexer. [main thread] throughout.
struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor* desc;
    void* provider_data;
    // Declares the provider's file types, locations and soundpacks to the indexer.
    bool(CLAP_ABI* init)(const clap_preset_discovery_provider* provider);
    void(CLAP_ABI* destroy)(const clap_preset_discovery_provider* provider);
    // The presets of one location, told to the receiver; false on an error.
    bool(CLAP_ABI* get_metadata)(const clap_preset_discovery_provider* provider,
                                 clap_preset_discovery_location_kind location_kind,
                                 const char* location,
                                 const clap_preset_discovery_metadata_receiver* metadata_receiver);
    const void*(CLAP_ABI* get_extension)(const clap_preset_discovery_provider* provider,
                                         const char* extension_id);
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_provider), 48, 24, 24);
CLAP_LAYOUT(offsetof(clap_preset_discovery_provider, init), 16, 8, 8);
CLAP_LAYOUT(offsetof(clap_preset_discovery_provider, get_metadata), 32, 16, 16);

// The host's side of a provider. [main thread] throughout.
struct clap_preset_discovery_indexer {
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    bool(CLAP_ABI* declare_filetype)(const clap_preset_discovery_indexer* indexer,
                                     const clap_preset_discovery_filetype* filetype);
    bool(CLAP_ABI* declare_location)(const clap_preset_discovery_indexer* indexer,
                                     const clap_preset_discovery_location* location);
    bool(CLAP_ABI* declare_soundpack)(const clap_preset_discovery_indexer* indexer,
                                      const clap_preset_discovery_soundpack* soundpack);
    const void*(CLAP_ABI* get_extension)(const clap_preset_discovery_indexer* indexer,
                                         const char* extension_id);
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_indexer), 88, 48, 48);
CLAP_LAYOUT(offsetof(clap_preset_discovery_indexer, name), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_preset_discovery_indexer, indexer_data), 48, 28, 28);
CLAP_LAYOUT(offsetof(clap_preset_discovery_indexer, declare_location), 64, 36, 36);
CLAP_LAYOUT(offsetof(clap_preset_discovery_indexer, get_extension), 80, 44, 44);

// [thread-safe] throughout.
struct clap_preset_discovery_factory {
    uint32_t(CLAP_ABI* count)(const clap_preset_discovery_factory* factory);
    const clap_preset_discovery_provider_descriptor*(CLAP_ABI* get_descriptor)(
        const clap_preset_discovery_factory* factory, uint32_t index);
    // Null when provider_id is not one of the factory's.
    const clap_preset_discovery_provider*(CLAP_ABI* create)(
        const clap_preset_discovery_factory* factory, const clap_preset_discovery_indexer* indexer,
        const char* provider_id);
};
CLAP_LAYOUT(sizeof(clap_preset_discovery_factory), 24, 12, 12);

// ---- Extension: preset-load ----

static const char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
static const char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

struct clap_plugin_preset_load {
    // [main thread] Loads the preset of load_key (null outside a container) at the location;
    // false when it cannot, after telling the host why through its on_error.
    bool(CLAP_ABI* from_location)(const clap_plugin* plugin, uint32_t location_kind,
                                  const char* location, const char* load_key);
};
CLAP_LAYOUT(sizeof(clap_plugin_preset_load), 8, 4, 4);

struct clap_host_preset_load {
    // [main thread]
    void(CLAP_ABI* on_error)(const clap_host* host, uint32_t location_kind, const char* location,
                             const char* load_key, int32_t os_error, const char* msg);
    // [main thread] A preset the plug-in loaded by itself.
    void(CLAP_ABI* loaded)(const clap_host* host, uint32_t location_kind, const char* location,
                           const char* load_key);
};
CLAP_LAYOUT(sizeof(clap_host_preset_load), 16, 8, 8);

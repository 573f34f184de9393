// The binary contract between a CLAP 1.x host and a plug-in, as far as Quillon uses it:
// the entry, the plug-in factory, the plug-in and host records, the process call with its
// audio buffers and events, and the audio-ports, params and state extensions. Written from
// the interface's public description; the names keep their well-known spelling so that
// each declaration can be checked against it. Every record is a plain C struct in the
// platform's C layout; the figures hosts depend on are asserted after each one, per target.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define CLAP_ABI __cdecl
#else
#define CLAP_ABI
#endif

// Layout figures, asserted for the targets whose C layout is known here:
//   64-bit: x86-64 (System V and Windows) and aarch64, where every member is naturally aligned;
//   i386:   32-bit x86 System V (Linux), where double and int64_t members align to 4;
//   win32:  32-bit Windows, where double and int64_t members align to 8.
// Other targets compile without the figures.
#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu && \
    (defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__) || defined(_M_ARM64))
#define CLAP_LAYOUT(expression, figure64, figureI386, figureWin32) \
    static_assert((expression) == (figure64), #expression " on a 64-bit target")
#elif defined(__i386__) && !defined(_WIN32)
#define CLAP_LAYOUT(expression, figure64, figureI386, figureWin32) \
    static_assert((expression) == (figureI386), #expression " on i386")
#elif defined(_WIN32) && (defined(__i386__) || defined(_M_IX86))
#define CLAP_LAYOUT(expression, figure64, figureI386, figureWin32) \
    static_assert((expression) == (figureWin32), #expression " on 32-bit Windows")
#else
#define CLAP_LAYOUT(expression, figure64, figureI386, figureWin32) static_assert(true, "")
#endif

// C's _Bool: one byte, 0 or 1, on every target CLAP runs on.
static_assert(sizeof(bool) == 1, "CLAP passes bool as C's one-byte _Bool");

// ---- Basic types ----

typedef uint32_t clap_id;
static const clap_id CLAP_INVALID_ID = UINT32_MAX;

// Sizes of the fixed text fields (names, and module paths of parameters).
enum { CLAP_NAME_SIZE = 256, CLAP_PATH_SIZE = 1024 };

// The version of the interface a side was written for; compatible from major 1 on.
struct clap_version {
    uint32_t major;
    uint32_t minor;
    uint32_t revision;
};
typedef struct clap_version clap_version_t;
CLAP_LAYOUT(sizeof(clap_version), 12, 12, 12);
CLAP_LAYOUT(offsetof(clap_version, revision), 8, 8, 8);

// The version Quillon implements: everything it declares has this layout from 1.0 on.
static const uint32_t CLAP_VERSION_MAJOR = 1;
static const uint32_t CLAP_VERSION_MINOR = 2;
static const uint32_t CLAP_VERSION_REVISION = 0;
#define CLAP_VERSION_INIT \
    { CLAP_VERSION_MAJOR, CLAP_VERSION_MINOR, CLAP_VERSION_REVISION }

inline bool clap_version_is_compatible(const clap_version& v) { return v.major >= 1; }

// ---- Plug-in descriptor ----

// Static description of one plug-in. id and name must not be empty; the others may be
// empty texts. features: a list of texts ended by a null pointer.
struct clap_plugin_descriptor {
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features;
};
CLAP_LAYOUT(sizeof(clap_plugin_descriptor), 88, 48, 48);
CLAP_LAYOUT(offsetof(clap_plugin_descriptor, id), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_plugin_descriptor, name), 24, 16, 16);
CLAP_LAYOUT(offsetof(clap_plugin_descriptor, vendor), 32, 20, 20);
CLAP_LAYOUT(offsetof(clap_plugin_descriptor, version), 64, 36, 36);
CLAP_LAYOUT(offsetof(clap_plugin_descriptor, features), 80, 44, 44);

// Feature texts the descriptor may list.
static const char CLAP_PLUGIN_FEATURE_AUDIO_EFFECT[] = "audio-effect";
static const char CLAP_PLUGIN_FEATURE_COMPRESSOR[] = "compressor";
static const char CLAP_PLUGIN_FEATURE_DISTORTION[] = "distortion";
static const char CLAP_PLUGIN_FEATURE_FILTER[] = "filter";
static const char CLAP_PLUGIN_FEATURE_STEREO[] = "stereo";

// ---- Host ----

// What the host tells the plug-in about itself. Quillon reads clap_version and, in init,
// asks get_extension for the host's params extension; it calls no other function here.
struct clap_host {
    clap_version_t clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // [thread-safe] An extension of the host, or null.
    const void*(CLAP_ABI* get_extension)(const clap_host* host, const char* extension_id);
    // [thread-safe] Asks to deactivate and reactivate the plug-in.
    void(CLAP_ABI* request_restart)(const clap_host* host);
    // [thread-safe] Asks to activate and start processing.
    void(CLAP_ABI* request_process)(const clap_host* host);
    // [thread-safe] Asks for a call to on_main_thread.
    void(CLAP_ABI* request_callback)(const clap_host* host);
};
CLAP_LAYOUT(sizeof(clap_host), 88, 48, 48);
CLAP_LAYOUT(offsetof(clap_host, host_data), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_host, get_extension), 56, 32, 32);
CLAP_LAYOUT(offsetof(clap_host, request_callback), 80, 44, 44);

// ---- Audio buffers and events ----

// One port's channels for one process call: exactly one of data32 and data64 is set.
// Bit N of constant_mask says channel N holds one value throughout the block.
struct clap_audio_buffer {
    float** data32;
    double** data64;
    uint32_t channel_count;
    uint32_t latency;
    uint64_t constant_mask;
};
CLAP_LAYOUT(sizeof(clap_audio_buffer), 32, 24, 24);
CLAP_LAYOUT(offsetof(clap_audio_buffer, data64), 8, 4, 4);
CLAP_LAYOUT(offsetof(clap_audio_buffer, channel_count), 16, 8, 8);
CLAP_LAYOUT(offsetof(clap_audio_buffer, latency), 20, 12, 12);
CLAP_LAYOUT(offsetof(clap_audio_buffer, constant_mask), 24, 16, 16);

// The head of every event; size is that of the whole event, which differs by type.
struct clap_event_header {
    uint32_t size;
    uint32_t time;      // frame of the block the event belongs to
    uint16_t space_id;  // CLAP_CORE_EVENT_SPACE_ID for the types below
    uint16_t type;
    uint32_t flags;
};
CLAP_LAYOUT(sizeof(clap_event_header), 16, 16, 16);
CLAP_LAYOUT(offsetof(clap_event_header, time), 4, 4, 4);
CLAP_LAYOUT(offsetof(clap_event_header, space_id), 8, 8, 8);
CLAP_LAYOUT(offsetof(clap_event_header, type), 10, 10, 10);
CLAP_LAYOUT(offsetof(clap_event_header, flags), 12, 12, 12);

static const uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

// Event types of the core space.
enum {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2,
    CLAP_EVENT_NOTE_END = 3,
    CLAP_EVENT_NOTE_EXPRESSION = 4,
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_MOD = 6,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_TRANSPORT = 9,
    CLAP_EVENT_MIDI = 10,
};

// Event flags.
enum { CLAP_EVENT_IS_LIVE = 1 << 0, CLAP_EVENT_DONT_RECORD = 1 << 1 };

// A parameter's new value. note_id, port_index, channel and key are -1 for "all".
struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;  // the cookie of clap_param_info, or null
    int32_t note_id;
    int16_t port_index;
    int16_t channel;
    int16_t key;
    double value;
};
CLAP_LAYOUT(sizeof(clap_event_param_value), 56, 44, 48);
CLAP_LAYOUT(offsetof(clap_event_param_value, param_id), 16, 16, 16);
CLAP_LAYOUT(offsetof(clap_event_param_value, cookie), 24, 20, 20);
CLAP_LAYOUT(offsetof(clap_event_param_value, note_id), 32, 24, 24);
CLAP_LAYOUT(offsetof(clap_event_param_value, port_index), 36, 28, 28);
CLAP_LAYOUT(offsetof(clap_event_param_value, channel), 38, 30, 30);
CLAP_LAYOUT(offsetof(clap_event_param_value, key), 40, 32, 32);
CLAP_LAYOUT(offsetof(clap_event_param_value, value), 48, 36, 40);

// The host's list of input events of one block, ordered by time. Read the events only
// through get: they differ in size.
struct clap_input_events {
    void* ctx;
    uint32_t(CLAP_ABI* size)(const clap_input_events* list);
    const clap_event_header*(CLAP_ABI* get)(const clap_input_events* list, uint32_t index);
};
CLAP_LAYOUT(sizeof(clap_input_events), 24, 12, 12);
CLAP_LAYOUT(offsetof(clap_input_events, get), 16, 8, 8);

// Where the plug-in may send events (Quillon sends none).
struct clap_output_events {
    void* ctx;
    bool(CLAP_ABI* try_push)(const clap_output_events* list, const clap_event_header* event);
};
CLAP_LAYOUT(sizeof(clap_output_events), 16, 8, 8);

// The transport event: Quillon never reads it, so its layout is not declared here.
struct clap_event_transport;

// ---- Process ----

// One block. steady_time counts frames (-1 when unknown); transport may be null.
struct clap_process {
    int64_t steady_time;
    uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    uint32_t audio_inputs_count;
    uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};
CLAP_LAYOUT(sizeof(clap_process), 64, 40, 40);
CLAP_LAYOUT(offsetof(clap_process, frames_count), 8, 8, 8);
CLAP_LAYOUT(offsetof(clap_process, transport), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_process, audio_inputs), 24, 16, 16);
CLAP_LAYOUT(offsetof(clap_process, audio_outputs), 32, 20, 20);
CLAP_LAYOUT(offsetof(clap_process, audio_inputs_count), 40, 24, 24);
CLAP_LAYOUT(offsetof(clap_process, audio_outputs_count), 44, 28, 28);
CLAP_LAYOUT(offsetof(clap_process, in_events), 48, 32, 32);
CLAP_LAYOUT(offsetof(clap_process, out_events), 56, 36, 36);

// What process returns. On CLAP_PROCESS_ERROR the host discards the output.
typedef int32_t clap_process_status;
enum {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2,
    CLAP_PROCESS_TAIL = 3,
    CLAP_PROCESS_SLEEP = 4,
};

// ---- Plug-in ----

// One instance, as the factory creates it. Thread of each call in brackets.
struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;  // the plug-in's own
    // [main thread] Once, after creation; the host may be queried from here on.
    bool(CLAP_ABI* init)(const clap_plugin* plugin);
    // [main thread] Frees the instance; the host deactivates it first.
    void(CLAP_ABI* destroy)(const clap_plugin* plugin);
    // [main thread & !active] The sample rate and the range of frames_count to come.
    bool(CLAP_ABI* activate)(const clap_plugin* plugin, double sample_rate,
                             uint32_t min_frames_count, uint32_t max_frames_count);
    // [main thread & active]
    void(CLAP_ABI* deactivate)(const clap_plugin* plugin);
    // [audio thread & active & !processing]
    bool(CLAP_ABI* start_processing)(const clap_plugin* plugin);
    // [audio thread & active & processing]
    void(CLAP_ABI* stop_processing)(const clap_plugin* plugin);
    // [audio thread & active] Clears the processing state; parameter values stay.
    void(CLAP_ABI* reset)(const clap_plugin* plugin);
    // [audio thread & active & processing]
    clap_process_status(CLAP_ABI* process)(const clap_plugin* plugin, const clap_process* process);
    // [thread-safe] An extension by id, or null.
    const void*(CLAP_ABI* get_extension)(const clap_plugin* plugin, const char* id);
    // [main thread] Answers the host's request_callback.
    void(CLAP_ABI* on_main_thread)(const clap_plugin* plugin);
};
CLAP_LAYOUT(sizeof(clap_plugin), 96, 48, 48);
CLAP_LAYOUT(offsetof(clap_plugin, plugin_data), 8, 4, 4);
CLAP_LAYOUT(offsetof(clap_plugin, init), 16, 8, 8);
CLAP_LAYOUT(offsetof(clap_plugin, activate), 32, 16, 16);
CLAP_LAYOUT(offsetof(clap_plugin, reset), 64, 32, 32);
CLAP_LAYOUT(offsetof(clap_plugin, process), 72, 36, 36);
CLAP_LAYOUT(offsetof(clap_plugin, get_extension), 80, 40, 40);
CLAP_LAYOUT(offsetof(clap_plugin, on_main_thread), 88, 44, 44);

// ---- Factory and entry ----

static const char CLAP_PLUGIN_FACTORY_ID[] = "clap.plugin-factory";

// [thread-safe] The plug-ins of the library.
struct clap_plugin_factory {
    uint32_t(CLAP_ABI* get_plugin_count)(const clap_plugin_factory* factory);
    // Null for an index out of range.
    const clap_plugin_descriptor*(CLAP_ABI* get_plugin_descriptor)(
        const clap_plugin_factory* factory, uint32_t index);
    // A new instance, or null; it must not call the host. Freed by plugin->destroy.
    const clap_plugin*(CLAP_ABI* create_plugin)(const clap_plugin_factory* factory,
                                                const clap_host* host, const char* plugin_id);
};
CLAP_LAYOUT(sizeof(clap_plugin_factory), 24, 12, 12);
CLAP_LAYOUT(offsetof(clap_plugin_factory, create_plugin), 16, 8, 8);

// The one symbol a CLAP library exports, as data: `clap_entry`.
struct clap_plugin_entry {
    clap_version_t clap_version;
    // [main thread] Before anything else; the path of the library.
    bool(CLAP_ABI* init)(const char* plugin_path);
    // [main thread] After the last instance is gone.
    void(CLAP_ABI* deinit)(void);
    // [thread-safe] A factory by id, or null.
    const void*(CLAP_ABI* get_factory)(const char* factory_id);
};
CLAP_LAYOUT(sizeof(clap_plugin_entry), 40, 24, 24);
CLAP_LAYOUT(offsetof(clap_plugin_entry, init), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_plugin_entry, deinit), 24, 16, 16);
CLAP_LAYOUT(offsetof(clap_plugin_entry, get_factory), 32, 20, 20);

// ---- Extension: audio ports ----

static const char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
static const char CLAP_PORT_STEREO[] = "stereo";

// Port flags.
enum {
    CLAP_AUDIO_PORT_IS_MAIN = 1 << 0,
    CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1,
    CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2,
    // All ports with this flag take the same sample size in one process call.
    CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3,
};

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    uint32_t flags;
    uint32_t channel_count;
    const char* port_type;  // e.g. CLAP_PORT_STEREO, static storage; or null
    clap_id in_place_pair;  // the port of the other direction that may share buffers
};
CLAP_LAYOUT(sizeof(clap_audio_port_info), 288, 276, 276);
CLAP_LAYOUT(offsetof(clap_audio_port_info, name), 4, 4, 4);
CLAP_LAYOUT(offsetof(clap_audio_port_info, flags), 260, 260, 260);
CLAP_LAYOUT(offsetof(clap_audio_port_info, channel_count), 264, 264, 264);
CLAP_LAYOUT(offsetof(clap_audio_port_info, port_type), 272, 268, 268);
CLAP_LAYOUT(offsetof(clap_audio_port_info, in_place_pair), 280, 272, 272);

struct clap_plugin_audio_ports {
    // [main thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin* plugin, bool is_input);
    // [main thread] False for an index out of range.
    bool(CLAP_ABI* get)(const clap_plugin* plugin, uint32_t index, bool is_input,
                        clap_audio_port_info* info);
};
CLAP_LAYOUT(sizeof(clap_plugin_audio_ports), 16, 8, 8);

// ---- Extension: params ----

static const char CLAP_EXT_PARAMS[] = "clap.params";

// Parameter flags (the ones up to automatable; Quillon sets only that one).
enum {
    CLAP_PARAM_IS_STEPPED = 1 << 0,      // integer values only
    CLAP_PARAM_IS_PERIODIC = 1 << 1,     // the range wraps around
    CLAP_PARAM_IS_HIDDEN = 1 << 2,       // not shown to the user
    CLAP_PARAM_IS_READONLY = 1 << 3,     // the host may not change it
    CLAP_PARAM_IS_BYPASS = 1 << 4,       // the plug-in's bypass switch
    CLAP_PARAM_IS_AUTOMATABLE = 1 << 5,  // the host may automate it
};
typedef uint32_t clap_param_info_flags;

struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    void* cookie;  // handed back in events; may be null
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];  // a group path such as "eq/low"; empty for none
    double min_value;
    double max_value;
    double default_value;
};
CLAP_LAYOUT(sizeof(clap_param_info), 1320, 1316, 1320);
CLAP_LAYOUT(offsetof(clap_param_info, flags), 4, 4, 4);
CLAP_LAYOUT(offsetof(clap_param_info, cookie), 8, 8, 8);
CLAP_LAYOUT(offsetof(clap_param_info, name), 16, 12, 12);
CLAP_LAYOUT(offsetof(clap_param_info, module), 272, 268, 268);
CLAP_LAYOUT(offsetof(clap_param_info, min_value), 1296, 1292, 1296);
CLAP_LAYOUT(offsetof(clap_param_info, max_value), 1304, 1300, 1304);
CLAP_LAYOUT(offsetof(clap_param_info, default_value), 1312, 1308, 1312);

struct clap_plugin_params {
    // [main thread]
    uint32_t(CLAP_ABI* count)(const clap_plugin* plugin);
    // [main thread] By index 0..count-1.
    bool(CLAP_ABI* get_info)(const clap_plugin* plugin, uint32_t param_index,
                             clap_param_info* param_info);
    // [main thread] The rest by id.
    bool(CLAP_ABI* get_value)(const clap_plugin* plugin, clap_id param_id, double* out_value);
    // [main thread] The text closed by a zero byte within out_buffer_capacity bytes.
    bool(CLAP_ABI* value_to_text)(const clap_plugin* plugin, clap_id param_id, double value,
                                  char* out_buffer, uint32_t out_buffer_capacity);
    // [main thread]
    bool(CLAP_ABI* text_to_value)(const clap_plugin* plugin, clap_id param_id,
                                  const char* param_value_text, double* out_value);
    // [active ? audio thread : main thread] Parameter events outside process; never
    // concurrently with process.
    void(CLAP_ABI* flush)(const clap_plugin* plugin, const clap_input_events* in,
                          const clap_output_events* out);
};
CLAP_LAYOUT(sizeof(clap_plugin_params), 48, 24, 24);
CLAP_LAYOUT(offsetof(clap_plugin_params, get_info), 8, 4, 4);
CLAP_LAYOUT(offsetof(clap_plugin_params, get_value), 16, 8, 8);
CLAP_LAYOUT(offsetof(clap_plugin_params, value_to_text), 24, 12, 12);
CLAP_LAYOUT(offsetof(clap_plugin_params, text_to_value), 32, 16, 16);
CLAP_LAYOUT(offsetof(clap_plugin_params, flush), 40, 20, 20);

// What the host's side of params is asked to do again (the first two flags; Quillon
// uses only the values one).
enum {
    CLAP_PARAM_RESCAN_VALUES = 1 << 0,  // the values changed: read them again, not the infos
    CLAP_PARAM_RESCAN_TEXT = 1 << 1,
};
typedef uint32_t clap_param_rescan_flags;
typedef uint32_t clap_param_clear_flags;

// The host's side of the params extension, found under CLAP_EXT_PARAMS in the host's
// get_extension (a host may have none).
struct clap_host_params {
    // [main thread] Reads what flags names again.
    void(CLAP_ABI* rescan)(const clap_host* host, clap_param_rescan_flags flags);
    // [main thread] Forgets what it holds of one parameter (automation, modulation).
    void(CLAP_ABI* clear)(const clap_host* host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe] Asks for a process or a flush call soon.
    void(CLAP_ABI* request_flush)(const clap_host* host);
};
CLAP_LAYOUT(sizeof(clap_host_params), 24, 12, 12);
CLAP_LAYOUT(offsetof(clap_host_params, clear), 8, 4, 4);
CLAP_LAYOUT(offsetof(clap_host_params, request_flush), 16, 8, 8);

// ---- Extension: state, and the streams it uses ----

static const char CLAP_EXT_STATE[] = "clap.state";

// read and write may move fewer bytes than asked: they return the count moved, 0 at the
// end of the stream, -1 on an error.
struct clap_istream {
    void* ctx;
    int64_t(CLAP_ABI* read)(const clap_istream* stream, void* buffer, uint64_t size);
};
CLAP_LAYOUT(sizeof(clap_istream), 16, 8, 8);

struct clap_ostream {
    void* ctx;
    int64_t(CLAP_ABI* write)(const clap_ostream* stream, const void* buffer, uint64_t size);
};
CLAP_LAYOUT(sizeof(clap_ostream), 16, 8, 8);

struct clap_plugin_state {
    // [main thread]
    bool(CLAP_ABI* save)(const clap_plugin* plugin, const clap_ostream* stream);
    // [main thread]
    bool(CLAP_ABI* load)(const clap_plugin* plugin, const clap_istream* stream);
};
CLAP_LAYOUT(sizeof(clap_plugin_state), 16, 8, 8);

// A small CLAP host for the tests: loads a built .clap through its exported clap_entry
// (dlopen, as hosts do), creates plug-ins through the factory and hands them the records a
// host owns: the host itself, event lists of mixed event sizes, state streams that move
// their bytes in pieces, and the buffers of one process call.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/clap/abi/clap.h"
#include "tools/host/library.h"

namespace quillon::clap_test {

// A loaded CLAP library: entry initialised, deinitialised and unloaded when the last
// reference goes.
class ClapModule {
public:
    static std::shared_ptr<ClapModule> load(const std::string& path, std::string& error) {
        auto library = host::Library::open(path, error);
        if (!library) return nullptr;
        const auto* entry = static_cast<const clap_plugin_entry*>(library->symbol("clap_entry"));
        if (entry == nullptr) {
            error = path + " exports no clap_entry";
            return nullptr;
        }
        if (!clap_version_is_compatible(entry->clap_version) || entry->init == nullptr ||
            entry->deinit == nullptr || entry->get_factory == nullptr) {
            error = path + ": clap_entry is not a CLAP 1.x entry";
            return nullptr;
        }
        if (!entry->init(path.c_str())) {
            error = path + ": clap_entry.init failed";
            return nullptr;
        }
        const auto* factory =
            static_cast<const clap_plugin_factory*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        if (factory == nullptr) {
            entry->deinit();
            error = path + " has no plug-in factory";
            return nullptr;
        }
        return std::shared_ptr<ClapModule>(new ClapModule(std::move(library), entry, factory));
    }

    ~ClapModule() { entry_->deinit(); }
    ClapModule(const ClapModule&) = delete;
    ClapModule& operator=(const ClapModule&) = delete;

    const clap_plugin_entry* entry() const { return entry_; }
    const clap_plugin_factory* factory() const { return factory_; }

private:
    ClapModule(std::unique_ptr<host::Library> library, const clap_plugin_entry* entry,
               const clap_plugin_factory* factory)
        : library_(std::move(library)), entry_(entry), factory_(factory) {}
    std::unique_ptr<host::Library> library_;
    const clap_plugin_entry* entry_;
    const clap_plugin_factory* factory_;
};

// The host record, counting every call the plug-in makes to it: its extension look-ups
// apart, and the params rescans with the flags of the last one. It offers its params
// extension (and no other) when withParams is set.
struct TestHost {
    clap_host record{};
    clap_host_params hostParams{};
    bool withParams = false;
    std::atomic<int> lookups{0};
    std::atomic<int> calls{0};  // everything but the look-ups
    std::atomic<int> rescans{0};
    std::atomic<std::uint32_t> rescanFlags{0};

    explicit TestHost(bool offerParams = false) : withParams(offerParams) {
        record.clap_version = CLAP_VERSION_INIT;
        record.host_data = this;
        record.name = "quillon-tests";
        record.vendor = "corvane";
        record.url = "";
        record.version = "1";
        record.get_extension = [](const clap_host* h, const char* id) -> const void* {
            self(h)->lookups++;
            const bool found = self(h)->withParams && std::string(id) == CLAP_EXT_PARAMS;
            return found ? &self(h)->hostParams : nullptr;
        };
        record.request_restart = [](const clap_host* h) { self(h)->calls++; };
        record.request_process = [](const clap_host* h) { self(h)->calls++; };
        record.request_callback = [](const clap_host* h) { self(h)->calls++; };
        hostParams.rescan = [](const clap_host* h, std::uint32_t flags) {
            self(h)->calls++;
            self(h)->rescans++;
            self(h)->rescanFlags = flags;
        };
        hostParams.clear = [](const clap_host* h, clap_id, std::uint32_t) { self(h)->calls++; };
        hostParams.request_flush = [](const clap_host* h) { self(h)->calls++; };
    }
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

private:
    static TestHost* self(const clap_host* h) { return static_cast<TestHost*>(h->host_data); }
};

// Input events of one block. Each event lives in storage of its own size (8-byte aligned),
// so a plug-in that stepped through the list by sizeof would read the wrong bytes. Once
// reserve has made room, adding and clearing allocate nothing.
class EventList {
public:
    EventList() {
        record_.ctx = this;
        record_.size = [](const clap_input_events* list) {
            return static_cast<std::uint32_t>(self(list)->offsets_.size());
        };
        record_.get = [](const clap_input_events* list,
                         std::uint32_t index) -> const clap_event_header* {
            const EventList* events = self(list);
            if (index >= events->offsets_.size()) return nullptr;
            return reinterpret_cast<const clap_event_header*>(events->storage_.data() +
                                                              events->offsets_[index]);
        };
    }
    EventList(const EventList&) = delete;
    EventList& operator=(const EventList&) = delete;

    // Room for this many events of this many bytes in all.
    void reserve(std::size_t events, std::size_t bytes) {
        offsets_.reserve(events);
        storage_.reserve((bytes + 7) / 8 + events);
    }

    void paramValue(std::uint32_t time, clap_id id, double value,
                    std::uint16_t space = CLAP_CORE_EVENT_SPACE_ID) {
        clap_event_param_value event{};
        event.header = {sizeof event, time, space, CLAP_EVENT_PARAM_VALUE, 0};
        event.param_id = id;
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        std::memcpy(append(sizeof event), &event, sizeof event);
    }

    // An event of another type: a header and size - 16 bytes of 0xEE.
    void other(std::uint32_t time, std::uint16_t type, std::uint32_t size) {
        unsigned char* bytes = append(size);
        std::memset(bytes, 0xEE, size);
        const clap_event_header header = {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        std::memcpy(bytes, &header, sizeof header);
    }

    void clear() noexcept {
        storage_.clear();
        offsets_.clear();
    }
    const clap_input_events* input() const { return &record_; }

private:
    static const EventList* self(const clap_input_events* list) {
        return static_cast<const EventList*>(list->ctx);
    }
    // Storage for an event of size bytes after the others; its first byte.
    unsigned char* append(std::size_t size) {
        offsets_.push_back(storage_.size());
        storage_.resize(storage_.size() + (size + 7) / 8);
        return reinterpret_cast<unsigned char*>(storage_.data() + offsets_.back());
    }
    clap_input_events record_{};
    std::vector<std::uint64_t> storage_;
    std::vector<std::size_t> offsets_;
};

// An output event list that takes nothing (Quillon sends no events).
inline const clap_output_events* noOutputEvents() {
    static const clap_output_events list = {
        nullptr, [](const clap_output_events*, const clap_event_header*) { return false; }};
    return &list;
}

// A stream the plug-in writes to, taking at most `piece` bytes a call; with fail set,
// every write answers -1.
struct WriteStream {
    clap_ostream record{};
    std::vector<unsigned char> bytes;
    std::size_t piece;
    bool fail = false;

    explicit WriteStream(std::size_t maxPiece = 1 << 20) : piece(maxPiece) {
        record.ctx = this;
        record.write = [](const clap_ostream* s, const void* buffer,
                          std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<WriteStream*>(s->ctx);
            if (self->fail) return -1;
            const std::size_t n = size < self->piece ? static_cast<std::size_t>(size) : self->piece;
            const auto* b = static_cast<const unsigned char*>(buffer);
            self->bytes.insert(self->bytes.end(), b, b + n);
            return static_cast<std::int64_t>(n);
        };
    }
    WriteStream(const WriteStream&) = delete;
    WriteStream& operator=(const WriteStream&) = delete;
};

// A stream the plug-in reads from, handing out at most `piece` bytes a call, 0 at the
// end; with failAt set, the read that would start at that offset answers -1.
struct ReadStream {
    clap_istream record{};
    std::vector<unsigned char> bytes;
    std::size_t piece;
    std::size_t position = 0;
    std::size_t failAt = SIZE_MAX;

    explicit ReadStream(std::vector<unsigned char> data, std::size_t maxPiece = 1 << 20)
        : bytes(std::move(data)), piece(maxPiece) {
        record.ctx = this;
        record.read = [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<ReadStream*>(s->ctx);
            if (self->position >= self->failAt) return -1;
            std::size_t n = self->bytes.size() - self->position;
            if (n > self->piece) n = self->piece;
            if (n > size) n = static_cast<std::size_t>(size);
            if (n > 0) std::memcpy(buffer, self->bytes.data() + self->position, n);
            self->position += n;
            return static_cast<std::int64_t>(n);
        };
    }
    ReadStream(const ReadStream&) = delete;
    ReadStream& operator=(const ReadStream&) = delete;
};

// The records of one process call on one stereo input and one stereo output port.
template <class Sample>
clap_process_status processBlock(const clap_plugin* plugin, Sample* const* inputs,
                                 Sample* const* outputs, std::uint32_t frames,
                                 const clap_input_events* events, std::int64_t steadyTime = -1) {
    clap_audio_buffer in{};
    clap_audio_buffer out{};
    in.channel_count = out.channel_count = 2;
    if constexpr (sizeof(Sample) == sizeof(float)) {
        in.data32 = const_cast<float**>(inputs);
        out.data32 = const_cast<float**>(outputs);
    } else {
        in.data64 = const_cast<double**>(inputs);
        out.data64 = const_cast<double**>(outputs);
    }
    out.constant_mask = ~std::uint64_t{0};  // the plug-in must clear it
    clap_process process{};
    process.steady_time = steadyTime;
    process.frames_count = frames;
    process.transport = nullptr;
    process.audio_inputs = &in;
    process.audio_outputs = &out;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = events;
    process.out_events = noOutputEvents();
    const clap_process_status status = plugin->process(plugin, &process);
    if (status != CLAP_PROCESS_ERROR && out.constant_mask != 0) return CLAP_PROCESS_ERROR;
    return status;
}

// Extensions of a plug-in, typed.
inline const clap_plugin_params* paramsOf(const clap_plugin* p) {
    return static_cast<const clap_plugin_params*>(p->get_extension(p, CLAP_EXT_PARAMS));
}
inline const clap_plugin_state* stateOf(const clap_plugin* p) {
    return static_cast<const clap_plugin_state*>(p->get_extension(p, CLAP_EXT_STATE));
}
inline const clap_plugin_audio_ports* portsOf(const clap_plugin* p) {
    return static_cast<const clap_plugin_audio_ports*>(p->get_extension(p, CLAP_EXT_AUDIO_PORTS));
}

}  // namespace quillon::clap_test

// The DSP load quillon-jack adds per instance at 48 kHz with periods of 256 frames, beside
// the engine's own cost.
//
// period/<preset>: the engine's block through the instance layer, and the period as
// quillon-jack's client runs it (changes handed over, the period's MIDI messages read as
// controllers, the same block), turn by turn in one benchmark (processor time of each turn),
// so that a change of the machine's speed reaches both alike. The client's period is run
// without MIDI and with four controller messages (a knob turned). Counters: ns per period,
// the ratio client / engine, and the share of a period's 5.33 ms each takes.
//
// server/<instances>: the DSP load a JACK server of the benchmark's own (jackd, the dummy
// driver) reports with that many quillon-jack processes in a chain from its capture ports,
// less the load it reports with none, per instance; beside it the processor time each
// process used per second. What the server's meter shows includes waking each client's
// process every period, which the first benchmark leaves out.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "description/presets.h"
#include "tests/jack/jack_server.h"
#include "tests/jack/process.h"
#include "tools/jack/live.h"

namespace {

using namespace quillon;

constexpr unsigned rate = 48000;
constexpr int periodFrames = 256;
constexpr double periodNanoseconds = 1e9 * periodFrames / rate;
constexpr int periodsPerTurn = 16;

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Two partials and a little noise, about -6 dBFS, as the engine benchmark feeds it.
std::vector<float> signal(std::size_t frames, double step) {
    std::vector<float> s(frames);
    unsigned noise = 12345u;
    for (std::size_t f = 0; f < frames; ++f) {
        noise = noise * 1664525u + 1013904223u;
        const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.02;
        s[f] = static_cast<float>(0.5 * (0.4 * std::sin(static_cast<double>(f) * step) +
                                         0.1 * std::sin(static_cast<double>(f) * step * 8.7)) +
                                  n);
    }
    return s;
}

void loadPreset(Instance& instance, const char* name) {
    const Preset& p = *preset(choosePreset(name));
    for (std::size_t i = 0; i < paramCount; ++i) instance.setValue(i, p.values[i]);
}

void period(benchmark::State& state, const char* presetName) {
    const std::vector<float> inL = signal(periodFrames, 0.0313), inR = signal(periodFrames, 0.0291);
    std::vector<float> outL(periodFrames), outR(periodFrames);
    const float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};

    auto engine = std::make_unique<Instance>();
    engine->setSampleRate(static_cast<double>(rate));
    loadPreset(*engine, presetName);
    // Two clients: one without MIDI, one whose controller 1 is turned four times a period.
    std::unique_ptr<jack::Live> clients[2] = {std::make_unique<jack::Live>(1),
                                              std::make_unique<jack::Live>(1)};
    for (auto& client : clients) {
        client->setSampleRate(rate);
        loadPreset(client->instance(), presetName);
        client->mapController(1, 9);
    }
    unsigned char knob[4][3];
    jack::MidiEvent events[4];
    for (int e = 0; e < 4; ++e) {
        knob[e][0] = 0xB0;
        knob[e][1] = 1;
        knob[e][2] = static_cast<unsigned char>(100 + e);
        events[e] = {knob[e], 3};
    }

    constexpr int voices = 3;
    const auto run = [&](int voice) {
        if (voice == 0)
            engine->process<float>(in, out, periodFrames);
        else
            clients[voice - 1]->runPeriod(events, voice == 1 ? 0 : 4, in, out, periodFrames);
        benchmark::DoNotOptimize(outL.data());
        benchmark::ClobberMemory();
    };
    for (int i = 0; i < 200; ++i)
        for (int v = 0; v < voices; ++v) run(v);
    double seconds[voices] = {};
    int first = 0;
    for (auto _ : state) {
        for (int j = 0; j < voices; ++j) {
            const int v = (first + j) % voices;
            const double start = threadSeconds();
            for (int p = 0; p < periodsPerTurn; ++p) run(v);
            seconds[v] += threadSeconds() - start;
        }
        first = (first + 1) % voices;
    }
    const double periods = static_cast<double>(state.iterations()) * periodsPerTurn;
    const char* names[voices] = {"engine", "client", "client+cc"};
    for (int v = 0; v < voices; ++v) {
        const double ns = seconds[v] / periods * 1e9;
        state.counters[std::string(names[v]) + " ns"] = ns;
        state.counters[std::string(names[v]) + " load%"] = ns / periodNanoseconds * 100.0;
    }
    state.counters["client/engine"] = seconds[1] / seconds[0];
    state.counters["client+cc/engine"] = seconds[2] / seconds[0];
}

// Processor time (user and system) a process has used, in seconds.
double processSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), {});
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0.0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0.0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The server's DSP load, in percent, averaged over seconds of readings.
double averageLoad(jack_client_t* probe, double seconds) {
    double sum = 0.0;
    int readings = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        sum += jack_cpu_load(probe);
        ++readings;
    }
    return readings > 0 ? sum / readings : 0.0;
}

void server(benchmark::State& state) {
    const int instances = static_cast<int>(state.range(0));
    constexpr double measureSeconds = 4.0;
    test::JackServer jackd(rate, periodFrames);
    if (!jackd.ready()) {
        state.SkipWithError("jackd did not start");
        return;
    }
    jack_client_t* probe = jackd.open("meter");
    for (auto _ : state) {
        const double idle = averageLoad(probe, measureSeconds);
        std::vector<std::unique_ptr<test::Process>> chain;
        std::string from = "system:capture_1,system:capture_2";
        for (int i = 0; i < instances; ++i) {
            const std::string name = "q" + std::to_string(i);
            std::vector<std::string> args = {"--server",     jackd.name(), "--name",   name,
                                             "--preset",     "Telephone",  "--status", "0",
                                             "--connect-in", from};
            if (i + 1 == instances)
                args.insert(args.end(), {"--connect-out", "system:playback_1,system:playback_2"});
            chain.push_back(std::make_unique<test::Process>(QUILLON_JACK_PATH, args));
            if (chain.back()->waitForErr("running as") == std::string::npos) {
                state.SkipWithError("quillon-jack did not start");
                return;
            }
            from = name + ":out_left," + name + ":out_right";
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::vector<double> before;
        for (const auto& q : chain) before.push_back(processSeconds(q->pid()));
        const double loaded = averageLoad(probe, measureSeconds);
        double cpu = 0.0;
        for (std::size_t i = 0; i < chain.size(); ++i)
            cpu += processSeconds(chain[i]->pid()) - before[i];
        for (const auto& q : chain) q->signal(SIGTERM);
        for (const auto& q : chain) q->wait();
        state.counters["idle load%"] = idle;
        state.counters["load%"] = loaded;
        state.counters["per instance load%"] = (loaded - idle) / instances;
        state.counters["per instance cpu%"] = cpu / measureSeconds / instances * 100.0;
    }
    jack_client_close(probe);
}

BENCHMARK_CAPTURE(period, Default, "Default")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(period, Telephone, "Telephone")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(period, HeavySqueeze, "Heavy Squeeze")->Unit(benchmark::kMicrosecond);
BENCHMARK(server)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// Cost per stereo frame of the production engine and of the literal engine, side by
// side in one run, at 44.1 and 96 kHz, blocks of 512, both sample types, for the
// default settings, the heaviest ("Compres", "HSpeakr", "LSpeakr" at 1), "Speed" at 1
// and silence after loud input. Ends with a table of realtime factors and the ratio
// literal / production of each pair (medians when run with --benchmark_repetitions).
// The built plug-in runs beside them through its AEffect, to show what the shell adds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/workload.h"

namespace {

using namespace quillon::bench;

template <class Sample>
void voiceBenchmark(benchmark::State& state, Kind kind, Setting setting, float rate) {
    auto voice = makeVoice(kind, setting.parameters);
    if (!voice) {
        state.SkipWithError("the plug-in module did not load");
        return;
    }
    Buffers<Sample> buffers(blockFrames);
    // Settle the memories first; for the silence case on loud input.
    for (int i = 0; i < 200; ++i) buffers.run(*voice, false, rate);
    for (auto _ : state) {
        buffers.run(*voice, setting.silenceAfterLoud, rate);
        benchmark::DoNotOptimize(buffers.outL.data());
        benchmark::ClobberMemory();
    }
    const double frames = static_cast<double>(blockFrames);
    state.counters["ns/frame"] = benchmark::Counter(frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
    state.counters["realtime"] =
        benchmark::Counter(frames / static_cast<double>(rate), benchmark::Counter::kIsIterationInvariantRate);
}

// Keeps what the console shows and prints the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            const std::string name = run.run_name.function_name;
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double perFrame = seconds * 1e9 / blockFrames;  // ns
            Entry& e = entries_[name];
            if (aggregate || !e.fromMedian) {
                e.nsPerFrame = perFrame;
                e.fromMedian = aggregate;
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-10s %-6s %-6s %14s %14s %10s %10s %8s %10s\n", "setting", "rate", "path",
                    "prod ns/frame", "lit ns/frame", "prod RT", "lit RT", "ratio", "plugin +%");
        for (const auto& [name, e] : entries_) {
            if (name.rfind("production/", 0) != 0) continue;
            const std::string rest = name.substr(std::string("production/").size());
            const auto other = entries_.find("literal/" + rest);
            if (other == entries_.end()) continue;
            char setting[32] = {}, path[16] = {};
            int rate = 0;
            std::sscanf(rest.c_str(), "%31[^/]/%d/%15s", setting, &rate, path);
            const double rt = 1e9 / (e.nsPerFrame * rate);
            const double literalRt = 1e9 / (other->second.nsPerFrame * rate);
            const auto plugin = entries_.find("plugin/" + rest);
            char overhead[16] = "-";
            if (plugin != entries_.end())
                std::snprintf(overhead, sizeof overhead, "%.1f",
                              (plugin->second.nsPerFrame / e.nsPerFrame - 1.0) * 100.0);
            std::printf("%-10s %-6d %-6s %14.1f %14.1f %10.1f %10.1f %8.2f %10s\n", setting, rate,
                        path, e.nsPerFrame, other->second.nsPerFrame, rt, literalRt,
                        other->second.nsPerFrame / e.nsPerFrame, overhead);
        }
        std::fflush(stdout);
    }

private:
    struct Entry {
        double nsPerFrame = 0.0;
        bool fromMedian = false;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace

int main(int argc, char** argv) {
    for (const Setting& setting : settings()) {
        for (const float rate : {44100.0f, 96000.0f}) {
            for (const Kind kind : {Kind::production, Kind::literal, Kind::plugin}) {
                const char* engine = kind == Kind::production ? "production/"
                                     : kind == Kind::literal  ? "literal/"
                                                              : "plugin/";
                const std::string base = std::string(engine) + setting.name + "/" +
                                         std::to_string(static_cast<int>(rate));
                benchmark::RegisterBenchmark((base + "/float").c_str(), voiceBenchmark<float>, kind,
                                             setting, rate)
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((base + "/double").c_str(), voiceBenchmark<double>, kind,
                                             setting, rate)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

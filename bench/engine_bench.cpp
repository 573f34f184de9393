// Cost per stereo frame of the production engine and of the literal engine, side by
// side in one run, at 44.1, 96 and 192 kHz, blocks of 512, both sample types, for the
// default settings, the heaviest ("Compres", "HSpeakr", "LSpeakr" at 1), "Speed" at 1,
// "Compres" and "Speed" at 1 together (the worst case) and silence after loud input.
// Ends with a table of realtime factors and the ratio literal / production of each pair
// (medians when run with --benchmark_repetitions, and beside it the ratio of the fastest
// repetitions). The built plug-in runs beside them through its AEffect, to show what the
// shell adds.
//
// With --grid as the first argument it measures instead the grid of "Compres" against
// "Speed" (tone controls at their defaults and at 1; float, 44.1 kHz) and ends with a
// table of ns per frame and ratio per cell, the worst cell marked.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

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
            // Processor time: on a shared machine the time the bench waits for a core
            // is not the engine's; on a quiet one the two agree.
            const double seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double perFrame = seconds * 1e9 / blockFrames;  // ns
            Entry& e = entries_[name];
            if (aggregate || !e.fromMedian) {
                e.nsPerFrame = perFrame;
                e.fromMedian = aggregate;
            }
            if (!aggregate && (e.fastest == 0.0 || perFrame < e.fastest)) e.fastest = perFrame;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!grid_.empty()) {
            printGrid();
            return;
        }
        std::printf("\n%-10s %-6s %-6s %14s %14s %10s %10s %8s %8s %10s\n", "setting", "rate", "path",
                    "prod ns/frame", "lit ns/frame", "prod RT", "lit RT", "ratio", "fastest", "plugin +%");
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
            std::printf("%-10s %-6d %-6s %14.1f %14.1f %10.1f %10.1f %8.2f %8.2f %10s\n", setting, rate,
                        path, e.nsPerFrame, other->second.nsPerFrame, rt, literalRt,
                        other->second.nsPerFrame / e.nsPerFrame, other->second.fastest / e.fastest,
                        overhead);
        }
        std::fflush(stdout);
    }

    // The grid's cell names, in the order of its table.
    void setGrid(std::vector<std::string> names) { grid_ = std::move(names); }

private:
    void printGrid() {
        std::string worst;
        double worstRatio = 0.0;
        for (const std::string& cell : grid_) {
            const double r = ratio(cell);
            if (r > 0.0 && (worst.empty() || r < worstRatio)) worst = cell, worstRatio = r;
        }
        std::printf("\n%-18s %14s %14s %8s %8s\n", "setting", "prod ns/frame", "lit ns/frame", "ratio",
                    "fastest");
        for (const std::string& cell : grid_) {
            const double r = ratio(cell);
            if (r <= 0.0) continue;
            const Entry& p = entries_["production/" + cell + gridSuffix];
            const Entry& l = entries_["literal/" + cell + gridSuffix];
            std::printf("%-18s %14.1f %14.1f %8.2f %8.2f%s\n", cell.c_str(), p.nsPerFrame, l.nsPerFrame, r,
                        l.fastest / p.fastest, cell == worst ? "  <- worst" : "");
        }
        std::fflush(stdout);
    }
    double ratio(const std::string& cell) const {
        const auto p = entries_.find("production/" + cell + gridSuffix);
        const auto l = entries_.find("literal/" + cell + gridSuffix);
        if (p == entries_.end() || l == entries_.end()) return 0.0;
        return l->second.nsPerFrame / p->second.nsPerFrame;
    }

public:
    static constexpr const char* gridSuffix = "/44100/float";

private:
    std::vector<std::string> grid_;
    struct Entry {
        double nsPerFrame = 0.0;  // the median of the repetitions (or the one run)
        bool fromMedian = false;
        // The fastest repetition: on a machine shared with other work, interference
        // only ever adds time, so its ratio is the steadier figure from run to run.
        double fastest = 0.0;
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    if (argc > 1 && std::string(argv[1]) == "--grid") {
        // Float path at 44.1 kHz, production and literal engine, cell by cell.
        std::vector<std::string> cells;
        for (const Setting& setting : gridSettings()) {
            cells.emplace_back(setting.name);
            for (const Kind kind : {Kind::production, Kind::literal}) {
                const std::string name = std::string(kind == Kind::production ? "production/" : "literal/") +
                                         setting.name + RatioReporter::gridSuffix;
                benchmark::RegisterBenchmark(name.c_str(), voiceBenchmark<float>, kind, setting, 44100.0f)
                    ->Unit(benchmark::kMicrosecond);
            }
        }
        reporter.setGrid(std::move(cells));
        argv[1] = argv[0];
        --argc;
        ++argv;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
        return 0;
    }
    for (const Setting& setting : settings()) {
        for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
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
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

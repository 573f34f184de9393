// Cost per stereo frame of the production engine and of the literal engine, side by
// side, at 44.1, 96 and 192 kHz, blocks of 512, both sample types, for the default
// settings, the heaviest ("Compres", "HSpeakr", "LSpeakr" at 1), "Speed" at 1, "Compres"
// and "Speed" at 1 together (the worst case) and silence after loud input; the built
// plug-in runs beside them through its AEffect, to show what the shell adds.
//
// Side by side means turn by turn: each benchmark holds one instance of every engine
// and runs a few blocks of each in turn, timing every turn on its own (processor time),
// so that a change of the machine's speed while it runs (the clock, other guests)
// reaches all of them alike and leaves their ratio. What it cannot cancel is a busy
// neighbour on the same core, which slows the production engine (many operations per
// cycle) more than the literal one (one long chain). Ends with a table of realtime
// factors and the ratio literal / production: the median of the repetitions when run
// with --benchmark_repetitions, and the lowest and highest ratio of a repetition.
//
// --lanes=NAME (sse2, avx2, avx512) caps the lane set the production engine takes, to
// compare the sets on one machine; the plug-in takes what the processor runs.
//
// With --grid as the first argument it measures instead the grid of "Compres" against
// "Speed" (tone controls at their defaults and at 1; float, 44.1 kHz) and ends with a
// table of ns per frame and ratio per cell, the worst cell marked, and beside them the
// floor the compressor's chain of dependent operations sets (floor.h) with this
// machine's latencies, and how far each engine runs above it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/floor.h"
#include "bench/workload.h"

namespace {

using namespace quillon::bench;

constexpr int engines = 3;
// Blocks an engine runs in a row: enough for its memories and code to be in the caches
// again after the others ran, few enough that the machine's speed cannot drift between
// two turns.
constexpr int blocksPerTurn = 8;  // production, literal, plug-in
constexpr const char* engineNames[engines] = {"prod", "lit", "plugin"};
quillon::LaneSet widestLanes = quillon::LaneSet::avx512;  // --lanes

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <class Sample>
void sideBySide(benchmark::State& state, Setting setting, float rate, bool withPlugin) {
    std::unique_ptr<Voice> voices[engines] = {
        makeVoice(Kind::production, setting.parameters, widestLanes),
        makeVoice(Kind::literal, setting.parameters),
        withPlugin ? makeVoice(Kind::plugin, setting.parameters) : nullptr};
    if (withPlugin && !voices[2]) {
        state.SkipWithError("the plug-in module did not load");
        return;
    }
    const int count = withPlugin ? 3 : 2;
    Buffers<Sample> buffers(blockFrames);
    // Settle the memories first; for the silence case on loud input.
    for (int i = 0; i < 200; ++i)
        for (int e = 0; e < count; ++e) buffers.run(*voices[e], false, rate);
    double seconds[engines] = {};
    int first = 0;
    for (auto _ : state) {
        // The order turns from iteration to iteration, so that no engine always runs
        // after the same other one.
        for (int j = 0; j < count; ++j) {
            const int e = (first + j) % count;
            const double start = threadSeconds();
            for (int b = 0; b < blocksPerTurn; ++b) {
                buffers.run(*voices[e], setting.silenceAfterLoud, rate);
                benchmark::DoNotOptimize(buffers.outL.data());
                benchmark::ClobberMemory();
            }
            seconds[e] += threadSeconds() - start;
        }
        first = (first + 1) % count;
    }
    const double frames = static_cast<double>(state.iterations()) * blocksPerTurn * blockFrames;
    for (int e = 0; e < count; ++e)
        state.counters[std::string(engineNames[e]) + " ns/frame"] = seconds[e] / frames * 1e9;
    state.counters["ratio"] = seconds[1] / seconds[0];
}

// Keeps what the console shows and prints the tables at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median") continue;
            Entry& e = entries_[run.run_name.function_name];
            const auto counter = [&run](const std::string& name) {
                const auto c = run.counters.find(name);
                return c == run.counters.end() ? 0.0 : c->second.value;
            };
            if (aggregate || !e.fromMedian) {
                for (int k = 0; k < engines; ++k)
                    e.nsPerFrame[k] = counter(std::string(engineNames[k]) + " ns/frame");
                e.ratio = counter("ratio");
                e.fromMedian = aggregate;
            }
            if (!aggregate) {
                const double r = counter("ratio");
                if (e.lowest == 0.0 || r < e.lowest) e.lowest = r;
                e.highest = std::max(e.highest, r);
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        if (!grid_.empty()) {
            printGrid();
            return;
        }
        std::printf("\n%-10s %-6s %-6s %14s %14s %10s %10s %8s %8s %8s %10s\n", "setting", "rate",
                    "path", "prod ns/frame", "lit ns/frame", "prod RT", "lit RT", "ratio", "lowest",
                    "highest", "plugin +%");
        for (const auto& [name, e] : entries_) {
            char setting[32] = {}, path[16] = {};
            int rate = 0;
            std::sscanf(name.c_str(), "%31[^/]/%d/%15s", setting, &rate, path);
            char overhead[16] = "-";
            if (e.nsPerFrame[2] > 0.0)
                std::snprintf(overhead, sizeof overhead, "%.1f",
                              (e.nsPerFrame[2] / e.nsPerFrame[0] - 1.0) * 100.0);
            std::printf("%-10s %-6d %-6s %14.1f %14.1f %10.1f %10.1f %8.2f %8.2f %8.2f %10s\n",
                        setting, rate, path, e.nsPerFrame[0], e.nsPerFrame[1],
                        1e9 / (e.nsPerFrame[0] * rate), 1e9 / (e.nsPerFrame[1] * rate), e.ratio,
                        e.lowest, e.highest, overhead);
        }
        std::fflush(stdout);
    }

    // The grid's cell names, in the order of its table, with each cell's chain floor.
    void setGrid(std::vector<std::string> names, std::vector<double> floors, Latency latency) {
        grid_ = std::move(names);
        floors_ = std::move(floors);
        latency_ = latency;
    }

    static constexpr const char* gridSuffix = "/44100/float";

private:
    void printGrid() {
        std::string worst;
        double worstRatio = 0.0;
        for (const std::string& cell : grid_) {
            const auto e = entries_.find(cell + gridSuffix);
            if (e == entries_.end()) continue;
            if (worst.empty() || e->second.ratio < worstRatio)
                worst = cell, worstRatio = e->second.ratio;
        }
        std::printf(
            "\nlatencies: add %.3f ns, multiply %.3f ns, absolute value %.3f ns, crossing %.3f "
            "ns\n",
            latency_.add, latency_.multiply, latency_.absolute, latency_.crossing);
        std::printf("%-18s %14s %14s %8s %8s %8s %10s %10s %10s\n", "setting", "prod ns/frame",
                    "lit ns/frame", "ratio", "lowest", "highest", "floor ns", "prod/floor",
                    "lit/floor");
        for (std::size_t i = 0; i < grid_.size(); ++i) {
            const auto found = entries_.find(grid_[i] + gridSuffix);
            if (found == entries_.end()) continue;
            const Entry& e = found->second;
            std::printf("%-18s %14.1f %14.1f %8.2f %8.2f %8.2f %10.1f %10.2f %10.2f%s\n",
                        grid_[i].c_str(), e.nsPerFrame[0], e.nsPerFrame[1], e.ratio, e.lowest,
                        e.highest, floors_[i], e.nsPerFrame[0] / floors_[i],
                        e.nsPerFrame[1] / floors_[i], grid_[i] == worst ? "  <- worst" : "");
        }
        std::fflush(stdout);
    }

    std::vector<std::string> grid_;
    std::vector<double> floors_;
    Latency latency_;
    struct Entry {
        double nsPerFrame[engines] = {};  // medians of the repetitions (or the one run)
        double ratio = 0.0;               // the median of the repetitions' ratios
        bool fromMedian = false;
        double lowest = 0.0, highest = 0.0;  // the extreme ratios of the repetitions
    };
    std::map<std::string, Entry> entries_;
};

}  // namespace

int main(int argc, char** argv) {
    RatioReporter reporter;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--lanes=", 0) != 0) continue;
        if (!quillon::laneSetNamed(arg.c_str() + 8, widestLanes)) {
            std::fprintf(stderr, "unknown lane set %s\n", arg.c_str() + 8);
            return 2;
        }
        for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    const bool grid = argc > 1 && std::string(argv[1]) == "--grid";
    if (grid) {
        // Float path at 44.1 kHz, production and literal engine, cell by cell.
        std::vector<std::string> cells;
        std::vector<double> floors;
        const Latency latency = measureLatency();
        for (const Setting& setting : gridSettings()) {
            cells.emplace_back(setting.name);
            floors.push_back(chainFloorNs(setting.parameters, latency));
            const std::string name = setting.name + RatioReporter::gridSuffix;
            benchmark::RegisterBenchmark(name.c_str(), sideBySide<float>, setting, 44100.0f, false)
                ->Unit(benchmark::kMicrosecond);
        }
        reporter.setGrid(std::move(cells), std::move(floors), latency);
        argv[1] = argv[0];
        --argc;
        ++argv;
    } else {
        for (const Setting& setting : settings()) {
            for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
                const std::string base =
                    setting.name + "/" + std::to_string(static_cast<int>(rate));
                benchmark::RegisterBenchmark((base + "/float").c_str(), sideBySide<float>, setting,
                                             rate, true)
                    ->Unit(benchmark::kMicrosecond);
                benchmark::RegisterBenchmark((base + "/double").c_str(), sideBySide<double>,
                                             setting, rate, true)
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

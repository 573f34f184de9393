// Runs one engine for a number of 512-frame blocks at one setting, for instruction
// counts under callgrind:
//   quillon-bench-count production|literal SETTING RATE float|double BLOCKS [LANES]
// SETTING is one of the benchmark's settings (defaults, heaviest, speed1, worst,
// silence) or a grid cell such as c1.00-s0.6-tdef; LANES the widest lane set the
// production engine may take (sse2, avx2, avx512; valgrind runs no AVX-512).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/workload.h"

int main(int argc, char** argv) {
    using namespace quillon::bench;
    using quillon::LaneSet;
    LaneSet lanes = LaneSet::avx512;
    if (argc == 7 && !quillon::laneSetNamed(argv[6], lanes)) {
        std::fprintf(stderr, "unknown lane set %s\n", argv[6]);
        return 2;
    }
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr,
                     "usage: %s production|literal SETTING RATE float|double BLOCKS [LANES]\n",
                     argv[0]);
        return 2;
    }
    const Kind kind = std::strcmp(argv[1], "literal") == 0 ? Kind::literal : Kind::production;
    const float rate = static_cast<float>(std::atof(argv[3]));
    const bool floatPath = std::strcmp(argv[4], "float") == 0;
    const int blocks = std::atoi(argv[5]);
    std::vector<Setting> all = settings();
    for (const Setting& cell : gridSettings()) all.push_back(cell);
    for (const Setting& setting : all) {
        if (setting.name != argv[2]) continue;
        auto voice = makeVoice(kind, setting.parameters, lanes);
        Buffers<float> floats(blockFrames);
        Buffers<double> doubles(blockFrames);
        for (int i = 0; i < blocks; ++i) {
            const bool silent = setting.silenceAfterLoud && i >= blocks / 2;
            if (floatPath)
                floats.run(*voice, silent, rate);
            else
                doubles.run(*voice, silent, rate);
        }
        std::printf("%f\n", floatPath ? static_cast<double>(floats.outL[0]) : doubles.outL[0]);
        return 0;
    }
    std::fprintf(stderr, "unknown setting %s\n", argv[2]);
    return 2;
}

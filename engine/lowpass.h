// The filter section every compressor stage and speaker section is built from.
#pragma once

namespace quillon {

// Keep the three updates in this order: it fixes the rounding, and both later steps
// must see the new delta. Settles (gain 1) for coefficients between 0 and the golden
// ratio; above that its memories grow without bound. a = 0 returns main untouched,
// a = 1 returns x exactly.
inline double lowpassStep(double a, double x, double& main, double& delta) {
    const double rest = 1.0 - a;
    delta = rest * delta + a * (x - main);
    const double ahead = main + a * delta;
    const double y = a * x + rest * ahead;
    main = a * y + rest * ahead;
    return y;
}

}  // namespace quillon

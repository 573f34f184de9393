// rand() and srand() as the GNU C library on Linux draws them, in place of the generator of
// emscripten's C library. The engine seeds its two noise states from rand(), so with this
// a seed gives the browser's instance the dither quillon-render --seed gives on Linux.
//
// The generator is an additive lagged Fibonacci one over 31 words (each new word is the
// sum of the words 31 and 3 places back, modulo 2^32); srand fills the words from the seed
// with the Park-Miller generator, then discards 310 draws. A draw is the new word shifted
// right by one bit. srand(0) is srand(1), and before any srand the generator is as after
// srand(1).
#include <cstdint>

namespace {

constexpr int words = 31;
constexpr int separation = 3;
constexpr int discardedDraws = 10 * words;

struct Generator {
    std::uint32_t word[words]{};
    int front = separation;  // the word that takes the sum
    int rear = 0;            // the word added to it

    constexpr std::uint32_t draw() {
        word[front] += word[rear];
        const std::uint32_t result = word[front] >> 1;
        front = (front + 1) % words;
        rear = (rear + 1) % words;
        return result;
    }
};

// Park-Miller (16807 * x mod 2^31 - 1) in Schrage's form; the seed is taken as a signed
// 32-bit word, as the C library takes it.
constexpr Generator seeded(unsigned seed) {
    if (seed == 0) seed = 1;
    Generator g;
    std::int32_t x = static_cast<std::int32_t>(seed);
    g.word[0] = static_cast<std::uint32_t>(x);
    for (int i = 1; i < words; ++i) {
        const std::int64_t high = x / 127773;
        const std::int64_t low = x % 127773;
        std::int64_t next = 16807 * low - 2836 * high;
        if (next < 0) next += 2147483647;
        x = static_cast<std::int32_t>(next);
        g.word[i] = static_cast<std::uint32_t>(x);
    }
    for (int i = 0; i < discardedDraws; ++i) g.draw();
    return g;
}

// The one generator of the module, as the C library has one per process.
Generator generator = seeded(1);

}  // namespace

extern "C" void srand(unsigned seed) { generator = seeded(seed); }

extern "C" int rand() { return static_cast<int>(generator.draw()); }

// The live instance's period and the handover of changes.
#include "tools/jack/live.h"

#include <cstdlib>
#include <cstring>

namespace quillon::jack {

namespace {

constexpr unsigned char controlChangeStatus = 0xB0;  // the high nibble; the low one: channel
constexpr float controllerRange = 127.0f;

// Bitwise, unlike ==: 0.0 and -0.0 count as different, and a NaN matches the same NaN, so sending
// it again is no change.
bool sameBits(float a, float b) noexcept { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

Live::Seeding::Seeding(unsigned seed) noexcept { std::srand(seed); }

// The fill is needed because zero is a valid parameter index: a table left at zero would tie every
// controller to parameter 0.
Live::Live(unsigned seed) noexcept : seeding_(seed) { controllers_.fill(unmapped); }

void Live::mapController(int controller, std::size_t index) noexcept {
    if (controller >= 0 && controller <= lastController && index < paramCount)
        controllers_[static_cast<std::size_t>(controller)] = static_cast<std::uint8_t>(index);
}

// Posted changes and controllers both end here. A value whose bits already stand is dropped
// uncounted, so repeating it does not make a session dirty.
void Live::setChanged(std::size_t index, float value) noexcept {
    if (sameBits(instance_.value(index), value)) return;
    instance_.setValue(index, value);
    valueChanges_.fetch_add(1, std::memory_order_release);
}

void Live::applyPosted() noexcept {
    changes_.drain([this](const Change& change) { setChanged(change.index, change.value); });
}

void Live::controlChange(const MidiEvent& event) noexcept {
    if (event.bytes == nullptr || event.size < 3) return;
    if ((event.bytes[0] & 0xF0) != controlChangeStatus) return;
    const unsigned controller = event.bytes[1] & 0x7F;
    const std::uint8_t index = controllers_[controller];
    if (index == unmapped) return;
    // Data byte 0 gives 0.0, 64 about 0.504 and 127 exactly 1.0.
    setChanged(index, static_cast<float>(event.bytes[2] & 0x7F) / controllerRange);
}

}  // namespace quillon::jack

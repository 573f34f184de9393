// Reading or writing exactly so many bytes through a host's stream that moves them in
// pieces: the one loop every state load and save runs, whatever the format's stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// Moves exactly size bytes at buffer through move(at, wanted), which answers how many it
// moved, in as many calls as it takes. False when a call moves none, fails (a negative
// answer) or claims more than asked before size bytes have moved. Never asks for more
// than is left, so a stream that holds more after them is left there.
template <class Move, class Byte>
bool moveExactly(Move& move, Byte* buffer, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t moved = move(buffer + done, size - done);
        if (moved <= 0 || static_cast<std::uint64_t>(moved) > size - done) return false;
        done += static_cast<std::size_t>(moved);
    }
    return true;
}

// Reads exactly size bytes into buffer: read(at, wanted) answers how many bytes it gave.
template <class Read>
bool readExactly(Read&& read, unsigned char* buffer, std::size_t size) noexcept {
    return moveExactly(read, buffer, size);
}

// Writes exactly size bytes from buffer: write(at, count) answers how many bytes it took.
template <class Write>
bool writeExactly(Write&& write, const unsigned char* buffer, std::size_t size) noexcept {
    return moveExactly(write, buffer, size);
}

}  // namespace quillon

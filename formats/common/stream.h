// Reading or writing exactly so many bytes through a host's stream that moves them in
// pieces: the one loop every state load and save runs, whatever the format's stream.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillon {

// Reads exactly size bytes into buffer however many calls the stream needs: read(at, wanted)
// answers how many bytes it gave. False when it gives none, fails (a negative answer) or
// claims more than asked before size bytes arrived. Never asks for more than size, so a
// stream that holds more after them is left there.
template <class Read>
bool readExactly(Read&& read, unsigned char* buffer, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t got = read(buffer + done, size - done);
        if (got <= 0 || static_cast<std::uint64_t>(got) > size - done) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// The same for writing: write(at, count) answers how many bytes it took.
template <class Write>
bool writeExactly(Write&& write, const unsigned char* buffer, std::size_t size) noexcept {
    std::size_t done = 0;
    while (done < size) {
        const std::int64_t put = write(buffer + done, size - done);
        if (put <= 0 || static_cast<std::uint64_t>(put) > size - done) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace quillon

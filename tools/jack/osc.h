// One OSC message of texts and whole numbers, sent from a liblo server's own socket (the
// address its peer answers to). liblo's lo_send_from macro builds C compound literals,
// which C++ has not; this builds the message instead.
#pragma once

#include <lo/lo.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace quillon::jack {

// A text, or (when text is null) a 32-bit whole number.
struct OscArgument {
    const char* text;
    int number;
};

inline void sendOsc(lo_address to, lo_server from, const char* path,
                    std::initializer_list<OscArgument> arguments) {
    lo_message message = lo_message_new();
    if (message == nullptr) return;
    for (const OscArgument& a : arguments) {
        if (a.text != nullptr)
            lo_message_add_string(message, a.text);
        else
            lo_message_add_int32(message, a.number);
    }
    lo_send_message_from(to, from, path, message);
    lo_message_free(message);
}

// The arguments liblo hands a method, read as the bytes they are: OSC aligns them to 4 bytes,
// less than lo_arg (a union with 64-bit members) asks, so no member of it is touched.
inline std::string oscText(const lo_arg* arg) {
    return arg != nullptr ? std::string(reinterpret_cast<const char*>(arg)) : std::string();
}
inline int oscNumber(const lo_arg* arg) {
    std::int32_t number = 0;
    if (arg != nullptr) std::memcpy(&number, arg, sizeof number);
    return number;
}

}  // namespace quillon::jack

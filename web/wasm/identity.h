// What names Quillon as a Web Audio Module: permanent, as the other formats' identifiers.
#pragma once

namespace quillon::web {

// The module identifier web audio hosts file it under (the processor's registered name too).
inline constexpr const char* wamIdentifier = "com.corvane.quillon";

}  // namespace quillon::web

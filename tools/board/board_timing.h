// The board stand-in's pauses and time-outs, in milliseconds, in one place.
#pragma once

namespace tachyra {

// A frame that ends with ";" is whole once no byte has followed for this long: ";" also ends
// each field, and the program writes a frame with one write, so a short quiet is enough.
inline constexpr int quietMs = 3;
// Bytes that never end a frame are shown after this long a silence, rather than held for good.
inline constexpr int strayMs = 500;
// How long an answer may wait for room in the pseudo-terminal before it counts as not sent.
inline constexpr int writeLimitMs = 1000;
// How often the exclusive-use flag is looked at while nothing arrives.
inline constexpr int idleCheckMs = 250;

}  // namespace tachyra

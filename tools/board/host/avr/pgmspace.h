// The few program-memory words the firmware's drawing code uses, for a build on the host, where
// constants are ordinary memory.
#pragma once

#define PROGMEM

template <class Byte>
inline unsigned char pgm_read_byte(const Byte* address) {
  return static_cast<unsigned char>(*address);
}

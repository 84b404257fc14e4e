#pragma once
// Little-endian fields at named offsets: every on-disk and in-memory record is
// read and written through these, never by casting a buffer to a struct.

#include <cstdint>
#include <span>

namespace salvor {

inline uint16_t readLe16(const uint8_t* b, int at) { return uint16_t(b[at] | b[at + 1] << 8); }
inline uint32_t readLe32(const uint8_t* b, int at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

inline void writeLe16(std::span<uint8_t> b, int at, uint16_t value) {
    b[size_t(at)] = uint8_t(value);
    b[size_t(at) + 1] = uint8_t(value >> 8);
}
inline void writeLe32(std::span<uint8_t> b, int at, uint32_t value) {
    writeLe16(b, at, uint16_t(value));
    writeLe16(b, at + 2, uint16_t(value >> 16));
}

}  // namespace salvor

// The object map (the handles section) as the writer makes it and the reader takes it apart: a
// run of pieces, each its size (two bytes, high byte first, counting themselves), its entries and
// a CRC-16 of both (high byte first); a piece of size 2, without entries, ends the map. An entry
// is the handle and the object's offset, each the difference from the entry before (an MC and a
// signed MC), counted from zero again in every piece.
#pragma once

#include "kit/dwg/codec/bit_writer.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kit::dwg {

// The largest piece readers take, and the most bytes an entry adds (two five-byte MCs): entries
// go into a piece while it is shorter than the difference.
inline constexpr std::size_t kObjectMapPieceLimit = 2032;
inline constexpr std::size_t kObjectMapEntryRoom = 10;
// The size of the piece that ends the map.
inline constexpr std::size_t kObjectMapEndSize = 2;

// A two-byte field of the map, high byte first.
inline std::uint16_t object_map_u16(std::span<const std::uint8_t> map, std::size_t at) {
    return static_cast<std::uint16_t>(map[at] << 8 | map[at + 1]);
}
inline void set_object_map_u16(std::uint8_t* at, std::uint16_t v) {
    at[0] = static_cast<std::uint8_t>(v >> 8);
    at[1] = static_cast<std::uint8_t>(v & 0xFF);
}

// The checksum after a piece: over its size and its entries.
inline std::uint16_t object_map_checksum(std::span<const std::uint8_t> piece) {
    return crc16(piece, kCrc16SectionSeed);
}

}  // namespace kit::dwg

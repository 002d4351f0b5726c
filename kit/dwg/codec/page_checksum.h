// The 32-bit checksum of the pages of the page-based formats (R2004 on), written and read.
#pragma once

#include <cstdint>
#include <span>

namespace kit::dwg {

// Two running sums modulo 0xFFF1 (the low and high halves of the seed to start), folded every
// 0x15B0 bytes; a run is continued by passing its result as the next seed.
std::uint32_t page_checksum(std::uint32_t seed, std::span<const std::uint8_t> data);

}  // namespace kit::dwg

/*
 * Computes the page checksum in one pass: sum1 adds each byte, sum2 adds each new sum1, and both
 * fold modulo 0xFFF1 after each chunk.
 */
#include "kit/dwg/codec/page_checksum.h"

#include <algorithm>
#include <cstddef>

namespace kit::dwg {

std::uint32_t page_checksum(std::uint32_t seed, std::span<const std::uint8_t> data) {
    std::uint32_t sum1 = seed & 0xFFFF, sum2 = seed >> 16;
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t chunk = std::min<std::size_t>(0x15B0, data.size() - at);
        for (std::size_t i = 0; i < chunk; ++i) {
            sum1 += data[at + i];
            sum2 += sum1;
        }
        sum1 %= 0xFFF1;
        sum2 %= 0xFFF1;
        at += chunk;
    }
    // For seed 0 and bytes 1, 2: sum1 is 3, sum2 is 1 + 3 = 4, giving 0x00040003.
    return sum2 << 16 | (sum1 & 0xFFFF);
}

}  // namespace kit::dwg

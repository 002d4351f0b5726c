// The paged file structure of R2004, R2010 and R2013 as the writer makes it and the reader walks
// it: the types of the pages, the mask of the data pages' headers, and the file header's
// encrypted block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace kit::dwg {

// The first word of each page (of a data page's header before it is masked).
inline constexpr std::uint32_t kDataPageType = 0x4163043B;
inline constexpr std::uint32_t kSectionMapType = 0x4163003B;
inline constexpr std::uint32_t kPageMapType = 0x41630E3B;
// A data page's header is XORed word by word with this and the page's address in the file.
inline constexpr std::uint32_t kPageHeaderMask = 0x4164536B;
// The pages start after the file header; the block's page addresses count from here.
inline constexpr std::size_t kFirstPage = 0x100;

// The encrypted block of the file header, at 0x80 and again at the end of the file.
inline constexpr std::size_t kFileHeaderBlockAt = 0x80;
inline constexpr std::size_t kFileHeaderBlockSize = 0x6C;
// Fields of the block, by their offset in it.
inline constexpr std::size_t kBlockCopyAt = 0x34;          // 64 bits: where the block is repeated
inline constexpr std::size_t kBlockPageMapAt = 0x54;       // 64 bits: the page map, from kFirstPage
inline constexpr std::size_t kBlockSectionMapPage = 0x5C;  // the section map's page number
inline constexpr std::size_t kBlockChecksum = 0x68;        // CRC-32 of the block with this field zero

// The bytes the file header's block is XORed with.
inline std::array<std::uint8_t, kFileHeaderBlockSize> header_block_mask() {
    std::array<std::uint8_t, kFileHeaderBlockSize> mask{};
    std::uint32_t seed = 1;
    for (auto& m : mask) {
        seed = seed * 0x343FD + 0x269EC3;
        m = static_cast<std::uint8_t>(seed >> 16);
    }
    return mask;
}

}  // namespace kit::dwg

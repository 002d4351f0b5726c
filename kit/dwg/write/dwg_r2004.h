// Pieces of the paged file structure of R2004 and later that tests and other containers share.
#pragma once

#include "kit/dwg/codec/page_checksum.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kit::dwg {

// The most section data a data page holds before compression.
constexpr std::uint32_t kMaxPageData = 0x7400;
// The encrypted block of the file header, at 0x80 and again at the end of the file.
constexpr std::size_t kFileHeaderBlockSize = 0x6C;

// The bytes the file header's block is XORed with.
std::array<std::uint8_t, kFileHeaderBlockSize> header_block_mask();

}  // namespace kit::dwg

// Pieces of the paged file structure of R2004 and later that tests and other containers share.
#pragma once

#include "kit/dwg/codec/page_checksum.h"
#include "kit/dwg/format/r2004_pages.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kit::dwg {

// The most section data a data page holds before compression.
constexpr std::uint32_t kMaxPageData = 0x7400;

}  // namespace kit::dwg

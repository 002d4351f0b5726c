// Reading of the R2007 (AC1021) file structure: the Reed-Solomon decoding that corrects damaged
// bytes of the file header, the system pages and the data pages, and the walk from the file
// header through the page map and the section map to the named sections.
#pragma once

#include "kit/dwg/codec/r2007_codec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kit::dwg::r2007 {

// Corrects one 255-byte codeword in place. Returns the number of bytes corrected, or -1 when the
// damage is beyond what the code corrects; the codeword is then left as it was.
int rs_correct(const RsCode& code, std::span<std::uint8_t> codeword);

// Takes `blocks` interleaved codewords from `stored` (byte j of codeword i at i + j * blocks;
// bytes past its end count as zeros), corrects each and returns their data bytes one block after
// another. `corrected` gets the bytes corrected in all, or -1 when any codeword is beyond repair.
std::vector<std::uint8_t> rs_decode(const RsCode& code, std::span<const std::uint8_t> stored, std::size_t blocks,
                                    int& corrected);

}  // namespace kit::dwg::r2007

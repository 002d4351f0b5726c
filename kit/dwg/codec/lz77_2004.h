// The LZ77 variant that compresses the pages of DWG files from R2004 on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kit::dwg {

// The farthest back a match may reach: the format's long form covers 0x4001 to 0xBFFF, but some
// readers mistake the offset's top bit for a length bit, so offsets stay below 0x8000.
constexpr std::size_t kLz77Window = 0x7FFF;

// The compressed stream of data: an opening literal run, matches (back-references) each followed
// by literals, and the end code 0x11 with two zero bytes. Matches are found through hash chains
// of three-byte prefixes, a bounded number of candidates per position, so the cost is linear in
// the size. data must hold at least four bytes (the format cannot open with a shorter literal
// run) and less than 2 GB; throws std::invalid_argument otherwise.
std::vector<std::uint8_t> lz77_compress(std::span<const std::uint8_t> data);
// The same stream appended to out (the paged writer compresses straight into the file).
void lz77_compress_append(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out);

// Decompresses the format's LZ77 stream `in` into exactly `out.size()` bytes at most; the
// stream must end with its end code. Returns the number of bytes written. Throws the reader's
// error for a stream that is malformed or does not fit `out`.
std::size_t lz77_decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

}  // namespace kit::dwg

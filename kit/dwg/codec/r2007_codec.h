// The byte-level codings of the R2007 (AC1021) file structure: Reed-Solomon protection of the file
// header and of every page, the two 64-bit CRCs, and the format's LZ77 page compression and
// decompression.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kit::dwg::r2007 {

// A systematic Reed-Solomon code of 255-byte codewords over GF(256). Byte j of a codeword is the
// coefficient of x^j; the data bytes come first (0 .. k-1), the parity bytes last (k .. 254), and
// every codeword has the roots alpha^1 .. alpha^(255-k), alpha being x in the field.
struct RsCode {
    unsigned field_polynomial;  // with the x^8 term, e.g. 0x169
    unsigned data_bytes;        // k
};
// The file header and the system pages (page map, section map): (255,239), x^8+x^6+x^5+x^3+1.
inline constexpr RsCode kRsSystem{0x169, 239};
// The data pages: (255,251), x^8+x^4+x^3+x^2+1.
inline constexpr RsCode kRsData{0x11D, 251};

// The parity bytes (255 - k of them) of one codeword whose data bytes are `data` (k bytes).
void rs_parity(const RsCode& code, std::span<const std::uint8_t> data, std::span<std::uint8_t> parity);

// Encodes `data` as `blocks` interleaved codewords: the data is cut into blocks of k bytes (zeros
// after its end), and byte j of codeword i is stored at i + j * blocks, so that a run of damaged
// bytes spreads over all codewords. The result has blocks * 255 bytes. `blocks` must be at least
// ceil(data.size() / k).
std::vector<std::uint8_t> rs_encode_interleaved(const RsCode& code, std::span<const std::uint8_t> data,
                                                std::size_t blocks);
// The same into `out`, whose bytes it replaces (its room is kept).
void rs_encode_interleaved(const RsCode& code, std::span<const std::uint8_t> data, std::size_t blocks,
                           std::vector<std::uint8_t>& out);

// The format's two 64-bit CRCs over the ECMA-182 polynomial: the normal one takes the bits most
// significant first (polynomial 0x42F0E1EBA9EA3693), the mirrored one least significant first
// (0xC96C5795D7870F42). Both start from the complement of the seed and return the complement of
// the register, so that a run can be continued by passing its result as the next seed.
std::uint64_t crc64_normal(std::span<const std::uint8_t> data, std::uint64_t seed = 0);
std::uint64_t crc64_mirrored(std::span<const std::uint8_t> data, std::uint64_t seed = 0);

// Compresses `data` (not empty) with the R2007 variant of LZ77: literal runs and back-references
// of `min_match` (at least 3) to 65535 bytes up to 65535 bytes back. The result always starts with
// a literal run, as the decompressors expect.
std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data, unsigned min_match = 3);
// The same into `out`, whose bytes it replaces (its room is kept).
void compress(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out, unsigned min_match = 3);

// Decompresses exactly `size` bytes; nullopt when the stream is malformed, refers before the start
// of its output, runs past either end, or gives another number of bytes.
std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed, std::size_t size);

}  // namespace kit::dwg::r2007

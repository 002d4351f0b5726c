// Bit-stream writer for the DWG binary format: the bit-coded numbers, handles, texts and colours
// every DWG section and object is made of, and the two checksums the format uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kit/version.h"

namespace kit::dwg {


// Bits are written most significant bit first into consecutive bytes, the order in which the
// format's readers take them. Multi-byte raw values (RS, RL, RD) go out little-endian, one byte
// after another, each byte most significant bit first.
class BitWriter {
public:
    explicit BitWriter(kit::Version version = kit::Version::AC1015) : version_(version) {}

    kit::Version version() const { return version_; }

    // B: one bit.
    void write_b(bool bit);
    // BB: two bits, the high one first.
    void write_bb(unsigned value);
    // 3B: one to three bits: 0 -> 0, 2 -> 10, 6 -> 110, 7 -> 111 (other values are not codable).
    void write_3b(unsigned value);
    // Any number (up to 32) of the low bits of value, the high one first.
    void write_bits(std::uint32_t value, unsigned count);

    // Raw char, short, long, double.
    void write_rc(std::uint8_t value);
    void write_rs(std::uint16_t value);
    void write_rl(std::uint32_t value);
    void write_rd(double value);
    void write_bytes(std::span<const std::uint8_t> bytes);

    // Bit short: 10 for 0, 11 for 256, 01 + one byte for 1..255, else 00 + RS.
    void write_bs(std::uint16_t value);
    // Bit long: 10 for 0, 01 + one byte for 1..255, else 00 + RL.
    void write_bl(std::uint32_t value);
    // Bit double: 10 for 0.0, 01 for 1.0, else 00 + RD.
    void write_bd(double value);
    // Bit double with a default: 00 equal to the default, 01 the low four bytes differ, 10 the
    // low six differ (bytes 4-5 first, then 0-3), 11 a full RD.
    void write_dd(double value, double default_value);
    // Bit thickness: from R2000 one bit 1 stands for 0.0, else 0 and a BD; before, just a BD.
    void write_bt(double value);
    // Bit extrusion: from R2000 one bit 1 stands for (0,0,1), else 0 and three BDs; before, 3BD.
    void write_be(double x, double y, double z);
    // Points.
    void write_2rd(double x, double y);
    void write_3bd(double x, double y, double z);
    void write_2bd(double x, double y);

    // Modular char: seven bits a byte, low group first, the high bit of each byte set while
    // more follow; signed values keep their sign in bit 6 of the last byte.
    void write_mc(std::uint64_t value);
    void write_signed_mc(std::int64_t value);
    // Modular short: fifteen bits a little-endian 16-bit word, bit 15 set while more follow.
    void write_ms(std::uint32_t value);

    // Bit long long: three bits of byte count, then that many bytes, low byte first.
    void write_bll(std::uint64_t value);

    // Object type from R2010 (BOT): 00 and a byte for 0..255, 01 and a byte for 0x1F0..0x2EF,
    // else 10 and an RS.
    void write_bot(std::uint16_t type);

    // Handle reference: 4-bit code, 4-bit byte count, then the value's bytes high byte first
    // (no bytes for 0); at least `min_bytes` bytes, leading zeros allowed.
    void write_h(unsigned code, std::uint64_t value, unsigned min_bytes = 0);

    // Text: until R2004 a BS length and the 8-bit bytes (TV) in the file's code page, ANSI_1252,
    // other characters as \U+XXXX escapes, in R2000 and R2004 with a terminating zero byte that
    // the length counts (not for an empty text); from R2007 a BS length in UTF-16 code units and the
    // units little-endian (TU). write_tv and write_t take UTF-8 (ill-formed bytes are written
    // as U+FFFD); write_t picks by the version.
    void write_tv(std::string_view text);
    void write_tu(std::u16string_view text);
    void write_t(std::string_view text);

    // Colour: until R2000 (CMC) the colour index as a BS; from R2004 the index, a BL of the colour
    // method in the top byte and its value (0xC2rrggbb a true colour, 0xC3 and the index, 0xC0 by
    // layer, 0xC1 by block) and a flag byte for the names (none written here). rgb is 0xRRGGBB,
    // or a value above 0xFFFFFF for none.
    void write_cmc(std::int16_t index, std::uint32_t rgb = 0xFFFFFFFF);
    // Entity colour from R2004 (ENC): a BS of index and flags, then the true colour when flagged;
    // before R2004 a plain CMC.
    void write_enc(std::int16_t index, std::uint32_t rgb = 0xFFFFFFFF);

    // Pads with zero bits to the next byte boundary.
    void align_byte();

    // Room for this many bytes without growing.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    // Empties the stream, keeping its room, so that one writer serves object after object.
    void clear() {
        bytes_.clear();
        bits_ = 0;
    }

    std::size_t bit_size() const { return bits_; }
    std::size_t byte_size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

    // Overwrites, in place, bits already written (used for sizes known only afterwards).
    void patch_bits(std::size_t bit_offset, std::uint32_t value, unsigned count);
    // Appends the whole of another stream bit by bit (its bit length, not its padding).
    void append(const BitWriter& other);

private:
    // Appends the low `count` bits (at most 57) of value, the high one first, in one step: the
    // bytes they touch are written at once instead of bit by bit.
    void put(std::uint64_t value, unsigned count);

    kit::Version version_;
    std::vector<std::uint8_t> bytes_;
    std::size_t bits_ = 0;
};

// From R2007 the texts of an object or a section go into a string stream of their own, which
// ends the data: its texts, its size in bits (over 15 bits the high part goes first and the low
// word carries 0x8000), and a last bit telling whether it is there. Appends `strings` to `data`
// that way (an empty stream is the last bit alone). Throws std::length_error for a stream too
// long to describe.
void end_with_string_stream(BitWriter& data, const BitWriter& strings);

// The format's 16-bit checksum (called "CRC8" in its documentation): reflected polynomial 0xA001,
// seed 0xC0C1 for the sections and objects, 0 for the file header of R13 to R2000.
std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t seed);
constexpr std::uint16_t kCrc16SectionSeed = 0xC0C1;

// The 32-bit checksum of R2004 and later (reflected polynomial 0xEDB88320); seed is the running
// value of an earlier call, 0 to start.
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t seed = 0);

}  // namespace kit::dwg

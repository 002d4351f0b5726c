/*
 * Packs DWG values into a growing byte vector, most significant bit first, and computes the
 * format's two checksums. Every typed writer ends in put, which appends up to 57 bits in one step.
 * bits_ counts the bits written, bytes_ holds exactly the bytes those bits touch, and the unused
 * low bits of the last byte stay zero, which align_byte and append rely on. The encodings that
 * differ by release (BT, BE, texts, colours) branch on the version given at construction. Streams
 * built apart are joined by append and end_with_string_stream, and sizes known only later are
 * filled in with patch_bits.
 */
#include "kit/dwg/codec/bit_writer.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "kit/text_encoding.h"

namespace kit::dwg {

namespace {

// The bytes of little-endian raw values in the order the stream takes them, as one number whose
// high byte goes first.
constexpr std::uint64_t stream_order16(std::uint16_t v) { return static_cast<std::uint64_t>((v & 0xFFu) << 8 | v >> 8); }
// Byte-swapping moves the value's low byte to the high position, and put writes high first, so the
// stream gets the little-endian bytes: 0x11223344 becomes 0x44332211 and goes out as 44 33 22 11.
// stream_order16 does the same for shorts, 0x1234 giving 0x3412.
constexpr std::uint64_t stream_order32(std::uint32_t v) { return __builtin_bswap32(v); }
constexpr std::uint64_t stream_order64(std::uint64_t v) { return __builtin_bswap64(v); }

}  // namespace

// Returning on zero also keeps the shift below from reaching 64, which would be undefined; used
// plus count must stay within 64 bits.
void BitWriter::put(std::uint64_t value, unsigned count) {
    if (count == 0) return;
    // Bits already taken in the last byte, 0 when the stream is byte-aligned.
    const unsigned used = static_cast<unsigned>(bits_ % 8);
    // The bits still free in the last byte are zero: the new bits are or-ed into it and the
    // bytes after it written whole.
    const std::size_t start = used == 0 ? bytes_.size() : bytes_.size() - 1;
    // Bytes the new bits span from start: with 5 bits used and 10 new, (5 + 10 + 7) / 8 = 2.
    const unsigned touched = (used + count + 7) / 8;
    bytes_.resize(start + touched);
    // Masks value to count bits and lines them up just below the used bits at the top of a 64-bit
    // word; with 5 used and 10 new the shift is 64 - 5 - 10 = 49.
    const std::uint64_t aligned = (value & ((std::uint64_t{1} << count) - 1)) << (64 - used - count);
    std::uint8_t* p = bytes_.data() + start;
    // The first byte is or-ed because it may hold earlier bits; the bytes after it are fresh zeros
    // from resize and are simply assigned.
    p[0] = static_cast<std::uint8_t>(p[0] | aligned >> 56);
    for (unsigned k = 1; k < touched; ++k) p[k] = static_cast<std::uint8_t>(aligned >> (56 - 8 * k));
    bits_ += count;
}

void BitWriter::write_b(bool bit) { put(bit ? 1 : 0, 1); }

// Counts over 32 are cut to 32, the width of value.
void BitWriter::write_bits(std::uint32_t value, unsigned count) { put(value, count < 32 ? count : 32); }

void BitWriter::write_bb(unsigned value) { put(value & 3u, 2); }

// Only the four codable values have a code; any other throws std::invalid_argument before anything
// is written.
void BitWriter::write_3b(unsigned value) {
    switch (value) {
    case 0: put(0, 1); break;
    case 2: put(2, 2); break;
    case 6: put(6, 3); break;
    case 7: put(7, 3); break;
    default: throw std::invalid_argument("3B value not codable");
    }
}

void BitWriter::write_rc(std::uint8_t value) { put(value, 8); }

// 0x1234 goes out as the bytes 34 12.
void BitWriter::write_rs(std::uint16_t value) { put(stream_order16(value), 16); }

void BitWriter::write_rl(std::uint32_t value) { put(stream_order32(value), 32); }

// Split into two 32-bit puts because put takes at most 57 bits when the stream is mid-byte; the
// first carries the value's low four bytes, which the stream wants first.
void BitWriter::write_rd(double value) {
    const auto ordered = stream_order64(std::bit_cast<std::uint64_t>(value));
    put(ordered >> 32, 32);
    put(ordered & 0xFFFFFFFFu, 32);
}

// On a byte boundary the bytes are copied straight in and the count grows by eight per byte.
void BitWriter::write_bytes(std::span<const std::uint8_t> bytes) {
    if (bits_ % 8 == 0) {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        bits_ += 8 * bytes.size();
        return;
    }
    // Seven bytes a step.
    std::size_t i = 0;
    // Mid-byte, 56 bits are the most whole bytes one put can take; the leftovers go singly, so 10
    // bytes take one 56-bit put and three 8-bit ones.
    for (; i + 7 <= bytes.size(); i += 7) {
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < 7; ++k) v = v << 8 | bytes[i + k];
        put(v, 56);
    }
    for (; i < bytes.size(); ++i) put(bytes[i], 8);
}

// Zero is tested first because it would otherwise fall into the one-byte case. 5 gives 01 then
// 00000101; 1000 (0x03E8) gives 00 then the bytes E8 03, the two leading zeros of the 18-bit put
// being the prefix.
void BitWriter::write_bs(std::uint16_t value) {
    if (value == 0)
        put(2, 2);
    else if (value == 256)
        put(3, 2);
    else if (value < 256)
        put(0x100u | value, 10);  // 01 and the byte
    else
        put(stream_order16(value), 18);  // 00 and the short
}

// Unlike BS, 256 has no short code and takes the full 34 bits; the 32-bit stream order leaves the
// top two of them zero as the 00 prefix.
void BitWriter::write_bl(std::uint32_t value) {
    if (value == 0)
        put(2, 2);
    else if (value < 256)
        put(0x100u | value, 10);
    else
        put(stream_order32(value), 34);
}

void BitWriter::write_bd(double value) {
    // Compare the bit patterns so that -0.0 keeps its sign.
    const auto raw = std::bit_cast<std::uint64_t>(value);
    if (raw == std::bit_cast<std::uint64_t>(0.0)) {
        put(2, 2);
    } else if (raw == std::bit_cast<std::uint64_t>(1.0)) {
        put(1, 2);
    } else {
        const auto ordered = stream_order64(raw);
        put(ordered >> 32, 34);  // 00 and the first four bytes
        put(ordered & 0xFFFFFFFFu, 32);
    }
}

// Bit patterns are compared, so the default must match exactly and -0.0 does not equal 0.0. With
// default 1.0 (0x3FF0000000000000) and value 0x3FF0000000000001 the high 32 bits agree, so 01 and
// the low bytes 01 00 00 00 are written.
void BitWriter::write_dd(double value, double default_value) {
    const auto v = std::bit_cast<std::uint64_t>(value);
    const auto d = std::bit_cast<std::uint64_t>(default_value);
    // The value's low four bytes in little-endian order, shared by the 01 and 10 codes.
    const std::uint64_t low = stream_order32(static_cast<std::uint32_t>(v));
    if (v == d) {
        put(0, 2);
    } else if ((v >> 32) == (d >> 32)) {
        // A 1 above the 32 value bits in a 34-bit put gives the prefix 01.
        put(std::uint64_t{1} << 32 | low, 34);
    } else if ((v >> 48) == (d >> 48)) {
        // 10, bytes 4 and 5, then bytes 0 to 3.
        put(std::uint64_t{2} << 48 | ((v >> 32) & 0xFF) << 40 | ((v >> 40) & 0xFF) << 32 | low, 50);
    } else {
        // The prefix 11 rides on the first half of the full RD, split in two puts to stay within
        // put's limit.
        const auto ordered = stream_order64(v);
        put(std::uint64_t{3} << 32 | ordered >> 32, 34);
        put(ordered & 0xFFFFFFFFu, 32);
    }
}

// Only AC1014 writes a plain BD; every other version writes the flag form, where only positive
// zero takes the one-bit code.
void BitWriter::write_bt(double value) {
    if (version_ == kit::Version::AC1014) {
        write_bd(value);
        return;
    }
    if (std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(0.0)) {
        write_b(true);
    } else {
        write_b(false);
        write_bd(value);
    }
}

// Default only when all three bit patterns match 0.0, 0.0 and 1.0 exactly; AC1014 writes no flag
// and always three BDs.
void BitWriter::write_be(double x, double y, double z) {
    if (version_ != kit::Version::AC1014) {
        const bool is_default = std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(0.0) &&
                                std::bit_cast<std::uint64_t>(y) == std::bit_cast<std::uint64_t>(0.0) &&
                                std::bit_cast<std::uint64_t>(z) == std::bit_cast<std::uint64_t>(1.0);
        write_b(is_default);
        if (is_default) return;
    }
    write_3bd(x, y, z);
}

void BitWriter::write_2rd(double x, double y) {
    write_rd(x);
    write_rd(y);
}

void BitWriter::write_3bd(double x, double y, double z) {
    write_bd(x);
    write_bd(y);
    write_bd(z);
}

void BitWriter::write_2bd(double x, double y) {
    write_bd(x);
    write_bd(y);
}

void BitWriter::write_mc(std::uint64_t value) {
    // The last byte's bit 6 is the sign in the signed form, so an unsigned value whose top group
    // uses bit 6 needs one more byte to keep readers of either form agreeing.
    do {
        // 300 gives 0xAC (low group 0x2C plus the more flag) then 0x02; 64 uses bit 6 in its only
        // group, so it gives 0xC0 and 0x00; 0 gives a single 0x00 through the do-while.
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value == 0 && (byte & 0x40) != 0) {
            write_rc(static_cast<std::uint8_t>(byte | 0x80));
            write_rc(0);
            return;
        }
        if (value != 0) byte |= 0x80;
        write_rc(byte);
    } while (value != 0);
}

// The loop stops at the first group that is last and leaves bit 6 free for the sign: -5 gives
// 0x45, 64 gives 0xC0 0x00, -64 gives 0xC0 0x40. Negating in unsigned keeps the most negative
// int64 right, its magnitude 2^63 fitting in uint64.
void BitWriter::write_signed_mc(std::int64_t value) {
    const bool negative = value < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (;;) {
        std::uint8_t byte = magnitude & 0x7F;
        magnitude >>= 7;
        if (magnitude == 0 && (byte & 0x40) == 0) {
            if (negative) byte |= 0x40;
            write_rc(byte);
            return;
        }
        write_rc(static_cast<std::uint8_t>(byte | 0x80));
    }
}

// Each word goes through write_rs, so it is little-endian: 40000 (0x9C40) gives the word 0x9C40
// (low 15 bits 0x1C40 plus the more flag), bytes 40 9C, then 0x0001, bytes 01 00.
void BitWriter::write_ms(std::uint32_t value) {
    do {
        std::uint16_t word = value & 0x7FFF;
        value >>= 15;
        if (value != 0) word |= 0x8000;
        write_rs(word);
    } while (value != 0);
}

// 0x1F5 gives 01 and the byte 0x05; values from 0x100 to 0x1EF and from 0x2F0 up take 10 and an
// RS.
void BitWriter::write_bot(std::uint16_t type) {
    if (type < 0x100) {
        write_bits(0, 2);
        write_rc(static_cast<std::uint8_t>(type));
    } else if (type >= 0x1F0 && type < 0x2F0) {
        write_bits(1, 2);
        write_rc(static_cast<std::uint8_t>(type - 0x1F0));
    } else {
        write_bits(2, 2);
        write_rs(type);
    }
}

// count is the number of bytes up to the highest non-zero one: 0 for zero, so no bytes follow, and
// 2 for 0x1234, whose bytes then go 34 12.
void BitWriter::write_bll(std::uint64_t value) {
    unsigned count = 0;
    for (std::uint64_t v = value; v != 0; v >>= 8) ++count;
    write_bits(count, 3);
    for (unsigned i = 0; i < count; ++i) write_rc(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The byte count is the larger of min_bytes (capped at 8) and the value's significant bytes. For
// code 5 and 0x1A3, countl_zero is 55, so 8 - 55 / 8 = 2 bytes, head 0x52, output 52 01 A3.
void BitWriter::write_h(unsigned code, std::uint64_t value, unsigned min_bytes) {
    const unsigned count = std::max(std::min(min_bytes, 8u),
                                    value == 0 ? 0u : static_cast<unsigned>(8 - std::countl_zero(value) / 8));
    const std::uint64_t head = (code & 0xFu) << 4 | count;
    // Up to six bytes the whole handle is at most 8 + 48 = 56 bits, within put's limit; seven or
    // eight bytes go as the head, then a byte at a time, high first.
    if (count <= 6) {
        // The code, the count and the bytes, high byte first, are the value's own order.
        put(head << (8 * count) | value, 8 + 8 * count);
        return;
    }
    put(head, 8);
    for (unsigned i = count; i-- > 0;) put((value >> (8 * i)) & 0xFF, 8);
}

void BitWriter::write_tv(std::string_view text) {
    // Converted before measuring, so the length counts code-page bytes, not UTF-8 bytes; "AB" in
    // an AC1015 file gives length 3 and the bytes 41 42 00.
    const std::string bytes = utf8_to_ansi_1252(text);
    // R2000 and R2004 end a text that is not empty with a zero byte, counted in its length.
    const std::size_t zero = !bytes.empty() && version_ >= kit::Version::AC1015 && version_ < kit::Version::AC1021;
    // The limit includes the zero byte, since the BS length must count it.
    if (bytes.size() + zero > 0xFFFF) throw std::length_error("DWG text longer than 65535 bytes");
    write_bs(static_cast<std::uint16_t>(bytes.size() + zero));
    for (char c : bytes) write_rc(static_cast<std::uint8_t>(c));
    if (zero != 0) write_rc(0);
}

// The length is in UTF-16 code units, each written as an RS; no terminator follows.
void BitWriter::write_tu(std::u16string_view text) {
    if (text.size() > 0xFFFF) throw std::length_error("DWG text longer than 65535 units");
    write_bs(static_cast<std::uint16_t>(text.size()));
    for (char16_t c : text) write_rs(static_cast<std::uint16_t>(c));
}

// AC1021 and later convert to UTF-16 and write TU; earlier versions write TV.
void BitWriter::write_t(std::string_view text) {
    if (version_ >= kit::Version::AC1021) {
        write_tu(utf8_to_utf16(text));
    } else {
        write_tv(text);
    }
}

// The BS index is written for every version. From AC1018 a true colour takes precedence over the
// index: index 1 with no rgb gives 0xC3000001, any rgb up to 0xFFFFFF gives 0xC2 and the rgb, 256
// gives by layer, 0 by block. A negative index is written as its absolute value.
void BitWriter::write_cmc(std::int16_t index, std::uint32_t rgb) {
    write_bs(static_cast<std::uint16_t>(index));
    if (version_ >= kit::Version::AC1018) {
        std::uint32_t value = 0;
        if (rgb <= 0xFFFFFF) value = 0xC2000000u | rgb;
        else if (index == 256) value = 0xC0000000u;
        else if (index == 0) value = 0xC1000000u;
        else value = 0xC3000000u | static_cast<std::uint32_t>(index < 0 ? -index : index);
        write_bl(value);
        // The names flag byte, zero because no names are written.
        write_rc(0);
    }
}

// From AC1018 the BS holds the low nine bits of index, with bit 15 set when a true colour follows:
// index 7 with 0xFF0000 gives the BS 0x8007, then the BL 0xC2FF0000.
void BitWriter::write_enc(std::int16_t index, std::uint32_t rgb) {
    if (version_ < kit::Version::AC1018) {
        write_bs(static_cast<std::uint16_t>(index));
        return;
    }
    std::uint16_t flags = static_cast<std::uint16_t>(index) & 0x1FF;
    if (rgb <= 0xFFFFFF) flags |= 0x8000;
    write_bs(flags);
    if (rgb <= 0xFFFFFF) write_bl(0xC2000000u | rgb);
}

// The bits past bits_ in the last byte are already zero, so padding only moves the count to the
// end of the vector.
void BitWriter::align_byte() {
    bits_ = bytes_.size() * 8;
}

// Throws std::out_of_range for a field past the written bits; a whole aligned byte is stored
// directly.
void BitWriter::patch_bits(std::size_t bit_offset, std::uint32_t value, unsigned count) {
    if (bit_offset + count > bits_) throw std::out_of_range("patch beyond the written bits");
    if (bit_offset % 8 == 0 && count == 8) {
        bytes_[bit_offset / 8] = static_cast<std::uint8_t>(value);
        return;
    }
    // Bit i of the field takes bit count-1-i of value, high first: offset 3, count 2, value 2 sets
    // the 0x10 bit of byte 0 and clears its 0x08 bit.
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t pos = bit_offset + i;
        const auto mask = static_cast<std::uint8_t>(0x80u >> (pos % 8));
        if ((value >> (count - 1 - i)) & 1u)
            bytes_[pos / 8] |= mask;
        else
            bytes_[pos / 8] &= static_cast<std::uint8_t>(~mask);
    }
}

void BitWriter::append(const BitWriter& other) {
    // When both are aligned, the other stream's bytes are exactly its bits.
    if (bits_ % 8 == 0 && other.bits_ % 8 == 0) {
        write_bytes(other.bytes_);
        return;
    }
    // Otherwise the whole bytes go first, then the top rest bits of the partial byte moved down:
    // with 11 bits, one byte, then byte 1 shifted right by 5.
    const std::size_t full = other.bits_ / 8;
    write_bytes(std::span(other.bytes_).first(full));
    const unsigned rest = other.bits_ % 8;
    if (rest != 0) put(static_cast<std::uint32_t>(other.bytes_[full] >> (8 - rest)), rest);
}

// The stream's texts come first, then its size, then the presence bit. Sizes up to 30 bits fit the
// two 15-bit words: 40000 bits (0x9C40) give the RS 1 and then 0x9C40, while 100 bits give a
// single RS 100.
void end_with_string_stream(BitWriter& data, const BitWriter& strings) {
    const std::size_t size = strings.bit_size();
    if (size > 0x3FFFFFFF) throw std::length_error("DWG texts too long for their string stream");
    if (size != 0) {
        data.append(strings);
        if (size >= 0x8000) {
            data.write_rs(static_cast<std::uint16_t>(size >> 15));
            data.write_rs(static_cast<std::uint16_t>(0x8000 | (size & 0x7FFF)));
        } else {
            data.write_rs(static_cast<std::uint16_t>(size));
        }
    }
    data.write_b(size != 0);
}

namespace {

// One-byte table of the reflected 0xA001 polynomial, each entry the register after shifting its
// index through eight steps.
std::array<std::uint16_t, 256> make_crc16_table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t c = static_cast<std::uint16_t>(i);
        for (int k = 0; k < 8; ++k) c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ 0xA001) : static_cast<std::uint16_t>(c >> 1);
        table[i] = c;
    }
    return table;
}

// Table t gives a byte's share of the register when t more bytes follow it.
std::array<std::array<std::uint16_t, 256>, 8> make_crc16_slices() {
    std::array<std::array<std::uint16_t, 256>, 8> slices{};
    slices[0] = make_crc16_table();
    for (std::size_t t = 1; t < 8; ++t)
        for (std::size_t i = 0; i < 256; ++i)
            slices[t][i] = static_cast<std::uint16_t>((slices[t - 1][i] >> 8) ^ slices[0][slices[t - 1][i] & 0xFF]);
    return slices;
}

std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> data, std::uint16_t seed) {
    // Built once on the first call; initialising a static local is thread-safe in C++.
    static const auto slices = make_crc16_slices();
    const auto& table = slices[0];
    std::uint32_t crc = seed;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    // Eight bytes a step: the register taken in with the first two, each byte's share looked up
    // in the table of the number of bytes that follow it.
    for (; n >= 8; n -= 8, p += 8) {
        // Only the first two bytes meet the 16-bit register, so the register is folded into them.
        // Byte 0 has seven bytes after it and takes slices[7]; byte 1 takes slices[6].
        const std::uint32_t a = (static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8) ^ crc;
        crc = slices[7][a & 0xFF] ^ slices[6][a >> 8] ^ slices[5][p[2]] ^ slices[4][p[3]] ^ slices[3][p[4]] ^
              slices[2][p[5]] ^ slices[1][p[6]] ^ slices[0][p[7]];
    }
    // Fewer than eight leftover bytes are taken one at a time with the plain table; empty data
    // returns the seed unchanged.
    for (; n > 0; --n, ++p) crc = (crc >> 8) ^ table[(crc ^ *p) & 0xFF];
    return static_cast<std::uint16_t>(crc);
}

std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t seed) {
    static const auto table = make_crc32_table();
    // Inverting on entry and exit lets a running value serve as the seed: crc32 of two spans
    // joined equals crc32 of the second seeded with crc32 of the first.
    std::uint32_t crc = ~seed;
    for (auto b : data) crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF];
    return ~crc;
}

}  // namespace kit::dwg

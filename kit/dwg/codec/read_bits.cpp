/*
 * Implements the bounded bit reader: every fixed-size read goes through need() against end_ before
 * it touches bytes, and the compound codes (BS, BL, BD, DD, MC, handles, texts, colours) are built
 * from b, bits, rc and rs. Bits are taken most significant first within a byte, while multi-byte
 * raw values are put together from rc() least significant byte first. The version given at
 * construction switches the encodings of BT, BE, object types, texts and colours.
 * split_string_stream splits an object's data into its data part and a second reader over the
 * trailing string stream, which t() forwards to once it is set.
 */
#include "kit/dwg/codec/read_bits.h"

#include "kit/color.h"
#include "kit/text_encoding.h"

#include <bit>
#include <cstring>

namespace kit::dwg {

void read_failure(const std::string& why) { throw kit::Error(kit::ErrorCode::FileError, "DWG: " + why); }

// Codes 6 and 8 ignore value and step one from self; 10 and 12 add or subtract value; any other
// code takes value as the handle itself. For example, self 0x20 with code 12 and value 3 gives
// 0x1D.
std::uint64_t HandleRef::absolute(std::uint64_t self) const {
    switch (code) {
    case 6: return self + 1;
    case 8: return self - 1;
    case 10: return self + value;
    case 12: return self - value;
    default: return value;
    }
}

BitReader::BitReader(std::span<const std::uint8_t> bytes, kit::Version version, std::size_t begin_bit, std::size_t end_bit)
    : bytes_(bytes), version_(version) {
    // Clamping avoids overflow in bytes.size() * 8, so end_ can never point past the last byte.
    const std::size_t total = bytes.size() > SIZE_MAX / 8 ? SIZE_MAX : bytes.size() * 8;
    end_ = end_bit < total ? end_bit : total;
    if (begin_bit > end_) read_failure("a stream starts beyond its data");
    pos_ = begin_bit;
}

// Comparing against end_ - pos_ instead of pos_ + count cannot overflow, because seek, limit and
// align_byte all keep pos_ <= end_.
void BitReader::need(std::size_t count) const {
    if (count > end_ - pos_) read_failure("data ends inside a value");
}

void BitReader::seek(std::size_t bit) {
    if (bit > end_) read_failure("a stream position beyond its data");
    pos_ = bit;
}

// If the new end lies before the current position, the end becomes the position, so remaining() is
// zero and pos_ <= end_ still holds.
void BitReader::limit(std::size_t bit) {
    if (bit < end_) end_ = bit < pos_ ? pos_ : bit;
}

void BitReader::align_byte() {
    // Rounds up to the next multiple of 8 (13 gives 16) but stops at end_, so it never fails.
    const std::size_t next = (pos_ + 7) / 8 * 8;
    pos_ = next < end_ ? next : end_;
}

bool BitReader::b() {
    need(1);
    const bool bit = (bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    ++pos_;
    return bit;
}

std::uint32_t BitReader::bits(unsigned count) {
    need(count);
    std::uint32_t v = 0;
    for (unsigned i = 0; i < count; ++i) {
        v = (v << 1) | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1u);
        ++pos_;
    }
    return v;
}

unsigned BitReader::bb() { return bits(2); }

unsigned BitReader::three_b() {
    unsigned v = 0;
    for (int i = 0; i < 3; ++i) {
        if (!b()) break;
        v = (v << 1) | 1u;
    }
    // 0, 10 -> 2, 110 -> 6, 111 -> 7: the ones read so far, shifted.
    return v == 1 ? 2 : v == 3 ? 6 : v;
}

std::uint8_t BitReader::rc() {
    need(8);
    const std::size_t at = pos_ / 8;
    const unsigned shift = pos_ % 8;
    std::uint8_t v = bytes_[at];
    // An unaligned byte joins the low bits of this byte with the high bits of the next. need(8)
    // guarantees that the next byte exists. At bit 12, the shift is 4.
    if (shift != 0) v = static_cast<std::uint8_t>((v << shift) | (bytes_[at + 1] >> (8 - shift)));
    pos_ += 8;
    return v;
}

std::uint16_t BitReader::rs() {
    need(16);
    // The first byte is the low byte. need(16) comes first, so a failure consumes nothing.
    const std::uint16_t lo = rc();
    return static_cast<std::uint16_t>(lo | rc() << 8);
}

std::uint32_t BitReader::rl() {
    need(32);
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(rc()) << (8 * i);
    return v;
}

double BitReader::rd() {
    need(64);
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(rc()) << (8 * i);
    return std::bit_cast<double>(v);
}

void BitReader::skip_bytes(std::size_t count) {
    if (count > remaining() / 8) read_failure("data ends inside a block of bytes");
    pos_ += count * 8;
}

// The 2-bit code selects 00 for a raw short, 01 for one byte, 10 for zero and 11 for the value
// 256.
std::uint16_t BitReader::bs() {
    switch (bb()) {
    case 0: return rs();
    case 1: return rc();
    case 2: return 0;
    default: return 256;
    }
}

std::uint32_t BitReader::bl() {
    switch (bb()) {
    case 0: return rl();
    case 1: return rc();
    case 2: return 0;
    default: read_failure("a bit long with the unused code 11");
    }
}

std::uint64_t BitReader::bll() {
    // Three bits give the number of bytes that follow, least significant first.
    const unsigned count = bits(3);
    std::uint64_t v = 0;
    for (unsigned i = 0; i < count; ++i) v |= static_cast<std::uint64_t>(rc()) << (8 * i);
    return v;
}

double BitReader::bd() {
    switch (bb()) {
    case 0: return rd();
    case 1: return 1.0;
    case 2: return 0.0;
    default: read_failure("a bit double with the unused code 11");
    }
}

// Code 0 keeps the default, 1 replaces its low four bytes, 2 replaces bytes 4 and 5 and then bytes
// 0 to 3 in that read order, and 3 reads a whole raw double.
double BitReader::dd(double default_value) {
    std::uint64_t v = std::bit_cast<std::uint64_t>(default_value);
    switch (bb()) {
    case 0: return default_value;
    case 1:
        v &= 0xFFFFFFFF00000000ull;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint64_t>(rc()) << (8 * i);
        return std::bit_cast<double>(v);
    case 2:
        v &= 0xFFFF000000000000ull;
        v |= static_cast<std::uint64_t>(rc()) << 32;
        v |= static_cast<std::uint64_t>(rc()) << 40;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint64_t>(rc()) << (8 * i);
        return std::bit_cast<double>(v);
    default: return rd();
    }
}

double BitReader::bt() {
    // From AC1015, a leading 1 bit stands for a zero thickness with no double after it.
    if (version_ >= kit::Version::AC1015 && b()) return 0.0;
    return bd();
}

void BitReader::be(double& x, double& y, double& z) {
    // From AC1015, a leading 1 bit stands for the default extrusion (0, 0, 1).
    if (version_ >= kit::Version::AC1015 && b()) {
        x = 0;
        y = 0;
        z = 1;
        return;
    }
    bd3(x, y, z);
}

void BitReader::rd2(double& x, double& y) {
    x = rd();
    y = rd();
}
void BitReader::bd2(double& x, double& y) {
    x = bd();
    y = bd();
}
void BitReader::bd3(double& x, double& y, double& z) {
    x = bd();
    y = bd();
    z = bd();
}

// Each byte gives 7 bits, low group first, and bit 7 set means another byte follows. For example,
// 0x81 0x01 gives 1 + (1 << 7) = 129.
std::uint64_t BitReader::mc() {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (shift > 63) read_failure("a modular number longer than 64 bits");
        const std::uint8_t byte = rc();
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return v;
    }
}

// The last byte gives only 6 bits plus the sign in 0x40. For example, 0x85 0x41 gives 5 + (1 << 7)
// = 133 with the sign set, which is -133.
std::int64_t BitReader::signed_mc() {
    std::uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
        if (shift > 56) read_failure("a modular number longer than 64 bits");
        const std::uint8_t byte = rc();
        if ((byte & 0x80) == 0) {
            // The last byte keeps the sign in bit 6.
            v |= static_cast<std::uint64_t>(byte & 0x3F) << shift;
            const auto magnitude = static_cast<std::int64_t>(v);
            return (byte & 0x40) ? -magnitude : magnitude;
        }
        v |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    }
}

// Each little-endian word gives 15 bits, and bit 15 means more follow. At most three words are
// read (shifts 0, 15 and 30).
std::uint32_t BitReader::ms() {
    std::uint32_t v = 0;
    for (unsigned shift = 0;; shift += 15) {
        if (shift > 30) read_failure("a modular short longer than 32 bits");
        const std::uint16_t word = rs();
        v |= static_cast<std::uint32_t>(word & 0x7FFF) << shift;
        if ((word & 0x8000) == 0) return v;
    }
}

std::uint16_t BitReader::object_type() {
    if (version_ < kit::Version::AC1024) return bs();
    // Code 0 is one byte, code 1 is a byte plus 0x1F0 (0x05 gives 0x1F5), and codes 2 and 3 are a
    // raw short.
    switch (bb()) {
    case 0: return rc();
    case 1: return static_cast<std::uint16_t>(rc() + 0x1F0);
    default: return rs();
    }
}

HandleRef BitReader::h() {
    HandleRef ref;
    // The code nibble comes first and then the byte count. Unlike other multi-byte values, the
    // handle bytes arrive most significant first, and more than eight of them would overflow 64
    // bits.
    ref.code = bits(4);
    const unsigned count = bits(4);
    if (count > 8) read_failure("a handle longer than eight bytes");
    for (unsigned i = 0; i < count; ++i) ref.value = (ref.value << 8) | rc();
    return ref;
}

namespace {
void drop_trailing_nuls(std::string& s) {
    while (!s.empty() && s.back() == '\0') s.pop_back();
}

}  // namespace

std::string BitReader::tv() {
    const std::size_t length = bs();
    // The length is checked before reserve, so a corrupt BS cannot make the reader allocate more
    // than the stream holds.
    if (length > remaining() / 8) read_failure("a text longer than its data");
    std::string bytes;
    bytes.reserve(length);
    for (std::size_t i = 0; i < length; ++i) bytes.push_back(static_cast<char>(rc()));
    std::string s = ansi_1252_to_utf8(bytes);
    drop_trailing_nuls(s);
    return s;
}

std::string BitReader::tu() {
    const std::size_t length = bs();
    // Each unit takes 16 bits, so the bound divides by 16.
    if (length > remaining() / 16) read_failure("a text longer than its data");
    std::u16string units;
    units.reserve(length);
    for (std::size_t i = 0; i < length; ++i) units.push_back(static_cast<char16_t>(rs()));
    std::string s = utf16_to_utf8(units);
    drop_trailing_nuls(s);
    return s;
}

std::string BitReader::t() {
    if (strings_ != nullptr) return strings_->t();
    return version_ >= kit::Version::AC1021 ? tu() : tv();
}

BitReader split_string_stream(BitReader& data, std::size_t data_end) {
    // The flag bit at data_end - 1 must lie after the current position and inside the stream.
    if (data_end > data.end() || data_end <= data.position())
        read_failure("a string stream's end outside its data");
    // The probe is a copy, so seeking it does not move `data`.
    BitReader probe = data;
    probe.seek(data_end - 1);
    // With a zero flag, the flag is cut from `data`, and the returned copy sits at its own end
    // with nothing left to read.
    if (!probe.b()) {
        data.limit(data_end - 1);
        BitReader none = data;
        none.set_string_stream(nullptr);
        none.seek(data_end - 1);
        return none;
    }
    // The size in bits sits in the 16 bits before the flag; with its top bit set, the 16 bits
    // before those hold the size's upper part.
    std::size_t size_at = data_end - 1;
    if (size_at < data.position() + 16) read_failure("a string stream's size outside its data");
    size_at -= 16;
    probe.seek(size_at);
    std::size_t size = probe.rs();
    if (size & 0x8000) {
        if (size_at < data.position() + 16) read_failure("a string stream's size outside its data");
        size_at -= 16;
        probe.seek(size_at);
        const std::size_t high = probe.rs();
        // For example, a low word of 0x8005 with a high word of 2 gives 5 | (2 << 15) = 65541
        // bits.
        size = (size & 0x7FFF) | high << 15;
    }
    if (size > size_at - data.position()) read_failure("a string stream larger than its data");
    // The string stream occupies the bits [begin, size_at), and `data` is shortened to end where
    // that stream begins.
    const std::size_t begin = size_at - size;
    BitReader strings = data;
    strings.set_string_stream(nullptr);
    strings.seek(begin);
    strings.limit(size_at);
    data.limit(begin);
    return strings;
}

ReadColor BitReader::cmc() {
    ReadColor c;
    c.index = static_cast<std::int16_t>(bs());
    if (version_ >= kit::Version::AC1018) {
        // The colour value decides; the index before it may be 0 (files of other writers) or
        // repeat it, negative for a layer that is off.
        const std::uint32_t value = bl();
        const bool negative = c.index < 0;
        // The top byte of the value picks 0xC0 for BYLAYER (256), 0xC1 for BYBLOCK (0), 0xC2 for a
        // true colour, and 0xC3 for an index in the low byte. Any other top byte keeps the index
        // read before it.
        switch (value >> 24) {
        case 0xC0: c.index = 256; break;
        case 0xC1: c.index = 0; break;
        case 0xC2:
            c.rgb = value & 0xFFFFFF;
            if (c.index == 0)
                c.index = static_cast<std::int16_t>(nearest_color_index(static_cast<std::uint8_t>(value >> 16),
                                                                        static_cast<std::uint8_t>(value >> 8),
                                                                        static_cast<std::uint8_t>(value)));
            break;
        case 0xC3: c.index = static_cast<std::int16_t>(value & 0xFF); break;
        default: break;
        }
        if (negative && c.index > 0) c.index = static_cast<std::int16_t>(-c.index);
        // Flag bits 1 and 2 say whether a colour name and a book name follow. Both are read so the
        // position stays correct, then discarded.
        const std::uint8_t names = rc();
        if (names & 1) (void)t();  // colour name
        if (names & 2) (void)t();  // book name
    }
    return c;
}

ReadColor BitReader::enc() {
    if (version_ < kit::Version::AC1018) return cmc();
    ReadColor c;
    const std::uint16_t flags = bs();
    // The low 9 bits are the index. 0x8000 means a colour value follows, but only a 0xC2 value is
    // kept as rgb. 0x2000 means a transparency long follows.
    c.index = static_cast<std::int16_t>(flags & 0x1FF);
    if (flags & 0x8000) {
        const std::uint32_t value = bl();
        if ((value >> 24) == 0xC2) c.rgb = value & 0xFFFFFF;
    }
    c.book_reference = (flags & 0x4000) != 0;
    if (flags & 0x2000) (void)bl();  // transparency
    return c;
}

}  // namespace kit::dwg

// Bit patterns of the DWG bit-coded values, worked out by hand from the public format description.
#include "kit/dwg/bit_writer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using kit::dwg::BitWriter;
using kit::dwg::DwgVersion;

namespace {

std::string bit_string(const BitWriter& w) {
    std::string s;
    for (std::size_t i = 0; i < w.bit_size(); ++i)
        s.push_back((w.bytes()[i / 8] & (0x80u >> (i % 8))) ? '1' : '0');
    return s;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    for (auto b : bytes) {
        if (!s.empty()) s.push_back(' ');
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

struct BitCase {
    const char* name;
    std::function<void(BitWriter&)> write;
    const char* bits;
    DwgVersion version = DwgVersion::R2000;
};

}  // namespace

TEST(DwgBits, EachCodeGivesItsBitPattern) {
    const BitCase cases[] = {
        {"B 1", [](BitWriter& w) { w.write_b(true); }, "1"},
        {"BB 2", [](BitWriter& w) { w.write_bb(2); }, "10"},
        {"3B 0", [](BitWriter& w) { w.write_3b(0); }, "0"},
        {"3B 2", [](BitWriter& w) { w.write_3b(2); }, "10"},
        {"3B 6", [](BitWriter& w) { w.write_3b(6); }, "110"},
        {"3B 7", [](BitWriter& w) { w.write_3b(7); }, "111"},
        {"RC", [](BitWriter& w) { w.write_rc(0xA5); }, "10100101"},
        {"RS little-endian", [](BitWriter& w) { w.write_rs(0x1234); }, "0011010000010010"},
        {"RL little-endian", [](BitWriter& w) { w.write_rl(0x01020304); }, "00000100000000110000001000000001"},
        {"BS 0", [](BitWriter& w) { w.write_bs(0); }, "10"},
        {"BS 256", [](BitWriter& w) { w.write_bs(256); }, "11"},
        {"BS 1 one byte", [](BitWriter& w) { w.write_bs(1); }, "0100000001"},
        {"BS 255 one byte", [](BitWriter& w) { w.write_bs(255); }, "0111111111"},
        {"BS 257 full short", [](BitWriter& w) { w.write_bs(257); }, "000000000100000001"},
        {"BS -1 full short", [](BitWriter& w) { w.write_bs(0xFFFF); }, "001111111111111111"},
        {"BL 0", [](BitWriter& w) { w.write_bl(0); }, "10"},
        {"BL 200", [](BitWriter& w) { w.write_bl(200); }, "0111001000"},
        {"BL 256 full long", [](BitWriter& w) { w.write_bl(256); }, "0000000000000000010000000000000000"},
        {"BD 0", [](BitWriter& w) { w.write_bd(0.0); }, "10"},
        {"BD 1", [](BitWriter& w) { w.write_bd(1.0); }, "01"},
        // 2.0 is 0x4000000000000000: seven zero bytes, then 0x40.
        {"BD 2 full double", [](BitWriter& w) { w.write_bd(2.0); },
         "00" "00000000000000000000000000000000000000000000000000000000" "01000000"},
        {"BD -0 keeps its sign", [](BitWriter& w) { w.write_bd(-0.0); },
         "00" "00000000000000000000000000000000000000000000000000000000" "10000000"},
        {"DD equal to default", [](BitWriter& w) { w.write_dd(5.5, 5.5); }, "00"},
        // 1.0 = 3FF0000000000000 and 0x3FF0000000000001 share the high four bytes.
        {"DD low four bytes", [](BitWriter& w) { w.write_dd(std::bit_cast<double>(0x3FF0000000000001ull), 1.0); },
         "01" "00000001000000000000000000000000"},
        // 0x3FF0ABCD00000002 shares only the top two bytes with 1.0: bytes 4-5, then 0-3.
        {"DD low six bytes", [](BitWriter& w) { w.write_dd(std::bit_cast<double>(0x3FF0ABCD00000002ull), 1.0); },
         "10" "11001101" "10101011" "00000010000000000000000000000000"},
        {"DD full", [](BitWriter& w) { w.write_dd(0.0, 1.0); },
         "11" "0000000000000000000000000000000000000000000000000000000000000000"},
        {"BT zero", [](BitWriter& w) { w.write_bt(0.0); }, "1"},
        {"BT one", [](BitWriter& w) { w.write_bt(1.0); }, "001"},
        {"BT before R2000 is a BD", [](BitWriter& w) { w.write_bt(0.0); }, "10", DwgVersion::R14},
        {"BE default", [](BitWriter& w) { w.write_be(0, 0, 1); }, "1"},
        {"BE other", [](BitWriter& w) { w.write_be(0, 1, 0); }, "0" "10" "01" "10"},
        {"BE before R2000 is 3BD", [](BitWriter& w) { w.write_be(0, 0, 1); }, "10" "10" "01", DwgVersion::R14},
        // Handle 5.1.1D: code 5, one byte, 0x1D.
        {"H one byte", [](BitWriter& w) { w.write_h(5, 0x1D); }, "0101" "0001" "00011101"},
        {"H two bytes high first", [](BitWriter& w) { w.write_h(3, 0x1234); }, "0011" "0010" "00010010" "00110100"},
        {"H null", [](BitWriter& w) { w.write_h(4, 0); }, "0100" "0000"},
        {"TV", [](BitWriter& w) { w.write_tv("AB"); }, "0100000010" "01000001" "01000010"},
        {"TV empty", [](BitWriter& w) { w.write_tv(""); }, "10"},
        {"TU from R2007", [](BitWriter& w) { w.write_t("A"); }, "0100000001" "01000001" "00000000", DwgVersion::R2007},
        {"CMC index until R2000", [](BitWriter& w) { w.write_cmc(7); }, "0100000111"},
        {"CMC by layer from R2004: method 0xC0", [](BitWriter& w) { w.write_cmc(256); },
         "11" "00" "00000000" "00000000" "00000000" "11000000" "00000000", DwgVersion::R2004},
        {"CMC index from R2004: method 0xC3", [](BitWriter& w) { w.write_cmc(5); },
         "0100000101" "00" "00000101" "00000000" "00000000" "11000011" "00000000", DwgVersion::R2004},
        {"CMC true colour from R2004: method 0xC2", [](BitWriter& w) { w.write_cmc(1, 0x0A0B0C); },
         "0100000001" "00" "00001100" "00001011" "00001010" "11000010" "00000000", DwgVersion::R2004},
        {"ENC index only", [](BitWriter& w) { w.write_enc(1); }, "0100000001", DwgVersion::R2004},
        {"ENC true colour", [](BitWriter& w) { w.write_enc(1, 0x0A0B0C); },
         "00" "00000001" "10000000" "00" "00001100" "00001011" "00001010" "11000010", DwgVersion::R2004},
        {"ENC before R2004 is the index", [](BitWriter& w) { w.write_enc(256, 0x0A0B0C); }, "11"},
    };
    for (const auto& c : cases) {
        BitWriter w(c.version);
        c.write(w);
        EXPECT_EQ(bit_string(w), c.bits) << c.name;
    }
}

TEST(DwgBits, ModularNumbersMatchTheDocumentedExamples) {
    struct Case {
        const char* name;
        std::function<void(BitWriter&)> write;
        const char* bytes;
    };
    const Case cases[] = {
        // 4610 = 0x1202: low seven bits 0x02 with the continue bit, then 0x24.
        {"MC 4610", [](BitWriter& w) { w.write_mc(4610); }, "82 24"},
        {"MC 112823273", [](BitWriter& w) { w.write_mc(112823273); }, "E9 97 E6 35"},
        {"MC small", [](BitWriter& w) { w.write_mc(5); }, "05"},
        // 0x40 would read as negative zero in the signed form: a zero byte follows.
        {"MC 64 unsigned stays positive", [](BitWriter& w) { w.write_mc(64); }, "C0 00"},
        {"signed MC -5", [](BitWriter& w) { w.write_signed_mc(-5); }, "45"},
        {"signed MC 64", [](BitWriter& w) { w.write_signed_mc(64); }, "C0 00"},
        {"signed MC -200", [](BitWriter& w) { w.write_signed_mc(-200); }, "C8 41"},
        {"MS small", [](BitWriter& w) { w.write_ms(0x0123); }, "23 01"},
        // 0x8000 needs two words: low fifteen bits 0 with the continue bit, then 1.
        {"MS two words", [](BitWriter& w) { w.write_ms(0x8000); }, "00 80 01 00"},
    };
    for (const auto& c : cases) {
        BitWriter w;
        c.write(w);
        EXPECT_EQ(hex(w.bytes()), c.bytes) << c.name;
    }
}

TEST(DwgBits, UnalignedBytesAndPatching) {
    BitWriter w;
    w.write_b(true);
    w.write_rc(0xFF);
    w.write_b(false);
    EXPECT_EQ(bit_string(w), "1111111110");
    w.patch_bits(1, 0x00, 8);
    EXPECT_EQ(bit_string(w), "1000000000");
    EXPECT_THROW(w.patch_bits(5, 0, 8), std::out_of_range);

    BitWriter a;
    a.write_bits(0b101, 3);
    BitWriter b;
    b.write_bits(0b11, 2);
    b.append(a);
    EXPECT_EQ(bit_string(b), "11101");
    b.align_byte();
    EXPECT_EQ(b.bit_size(), 8u);
    EXPECT_EQ(hex(b.bytes()), "E8");
}

TEST(DwgBits, Uncodable3BAndOverlongTextAreRefused) {
    BitWriter w;
    EXPECT_THROW(w.write_3b(1), std::invalid_argument);
    EXPECT_THROW(w.write_tv(std::string(70000, 'x')), std::length_error);
}

TEST(DwgBits, ChecksumsMatchTheirCheckValues) {
    const std::string text = "123456789";
    const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The reflected 0xA001 polynomial with seed 0 gives the well-known 0xBB3D on "123456789".
    EXPECT_EQ(kit::dwg::crc16(data, 0), 0xBB3D);
    // Running the checksum in two pieces equals one run: the seed carries the state.
    const auto first = kit::dwg::crc16(data.first(4), kit::dwg::kCrc16SectionSeed);
    EXPECT_EQ(kit::dwg::crc16(data.subspan(4), first), kit::dwg::crc16(data, kit::dwg::kCrc16SectionSeed));
    EXPECT_EQ(kit::dwg::crc32(data), 0xCBF43926u);
    EXPECT_EQ(kit::dwg::crc32(data.subspan(4), kit::dwg::crc32(data.first(4))), 0xCBF43926u);
}

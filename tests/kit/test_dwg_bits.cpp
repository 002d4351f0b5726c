// Bit patterns of the DWG bit-coded values, worked out by hand from the public format description.
#include "kit/database.h"
#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/format/dwg_model.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/from_database.h"
#include "kit/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

using kit::dwg::BitWriter;
using kit::Version;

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
    kit::Version version = kit::Version::AC1015;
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
        {"BT before R2000 is a BD", [](BitWriter& w) { w.write_bt(0.0); }, "10", kit::Version::AC1014},
        {"BE default", [](BitWriter& w) { w.write_be(0, 0, 1); }, "1"},
        {"BE other", [](BitWriter& w) { w.write_be(0, 1, 0); }, "0" "10" "01" "10"},
        {"BE before R2000 is 3BD", [](BitWriter& w) { w.write_be(0, 0, 1); }, "10" "10" "01", kit::Version::AC1014},
        // Handle 5.1.1D: code 5, one byte, 0x1D.
        {"H one byte", [](BitWriter& w) { w.write_h(5, 0x1D); }, "0101" "0001" "00011101"},
        {"H two bytes high first", [](BitWriter& w) { w.write_h(3, 0x1234); }, "0011" "0010" "00010010" "00110100"},
        {"H null", [](BitWriter& w) { w.write_h(4, 0); }, "0100" "0000"},
        {"TV of R14", [](BitWriter& w) { w.write_tv("AB"); }, "0100000010" "01000001" "01000010", kit::Version::AC1014},
        // As genuine files of R2000 and R2004 hold a layer's name: "0" with its zero, length 2.
        {"TV of R2000 counts its terminating zero", [](BitWriter& w) { w.write_tv("AB"); },
         "0100000011" "01000001" "01000010" "00000000"},
        {"TV of R2004 counts its terminating zero", [](BitWriter& w) { w.write_tv("0"); },
         "0100000010" "00110000" "00000000", kit::Version::AC1018},
        {"TV empty has no zero", [](BitWriter& w) { w.write_tv(""); }, "10"},
        {"TU from R2007", [](BitWriter& w) { w.write_t("A"); }, "0100000001" "01000001" "00000000", kit::Version::AC1021},
        {"TV of a code page character", [](BitWriter& w) { w.write_tv("\xC3\xA9"); }, "0100000001" "11101001",
         kit::Version::AC1014},
        {"TV escape", [](BitWriter& w) { w.write_t("\xE5\x9B\xB3"); },
         "0100000111" "01011100" "01010101" "00101011" "00110101" "00110110" "01000110" "00110011", kit::Version::AC1014},
        {"TU surrogate pair", [](BitWriter& w) { w.write_t("\xF0\x9F\x98\x80"); },
         "0100000010" "00111101" "11011000" "00000000" "11011110", kit::Version::AC1021},
        {"CMC index until R2000", [](BitWriter& w) { w.write_cmc(7); }, "0100000111"},
        {"CMC by layer from R2004: method 0xC0", [](BitWriter& w) { w.write_cmc(256); },
         "11" "00" "00000000" "00000000" "00000000" "11000000" "00000000", kit::Version::AC1018},
        {"CMC index from R2004: method 0xC3", [](BitWriter& w) { w.write_cmc(5); },
         "0100000101" "00" "00000101" "00000000" "00000000" "11000011" "00000000", kit::Version::AC1018},
        {"CMC true colour from R2004: method 0xC2", [](BitWriter& w) { w.write_cmc(1, 0x0A0B0C); },
         "0100000001" "00" "00001100" "00001011" "00001010" "11000010" "00000000", kit::Version::AC1018},
        {"ENC index only", [](BitWriter& w) { w.write_enc(1); }, "0100000001", kit::Version::AC1018},
        {"ENC true colour", [](BitWriter& w) { w.write_enc(1, 0x0A0B0C); },
         "00" "00000001" "10000000" "00" "00001100" "00001011" "00001010" "11000010", kit::Version::AC1018},
        {"BOT one byte", [](BitWriter& w) { w.write_bot(0x4D); }, "0001001101"},
        {"BOT class number", [](BitWriter& w) { w.write_bot(0x1F3); }, "0100000011"},
        {"BOT full short", [](BitWriter& w) { w.write_bot(0x2F4); }, "101111010000000010"},
        {"ENC before R2004 is the index", [](BitWriter& w) { w.write_enc(256, 0x0A0B0C); }, "11"},
    };
    for (const auto& c : cases) {
        BitWriter w(c.version);
        c.write(w);
        EXPECT_EQ(bit_string(w), c.bits) << c.name;
    }
    // The same bits after 1 to 7 bits already written (set ones, which the value must leave as
    // they are), and a bit written after them lands right behind them.
    for (const auto& c : cases) {
        for (unsigned offset = 1; offset < 8; ++offset) {
            BitWriter w(c.version);
            w.write_bits(0xFF, offset);
            c.write(w);
            w.write_b(true);
            EXPECT_EQ(bit_string(w), std::string(offset, '1') + c.bits + "1") << c.name << " after " << offset << " bits";
        }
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
    // Any split of a longer run, short and long pieces taken at every alignment.
    std::vector<std::uint8_t> longer(45);
    for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<std::uint8_t>(i * 73 + 11);
    const auto whole = kit::dwg::crc16(longer, kit::dwg::kCrc16SectionSeed);
    for (std::size_t split = 0; split <= longer.size(); ++split) {
        const std::span<const std::uint8_t> all(longer);
        const auto head = kit::dwg::crc16(all.first(split), kit::dwg::kCrc16SectionSeed);
        EXPECT_EQ(kit::dwg::crc16(all.subspan(split), head), whole) << "split at " << split;
    }
    EXPECT_EQ(kit::dwg::crc32(data), 0xCBF43926u);
    EXPECT_EQ(kit::dwg::crc32(data.subspan(4), kit::dwg::crc32(data.first(4))), 0xCBF43926u);
}

// The R2007-and-later object frame, read back with a reader written from the format description:
// from R2007 an object's texts stand in a UTF-16 string stream ending the data, its size and a
// present flag last; R2007 keeps the data's bit size after the type, R2010 and later give the
// handle stream's size in bits after the object size instead and code the type in two bits.
namespace {

struct FrameReader {
    const std::vector<std::uint8_t>& b;
    std::size_t pos = 0;
    unsigned bit() {
        if (pos / 8 >= b.size()) throw std::out_of_range("read beyond the object");
        const unsigned v = (b[pos / 8] >> (7 - pos % 8)) & 1u;
        ++pos;
        return v;
    }
    std::uint32_t bits(unsigned n) {
        std::uint32_t v = 0;
        for (unsigned i = 0; i < n; ++i) v = (v << 1) | bit();
        return v;
    }
    std::uint32_t rc() { return bits(8); }
    std::uint32_t rs() { return rc() | (rc() << 8); }
    std::uint32_t rl() { return rs() | (rs() << 16); }
    std::uint32_t bs() {
        switch (bits(2)) {
        case 0: return rs();
        case 1: return rc();
        case 2: return 0;
        default: return 256;
        }
    }
    std::uint64_t mc() {
        std::uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint32_t c = rc();
            v |= std::uint64_t{c & 0x7F} << shift;
            if (!(c & 0x80)) return v;
        }
    }
    std::uint32_t ms() {
        std::uint32_t v = 0;
        for (unsigned shift = 0;; shift += 15) {
            const std::uint32_t w = rs();
            v |= (w & 0x7FFF) << shift;
            if (!(w & 0x8000)) return v;
        }
    }
};

}  // namespace

TEST(DwgBits, ObjectTextsGoToTheStringStreamFromR2007) {
    struct Case {
        kit::Version version;
        std::size_t name_length;
    };
    const Case cases[] = {{kit::Version::AC1021, 5}, {kit::Version::AC1024, 5}, {kit::Version::AC1027, 5},
                          // Over 0x8000 bits of texts: the size takes a second word.
                          {kit::Version::AC1024, 2100}, {kit::Version::AC1021, 2100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.version));
        SCOPED_TRACE(c.name_length);
        kit::dwg::BlockBegin block;
        block.c.handle = 0x1F;
        block.c.owner = 0x1E;
        block.c.layer = 0x10;
        block.name = std::string(c.name_length, 'B');
        kit::dwg::EncodeContext ctx;
        ctx.version = c.version;
        const auto bytes = kit::dwg::encode_object(block, ctx);

        FrameReader r{bytes};
        const std::uint32_t size = r.ms();
        std::uint64_t handle_bits = 0;
        if (c.version >= kit::Version::AC1024) handle_bits = r.mc();
        const std::size_t body = r.pos;
        ASSERT_EQ(body / 8 + size + 2, bytes.size());
        EXPECT_EQ(kit::dwg::crc16(std::span(bytes).first(bytes.size() - 2), kit::dwg::kCrc16SectionSeed),
                  bytes[bytes.size() - 2] | (bytes[bytes.size() - 1] << 8));
        std::size_t data_bits = 0;
        if (c.version >= kit::Version::AC1024) {
            ASSERT_EQ(r.bits(2), 0u);  // a one-byte type
            EXPECT_EQ(r.rc(), 4u);     // BLOCK
            ASSERT_LE(handle_bits, std::uint64_t{size} * 8);
            data_bits = size * 8 - handle_bits;
        } else {
            EXPECT_EQ(r.bs(), 4u);
            data_bits = r.rl();
        }
        r.pos = body + data_bits - 1;
        ASSERT_EQ(r.bit(), 1u) << "string stream flag";
        r.pos = body + data_bits - 17;
        std::uint32_t string_bits = r.rs();
        std::size_t strings_end = body + data_bits - 17;
        if (string_bits & 0x8000) {
            r.pos = body + data_bits - 33;
            string_bits = (string_bits & 0x7FFF) | (r.rs() << 15);
            strings_end -= 16;
        }
        // The name's BS length (a byte for up to 255, else a full short) and its UTF-16 units.
        EXPECT_EQ(string_bits, (c.name_length < 256 ? 10 : 18) + 16 * c.name_length);
        r.pos = strings_end - string_bits;
        ASSERT_EQ(r.bs(), c.name_length);
        std::string name;
        for (std::size_t i = 0; i < c.name_length; ++i) name.push_back(static_cast<char>(r.rs()));
        EXPECT_EQ(name, block.name);
        // The handle stream starts right after the flag: this block is in neither space, so its
        // owner comes first (soft pointer, one byte).
        r.pos = body + data_bits;
        EXPECT_EQ(r.bits(4), 4u);
        EXPECT_EQ(r.bits(4), 1u);
        EXPECT_EQ(r.rc(), 0x1Eu);
    }
}

// A table entry of R14 to R2004 as genuine files hold layer "0": its name with the terminating
// zero R2000 and R2004 count, then the bit after it set, whatever the entry is.
TEST(DwgBits, TableEntriesHoldTheirNameAndTheSetBitAsGenuineFilesDo) {
    struct Case {
        kit::Version version;
        unsigned name_length;  // "0" and, from R2000, its zero
    };
    for (const Case c : {Case{kit::Version::AC1014, 1}, Case{kit::Version::AC1015, 2}, Case{kit::Version::AC1018, 2}}) {
        SCOPED_TRACE(kit::version_name(c.version));
        kit::dwg::Layer layer;
        layer.e.c.handle = 0x10;
        layer.e.c.owner = 0x2;
        layer.e.name = "0";
        kit::dwg::EncodeContext ctx;
        ctx.version = c.version;
        const auto bytes = kit::dwg::encode_object(layer, ctx);
        FrameReader r{bytes};
        (void)r.ms();
        EXPECT_EQ(r.bs(), 51u);  // LAYER
        if (c.version >= kit::Version::AC1015) (void)r.rl();  // data size
        EXPECT_EQ(r.bits(4), 0u);  // the handle: code 0, one byte
        EXPECT_EQ(r.bits(4), 1u);
        EXPECT_EQ(r.rc(), 0x10u);
        EXPECT_EQ(r.bs(), 0u);  // no extended data
        if (c.version < kit::Version::AC1015) (void)r.rl();  // data size
        EXPECT_EQ(r.bits(2), 2u);  // BL 0: no reactors
        if (c.version >= kit::Version::AC1018) {
            EXPECT_EQ(r.bit(), 1u);  // no extension dictionary
        }
        ASSERT_EQ(r.bs(), c.name_length);
        EXPECT_EQ(r.rc(), static_cast<std::uint32_t>('0'));
        if (c.name_length == 2) {
            EXPECT_EQ(r.rc(), 0u);
        }
        EXPECT_EQ(r.bit(), 1u) << "the bit after the name";
    }
}

// A line type's dashes are counted in a byte: 255 are written, one more is the writer's error
// rather than a count that wraps round and leaves the dashes' fields to be read as others.
TEST(DwgBits, LineTypeDashesBeyondAByteAreRefused) {
    for (const kit::Version v : {kit::Version::AC1014, kit::Version::AC1018, kit::Version::AC1027}) {
        SCOPED_TRACE(kit::version_name(v));
        kit::dwg::Ltype ltype;
        ltype.e.c.handle = 0x20;
        ltype.e.c.owner = 0x5;
        ltype.e.name = "MANY";
        ltype.dashes.resize(255, kit::dwg::LtypeDash{0.5});
        kit::dwg::EncodeContext ctx;
        ctx.version = v;
        EXPECT_NO_THROW(kit::dwg::encode_object(ltype, ctx));
        ltype.dashes.push_back(kit::dwg::LtypeDash{-0.25});
        EXPECT_THROW(kit::dwg::encode_object(ltype, ctx), kit::dwg::DwgWriteError);
    }
}

// A drawing big enough to be encoded on several threads gives the objects, offsets and handle
// seed that encoding its objects one by one gives.
TEST(DwgBits, ObjectsEncodedInRunsAreThoseEncodedOneByOne) {
    kit::Database db;
    const kit::Handle layer = db.add_layer("Layer1", kit::Color::from_rgb(10, 20, 30));
    for (int p = 0; p < 400; ++p) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layer;
        // Polylines of very different lengths, so that the runs hold different numbers of them.
        const int vertices = p % 7 == 0 ? 4000 : 2 + p % 11;
        for (int v = 0; v < vertices; ++v) pl->vertices.push_back({p * 0.25 + v / 3.0, v * 0.5, p % 3 == 0 ? 0.25 : 0.0});
        db.add_entity(std::move(pl));
    }
    db.audit(true);
    for (const kit::Version version : {kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027}) {
        SCOPED_TRACE(static_cast<int>(version));
        const auto model = kit::dwg::from_database(db, version);
        const std::vector<std::uint8_t> prefix = {0xCA, 0x0D, 0, 0, 0x77};
        std::vector<std::uint8_t> out = prefix;
        const auto offsets = kit::dwg::append_objects(model, version, out);
        ASSERT_EQ(offsets.offset.size(), model.objects.size());
        kit::dwg::EncodeContext ctx;
        ctx.version = version;
        static_cast<kit::dwg::StandardRecords&>(ctx) = kit::dwg::standard_records(model.header);
        EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), out.begin()));
        std::size_t at = prefix.size();
        kit::dwg::Handle max_handle = 0;
        for (std::size_t i = 0; i < model.objects.size(); ++i) {
            const auto one = kit::dwg::encode_object(model.objects[i], ctx);
            const kit::dwg::Handle h = kit::dwg::handle_of(model.objects[i]);
            max_handle = std::max(max_handle, h);
            ASSERT_EQ(offsets.offset[i], at) << "object " << i;
            ASSERT_LE(at + one.size(), out.size());
            ASSERT_TRUE(std::equal(one.begin(), one.end(), out.begin() + static_cast<std::ptrdiff_t>(at))) << "object " << i;
            at += one.size();
        }
        EXPECT_EQ(at, out.size());
        EXPECT_EQ(offsets.handseed, max_handle + 1);
    }
}

// A drawing the encoder refuses is refused whichever run meets the fault: here a text too long
// for the format, in an object near the end of a drawing encoded on several threads.
TEST(DwgBits, AFaultInAnyRunIsReported) {
    kit::Database db;
    const kit::Handle layer = db.add_layer("Layer1", kit::Color::from_index(3));
    for (int p = 0; p < 200; ++p) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layer;
        for (int v = 0; v < 600; ++v) pl->vertices.push_back({p + v * 0.5, v * 0.25, 0.0});
        db.add_entity(std::move(pl));
    }
    db.audit(true);
    auto model = kit::dwg::from_database(db, kit::Version::AC1021);
    kit::dwg::BlockBegin block;
    block.c.handle = 0x7FFFFF;
    block.c.owner = model.header.model_space;
    block.name = std::string(70000, 'B');
    model.objects.insert(model.objects.end() - 3, block);
    std::vector<std::uint8_t> out;
    EXPECT_THROW(kit::dwg::append_objects(model, kit::Version::AC1021, out), std::length_error);
}

// The work shared between threads: every piece runs once whatever the number of threads, and the
// failure of the lowest piece is the one reported, as a single thread would meet it first.
TEST(DwgParallel, EveryPieceRunsOnceAndTheFirstFailureIsReported) {
    for (const std::size_t count : {0u, 1u, 7u, 300u}) {
        for (const std::size_t threads : {1u, 2u, 4u, 9u}) {
            std::vector<std::atomic<int>> runs(count);
            kit::run_in_parallel(count, threads, [&](std::size_t i) { ++runs[i]; });
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << count << " pieces, " << threads << " threads, piece " << i;
        }
    }
    for (const std::size_t threads : {1u, 4u}) {
        std::atomic<int> ran{0};
        try {
            kit::run_in_parallel(100, threads, [&](std::size_t i) {
                ++ran;
                if (i == 80) throw std::runtime_error("piece 80");
                if (i == 37) throw std::runtime_error("piece 37");
            });
            ADD_FAILURE() << "no failure reported";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "piece 37");
        }
        EXPECT_EQ(ran.load(), 100);  // the other pieces still ran
    }
}

// Kept threads serve round after round: every piece of every round runs once, the first failure
// of a round is reported and the next round still runs, and no round starts threads of its own
// (what a thread keeps for itself between calls is made once for the whole work).
std::atomic<int> g_thread_states_made{0};
struct ThreadState {
    ThreadState() { ++g_thread_states_made; }
};

TEST(DwgParallel, KeptThreadsServeEveryRound) {
    kit::Workers workers(4);
    for (int round = 0; round < 20; ++round) {
        const std::size_t count = round % 4 == 3 ? 1 : 50 + 13 * round;
        std::vector<std::atomic<int>> runs(count);
        auto task = [&](std::size_t i) {
            thread_local ThreadState state;  // made once a thread
            ++runs[i];
        };
        if (round % 5 == 4) {
            EXPECT_THROW(kit::run_in_parallel(
                             count, 4,
                             [&](std::size_t i) {
                                 task(i);
                                 if (i == count / 2) throw std::runtime_error("the middle piece");
                             },
                             &workers),
                         std::runtime_error);
        } else {
            kit::run_in_parallel(count, 4, task, &workers);
        }
        for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "round " << round << ", piece " << i;
    }
    EXPECT_LE(g_thread_states_made.load(), static_cast<int>(workers.threads()));
    std::vector<std::uint8_t> joined;
    kit::run_in_order(
        90, 4, [](std::size_t i, std::vector<std::uint8_t>& buffer) { buffer.assign(1 + i % 3, static_cast<std::uint8_t>(i)); },
        [&](std::size_t, const std::vector<std::uint8_t>& buffer) { joined.insert(joined.end(), buffer.begin(), buffer.end()); },
        &workers);
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < 90; ++i) expected.insert(expected.end(), 1 + i % 3, static_cast<std::uint8_t>(i));
    EXPECT_EQ(joined, expected);
}

// Pieces made on several threads are joined in their order, each from an emptied buffer, and a
// piece that fails leaves the others joined.
TEST(DwgParallel, PiecesAreJoinedInOrder) {
    for (const std::size_t threads : {1u, 4u}) {
        std::vector<std::uint8_t> joined;
        std::atomic<bool> empty_buffers{true};
        kit::run_in_order(
            250, threads,
            [&](std::size_t i, std::vector<std::uint8_t>& buffer) {
                if (!buffer.empty()) empty_buffers = false;
                buffer.assign(1 + i % 5, static_cast<std::uint8_t>(i));
            },
            [&](std::size_t, const std::vector<std::uint8_t>& buffer) { joined.insert(joined.end(), buffer.begin(), buffer.end()); });
        std::vector<std::uint8_t> expected;
        for (std::size_t i = 0; i < 250; ++i) expected.insert(expected.end(), 1 + i % 5, static_cast<std::uint8_t>(i));
        EXPECT_EQ(joined, expected) << threads << " threads";
        EXPECT_TRUE(empty_buffers);

        std::vector<std::size_t> order;
        EXPECT_THROW(kit::run_in_order(
                         60, threads,
                         [&](std::size_t i, std::vector<std::uint8_t>&) {
                             if (i == 20) throw std::runtime_error("piece 20");
                         },
                         [&](std::size_t i, const std::vector<std::uint8_t>&) { order.push_back(i); }),
                     std::runtime_error);
        ASSERT_EQ(order.size(), 59u);
        for (std::size_t k = 0; k < order.size(); ++k) EXPECT_EQ(order[k], k < 20 ? k : k + 1);
    }
}

// The large records an object keeps on the heap are its own: a copied drawing's records change
// apart from the original's, and every look at an object finds the record itself.
TEST(DwgModel, HeapRecordsAreCopiedWithTheirObject) {
    using namespace kit::dwg;
    Drawing d;
    DimStyle s;
    s.e.c.handle = 0x30;
    s.e.name = "Standard";
    d.objects.push_back(std::move(s));
    Vport v;
    v.e.c.handle = 0x31;
    d.objects.push_back(std::move(v));
    Line l;
    l.c.handle = 0x32;
    d.objects.push_back(l);

    Drawing copy = d;
    object_if<DimStyle>(copy.objects[0])->e.name = "Other";
    object_if<DimStyle>(copy.objects[0])->vars.dimasz = 5;
    object_if<Vport>(copy.objects[1])->height = 3;
    EXPECT_EQ(object_if<DimStyle>(d.objects[0])->e.name, "Standard");
    EXPECT_EQ(object_if<DimStyle>(d.objects[0])->vars.dimasz, DimVars{}.dimasz);
    EXPECT_EQ(object_if<Vport>(d.objects[1])->height, Vport{}.height);
    EXPECT_EQ(object_if<DimStyle>(copy.objects[0])->e.name, "Other");

    EXPECT_EQ(handle_of(d.objects[0]), 0x30u);
    EXPECT_EQ(handle_of(d.objects[1]), 0x31u);
    EXPECT_EQ(handle_of(d.objects[2]), 0x32u);
    EXPECT_TRUE(holds<Vport>(d.objects[1]));
    EXPECT_FALSE(holds<Vport>(d.objects[0]));
    EXPECT_EQ(object_if<Line>(d.objects[0]), nullptr);
    std::string names;
    for (const auto& o : d.objects)
        visit_object([&](const auto& x) { names += requires { x.e.name; } ? "e" : "c"; }, o);
    EXPECT_EQ(names, "eec");
}

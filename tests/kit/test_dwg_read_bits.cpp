// The DWG bit reader: each code reads back what the bit writer wrote, whatever the bit offset,
// and a stream that ends inside a value gives the kit's error.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/codec/read_bits.h"
#include "kit/error.h"

namespace {

using namespace kit::dwg;

// One coding under test: write puts a value with the writer, read takes it back and renders it as
// text, and expected is that text, so integers, doubles, handles and strings share one table and
// one comparison.
struct Code {
    const char* name;
    std::function<void(BitWriter&)> write;
    std::function<std::string(BitReader&)> read;  // the value read, as text
    std::string expected;
};

// The %a form writes a double in hexadecimal with every bit of its mantissa, so two different
// doubles never give the same text.
std::string num(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%a", v);
    return buf;
}

std::vector<Code> codes() {
    // The table reaches each form of the variable-length codings: BS as 0, 256, a value that fits
    // a byte and one that needs the full short; BL and BD in a short and a full form; DD against
    // the default 3.5 the reader is given, with the value equal to it, the next double above it, a
    // value close to it and -7.0.
    return {
        {"B", [](BitWriter& w) { w.write_b(true); }, [](BitReader& r) { return std::to_string(r.b()); }, "1"},
        {"BB", [](BitWriter& w) { w.write_bb(2); }, [](BitReader& r) { return std::to_string(r.bb()); }, "2"},
        {"3B 6", [](BitWriter& w) { w.write_3b(6); }, [](BitReader& r) { return std::to_string(r.three_b()); }, "6"},
        {"3B 7", [](BitWriter& w) { w.write_3b(7); }, [](BitReader& r) { return std::to_string(r.three_b()); }, "7"},
        {"BLL three bytes",
         [](BitWriter& w) {
             for (bool bit : {false, true, true}) w.write_b(bit);  // the byte count, 3
             // The three bytes go lowest first, so the value is 0x123456, which is 1193046.
             for (std::uint8_t byte : {0x56, 0x34, 0x12}) w.write_rc(byte);
         },
         [](BitReader& r) { return std::to_string(r.bll()); }, "1193046"},
        {"BLL 0", [](BitWriter& w) { for (int i = 0; i < 3; ++i) w.write_b(false); },
         [](BitReader& r) { return std::to_string(r.bll()); }, "0"},
        {"RS", [](BitWriter& w) { w.write_rs(0xBEEF); }, [](BitReader& r) { return std::to_string(r.rs()); }, "48879"},
        {"RL", [](BitWriter& w) { w.write_rl(0xDEADBEEF); }, [](BitReader& r) { return std::to_string(r.rl()); }, "3735928559"},
        {"RD", [](BitWriter& w) { w.write_rd(-2.5e300); }, [](BitReader& r) { return num(r.rd()); }, num(-2.5e300)},
        {"BS 0", [](BitWriter& w) { w.write_bs(0); }, [](BitReader& r) { return std::to_string(r.bs()); }, "0"},
        {"BS 256", [](BitWriter& w) { w.write_bs(256); }, [](BitReader& r) { return std::to_string(r.bs()); }, "256"},
        {"BS byte", [](BitWriter& w) { w.write_bs(200); }, [](BitReader& r) { return std::to_string(r.bs()); }, "200"},
        {"BS full", [](BitWriter& w) { w.write_bs(40000); }, [](BitReader& r) { return std::to_string(r.bs()); }, "40000"},
        {"BL byte", [](BitWriter& w) { w.write_bl(7); }, [](BitReader& r) { return std::to_string(r.bl()); }, "7"},
        {"BL full", [](BitWriter& w) { w.write_bl(70000); }, [](BitReader& r) { return std::to_string(r.bl()); }, "70000"},
        {"BD 1", [](BitWriter& w) { w.write_bd(1.0); }, [](BitReader& r) { return num(r.bd()); }, num(1.0)},
        {"BD full", [](BitWriter& w) { w.write_bd(0.1); }, [](BitReader& r) { return num(r.bd()); }, num(0.1)},
        {"DD same", [](BitWriter& w) { w.write_dd(3.5, 3.5); }, [](BitReader& r) { return num(r.dd(3.5)); }, num(3.5)},
        {"DD low four", [](BitWriter& w) { w.write_dd(std::nextafter(3.5, 4.0), 3.5); },
         [](BitReader& r) { return num(r.dd(3.5)); }, num(std::nextafter(3.5, 4.0))},
        {"DD low six", [](BitWriter& w) { w.write_dd(3.5000001, 3.5); }, [](BitReader& r) { return num(r.dd(3.5)); },
         num(3.5000001)},
        {"DD full", [](BitWriter& w) { w.write_dd(-7.0, 3.5); }, [](BitReader& r) { return num(r.dd(3.5)); }, num(-7.0)},
        {"MC", [](BitWriter& w) { w.write_mc(0x12345678); }, [](BitReader& r) { return std::to_string(r.mc()); }, "305419896"},
        {"MC signed", [](BitWriter& w) { w.write_signed_mc(-1000); },
         [](BitReader& r) { return std::to_string(r.signed_mc()); }, "-1000"},
        {"MS", [](BitWriter& w) { w.write_ms(0x123456); }, [](BitReader& r) { return std::to_string(r.ms()); }, "1193046"},
        {"H", [](BitWriter& w) { w.write_h(5, 0x1A2B3C); },
         [](BitReader& r) {
             // 5 and 0x1A2B3C give the text 5:1715004.
             const HandleRef h = r.h();
             return std::to_string(h.code) + ":" + std::to_string(h.value);
         },
         "5:1715004"},
        {"TV", [](BitWriter& w) { w.write_tv("Layer 1"); }, [](BitReader& r) { return r.tv(); }, "Layer 1"},
        {"TU", [](BitWriter& w) { w.write_tu(u"\u00e9t\u00e9 \U0001F600"); }, [](BitReader& r) { return r.tu(); },
         "\u00e9t\u00e9 \U0001F600"},
    };
}

TEST(DwgBitReader, EveryCodeReadsWhatWasWrittenAtEveryBitOffset) {
    for (const Code& c : codes()) {
        // Offsets 0 to 7 start the value at each bit of a byte, so reads that straddle byte
        // boundaries are covered.
        for (unsigned offset = 0; offset < 8; ++offset) {
            BitWriter w(DwgVersion::R2000);
            // The offset bits of 0x55 go before the value; the reader starts at the same bit
            // offset, so it never reads them.
            w.write_bits(0x55, offset);
            c.write(w);
            w.write_bits(0x3, 2);  // what follows is read after it
            // The reader's end is the writer's bit size, so a read that went past the written bits
            // would fail rather than read padding.
            BitReader r(w.bytes(), DwgVersion::R2000, offset, w.bit_size());
            EXPECT_EQ(c.read(r), c.expected) << c.name << " at " << offset;
            // The two 1 bits after the value come back as 3 only if the read took exactly the
            // value's bits, neither fewer nor more.
            EXPECT_EQ(r.bb(), 3u) << c.name << " at " << offset;
        }
    }
}

TEST(DwgBitReader, AStreamEndingInsideAValueGivesTheKitsError) {
    for (const Code& c : codes()) {
        BitWriter w(DwgVersion::R2000);
        c.write(w);
        // Two ends are tried: 0, where none of the value is there, and one bit short of the whole
        // value.
        for (std::size_t end : {std::size_t{0}, w.bit_size() - 1}) {
            BitReader r(w.bytes(), DwgVersion::R2000, 0, end);
            try {
                (void)c.read(r);
                // Reaching this line means the read returned from a stream too short for the
                // value.
                ADD_FAILURE() << c.name << " read from " << end << " bits";
            } catch (const kit::Error& e) {
                EXPECT_EQ(e.code(), kit::ErrorCode::FileError) << c.name;
            }
        }
    }
}

// From R2007 the texts of an object or section stand in a string stream at the end of its data:
// a flag bit last, before it the stream's size in bits (in two shorts when it is 0x8000 or more),
// before that the texts.
TEST(DwgBitReader, StringStreamsAreFoundFromTheEndOfTheData) {
    struct Case {
        const char* what;
        std::size_t units;  // UTF-16 units of the one text; 0: no string stream
        bool size_too_large;
    };
    const Case cases[] = {
        {"no string stream", 0, false},
        {"a short stream", 3, false},
        {"a stream of 0x8000 bits or more", 2100, false},
        {"a size beyond the data", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w(DwgVersion::R2007);
        // These 3 bits are the only data before the texts; after the split the data reader must
        // hold exactly them, 0x5.
        w.write_bits(0x5, 3);  // the data before the texts
        std::string expected;
        if (c.units != 0) {
            BitWriter text(DwgVersion::R2007);
            text.write_bs(static_cast<std::uint16_t>(c.units));
            for (std::size_t i = 0; i < c.units; ++i) {
                // Even positions hold letters counted from 'a', odd ones 0xB5; 3 units give 'a',
                // 0xB5, 'c', which reads as "aµc" in UTF-8.
                const std::uint16_t unit = i % 2 ? 0xB5 : 'a' + i % 26;  // µ between letters
                text.write_rs(unit);
                expected += unit == 0xB5 ? std::string("\xC2\xB5") : std::string(1, static_cast<char>(unit));
            }
            // With size_too_large the size is 4 bits more than the text, and only 3 data bits
            // stand before it, so the stream would begin one bit before the data does.
            std::size_t size = text.bit_size() + (c.size_too_large ? 4 : 0);
            w.append(text);
            // A size of 0x8000 or more goes out as its bits above the low 15 in one short, then
            // its low 15 bits with 0x8000 set; 2100 units take more than 33600 bits, so that case
            // goes this way with 1 in the first short.
            if (size >= 0x8000) {
                w.write_rs(static_cast<std::uint16_t>(size >> 15));
                w.write_rs(static_cast<std::uint16_t>(0x8000 | (size & 0x7FFF)));
            } else {
                w.write_rs(static_cast<std::uint16_t>(size));
            }
        }
        w.write_b(c.units != 0);
        // end marks the data's end just after the flag bit; the split is given it because the 4
        // bits written next belong to what follows.
        const std::size_t end = w.bit_size();
        w.write_bits(0xF, 4);  // what follows the data (the handles)
        BitReader data(w.bytes(), DwgVersion::R2007);
        try {
            BitReader strings = split_string_stream(data, end);
            EXPECT_FALSE(c.size_too_large);
            // A remaining count of 3 shows the data was cut where the string stream starts, or,
            // with no stream, just before the flag bit.
            EXPECT_EQ(data.remaining(), 3u);
            EXPECT_EQ(data.bits(3), 0x5u);
            if (c.units != 0) {
                data.set_string_stream(&strings);
                EXPECT_EQ(data.t(), expected);
                // The stream is empty after the one text, so it was cut to exactly its texts.
                EXPECT_EQ(strings.remaining(), 0u);
            } else {
                EXPECT_EQ(strings.remaining(), 0u);
            }
        } catch (const kit::Error& e) {
            EXPECT_TRUE(c.size_too_large) << e.text();
            EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
        }
    }
}

// Colours from R2004: the colour value decides over the index before it, which other writers
// leave 0.
TEST(DwgBitReader, ColoursOfR2004TakeTheirMethod) {
    struct Case {
        std::int16_t index;
        std::uint32_t value;
        std::int16_t expected_index;
        std::uint32_t expected_rgb;
    };
    // A non-zero index written is kept (-5, 30); with index 0 the expected index comes from the
    // value instead; 0xFFFFFFFF is the expected rgb in every case whose value's top byte is not
    // 0xC2.
    const Case cases[] = {
        {0, 0xC0000000u, 256, 0xFFFFFFFF}, {0, 0xC1000000u, 0, 0xFFFFFFFF},   {0, 0xC3000005u, 5, 0xFFFFFFFF},
        {-5, 0xC3000005u, -5, 0xFFFFFFFF}, {0, 0xC2FF0000u, 1, 0xFF0000},    {30, 0xC20AC882u, 30, 0x0AC882},
    };
    for (const Case& c : cases) {
        BitWriter w(DwgVersion::R2004);
        // The index goes out as the BS of its 16-bit pattern, so -5 is written as 0xFFFB and must
        // be read back signed.
        w.write_bs(static_cast<std::uint16_t>(c.index));
        w.write_bl(c.value);
        w.write_rc(0);
        BitReader r(w.bytes(), DwgVersion::R2004, 0, w.bit_size());
        const ReadColor got = r.cmc();
        EXPECT_EQ(got.index, c.expected_index) << std::hex << c.value;
        EXPECT_EQ(got.rgb, c.expected_rgb) << std::hex << c.value;
    }
}

}  // namespace

// The R2007 codings checked against decoders written apart from the writer (r2007_decoders) and
// against published check values.
#include "kit/dwg/codec/page_checksum.h"
#include "kit/dwg/codec/r2007_codec.h"
#include "kit/r2007_decoders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>

namespace r2007 = kit::dwg::r2007;

namespace {

// Each byte is the low byte of one draw from rng, so a fixed seed gives the same bytes on every
// run.
std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// The data stands in front, zero-filled to 255 bytes, and rs_parity writes the parity into the
// bytes from data_bytes on; for the system code that is 239 data bytes and 16 parity bytes.
std::vector<std::uint8_t> codeword(const r2007::RsCode& code, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> cw(data);
    cw.resize(255);
    r2007::rs_parity(code, data, std::span(cw).subspan(code.data_bytes));
    return cw;
}

// Flips `count` distinct bytes of the codeword to other values.
void damage(std::mt19937& rng, std::vector<std::uint8_t>& cw, int count) {
    // A set keeps the positions distinct, so exactly count bytes are hit.
    std::set<std::size_t> hit;
    while (static_cast<int>(hit.size()) < count) hit.insert(rng() % cw.size());
    // XOR with a value from 1 to 255 is never zero, so each hit byte really changes.
    for (auto at : hit) cw[at] = static_cast<std::uint8_t>(cw[at] ^ (1 + rng() % 255));
}

// A stream shaped like DWG object data: bit-packed records with repeated handles and numbers.
std::vector<std::uint8_t> object_like(std::size_t n) {
    std::vector<std::uint8_t> v;
    std::mt19937 rng(7);
    while (v.size() < n) {
        // A 12-byte record whose fourth byte rises once every 16 bytes written and whose ninth
        // takes one of four values, then 16 bytes of k*3, about one in seven of them random
        // instead.
        const std::uint8_t rec[] = {0x40, 0x13, 0x05, static_cast<std::uint8_t>(v.size() >> 4), 0x88, 0x20,
                                    0x00, 0x00, static_cast<std::uint8_t>(rng() & 3), 0x3F, 0xF0, 0x00};
        v.insert(v.end(), rec, rec + sizeof rec);
        for (int k = 0; k < 16; ++k) v.push_back(static_cast<std::uint8_t>(rng() % 7 == 0 ? rng() : k * 3));
    }
    v.resize(n);
    return v;
}

}  // namespace

TEST(R2007ReedSolomon, EncodedBlocksHaveNoSyndromeAndUpToTheirLimitOfErrorsAreCorrected) {
    struct Case {
        const char* name;
        r2007::RsCode code;
        int correctable;
    };
    // A code with r parity bytes corrects r/2 errors: 16 give 8 for the system code, 4 give 2 for
    // the data code.
    const Case cases[] = {{"system (255,239)", r2007::kRsSystem, 8}, {"data (255,251)", r2007::kRsData, 2}};
    std::mt19937 rng(2007);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 60; ++trial) {
            const auto data = random_bytes(rng, c.code.data_bytes);
            const auto cw = codeword(c.code, data);
            auto clean = cw;
            EXPECT_EQ(r2007_test::rs_correct(c.code.field_polynomial, c.code.data_bytes, clean), 0);
            for (int errors = 1; errors <= c.correctable; ++errors) {
                auto bad = cw;
                damage(rng, bad, errors);
                // The count returned must equal the bytes damaged, and the block must come back as
                // it was encoded.
                ASSERT_EQ(r2007_test::rs_correct(c.code.field_polynomial, c.code.data_bytes, bad), errors);
                EXPECT_EQ(bad, cw);
            }
        }
    }
}

TEST(R2007ReedSolomon, MoreErrorsThanTheSystemCodeCorrectsAreDetectedNotMiscorrected) {
    std::mt19937 rng(1021);
    for (int trial = 0; trial < 200; ++trial) {
        const auto data = random_bytes(rng, 239);
        const auto cw = codeword(r2007::kRsSystem, data);
        // From 9 to 16 errors, each more than the system code corrects.
        const int errors = 9 + trial % 8;
        auto bad = cw;
        damage(rng, bad, errors);
        const auto before = bad;
        // -1 marks an uncorrectable block, and the block must be left exactly as it was given.
        EXPECT_EQ(r2007_test::rs_correct(0x169, 239, bad), -1) << errors << " errors, trial " << trial;
        EXPECT_EQ(bad, before);
    }
}

TEST(R2007ReedSolomon, InterleavingSpreadsARunOfDamageOverTheBlocks) {
    std::mt19937 rng(5);
    const auto data = random_bytes(rng, 700);
    const std::size_t blocks = 3;
    // 700 bytes need three blocks of 239, so the stored form is three codewords of 255.
    auto stored = r2007::rs_encode_interleaved(r2007::kRsSystem, data, blocks);
    ASSERT_EQ(stored.size(), blocks * 255);
    // 24 bytes in a row: 8 in each of the three codewords.
    for (std::size_t i = 100; i < 124; ++i) stored[i] = static_cast<std::uint8_t>(~stored[i]);
    int corrected = 0;
    auto plain = r2007_test::rs_decode_interleaved(0x169, 239, stored, blocks, &corrected);
    // Each codeword holds 8 of the 24 bad bytes, its limit, so all 24 are corrected.
    EXPECT_EQ(corrected, 24);
    plain.resize(data.size());
    EXPECT_EQ(plain, data);
    // Past the blocks' end the data is zero.
    auto full = r2007_test::rs_decode_interleaved(0x169, 239, stored, blocks);
    // The bytes from 700 up to the end of the blocks' data come back as zeros.
    EXPECT_TRUE(std::all_of(full.begin() + 700, full.end(), [](std::uint8_t b) { return b == 0; }));
    // Two blocks hold only 478 data bytes, fewer than 700, so encoding throws.
    EXPECT_THROW(r2007::rs_encode_interleaved(r2007::kRsSystem, data, 2), std::invalid_argument);
}

TEST(R2007Checks, CrcsAndChecksumGiveThePublishedCheckValues) {
    const std::string s = "123456789";
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
    // The catalogue's CRC-64/WE (normal, all ones in and out) and CRC-64/XZ (mirrored).
    EXPECT_EQ(r2007::crc64_normal(bytes), 0x62EC59E3F1A4F00Aull);
    EXPECT_EQ(r2007::crc64_mirrored(bytes), 0x995DC9BBDF1939FAull);
    // A run continues from the value of its first part.
    for (auto f : {&r2007::crc64_normal, &r2007::crc64_mirrored})
        EXPECT_EQ(f(bytes.subspan(4), f(bytes.first(4), 0)), f(bytes, 0));
    // Longer runs, taken several bytes at a time, against the mirrored CRC worked one bit at a time.
    {
        std::mt19937 rng(7);
        const auto data = random_bytes(rng, 1000);
        // The reference inverts the seed, feeds each byte in at the low end, shifts one bit at a
        // time with the mirrored polynomial and inverts the result; for n 0 it returns the seed
        // unchanged.
        auto bitwise = [&](std::size_t n, std::uint64_t seed) {
            std::uint64_t c = ~seed;
            for (std::size_t i = 0; i < n; ++i) {
                c ^= data[i];
                for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
            }
            return ~c;
        };
        // Lengths at, below and above 8, 16 and 64, with 0 and 1000, cover whole groups of bytes
        // and leftovers alike, each with a zero and a non-zero seed.
        for (std::size_t n : {0u, 1u, 7u, 8u, 15u, 16u, 17u, 63u, 64u, 1000u})
            for (std::uint64_t seed : {0ull, 0x0123456789ABCDEFull}) {
                SCOPED_TRACE(n);
                EXPECT_EQ(r2007::crc64_mirrored(std::span(data).first(n), seed), bitwise(n, seed));
            }
    }
    // With a seed of 1 the page checksum is Adler-32.
    const std::string w = "Wikipedia";
    EXPECT_EQ(kit::dwg::page_checksum(1, std::span(reinterpret_cast<const std::uint8_t*>(w.data()), w.size())), 0x11E60398u);
    // Over 100000 bytes of 0xFF the second sum would pass 32 bits unreduced; the reference reduces
    // modulo 65521 at every byte, and the checksum must agree with it.
    std::vector<std::uint8_t> big(100000, 0xFF);
    std::uint32_t low = 1, high = 0;
    for (auto b : big) {
        low = (low + b) % 65521;
        high = (high + low) % 65521;
    }
    EXPECT_EQ(kit::dwg::page_checksum(1, big), (high << 16) | low);
}

TEST(R2007Compression, RoundTripsThroughTheIndependentDecompressor) {
    std::mt19937 rng(99);
    struct Case {
        std::string name;
        std::vector<std::uint8_t> data;
    };
    std::vector<Case> cases;
    for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 9u, 22u, 23u, 24u, 31u, 32u, 33u, 255u, 277u, 1000u})
        cases.push_back({"random " + std::to_string(n), random_bytes(rng, n)});
    for (std::size_t n = 1; n <= 70; ++n) {
        // n random bytes, then the same n again and a tail of n % 9 random bytes, for each n from
        // 1 to 70.
        auto v = random_bytes(rng, n);
        v.insert(v.end(), v.begin(), v.end());  // every literal length before a match
        auto tail = random_bytes(rng, n % 9);
        v.insert(v.end(), tail.begin(), tail.end());
        cases.push_back({"repeat " + std::to_string(n), v});
    }
    cases.push_back({"one byte 300000 times", std::vector<std::uint8_t>(300000, 0x41)});
    cases.push_back({"random 200000", random_bytes(rng, 200000)});  // literal runs past 0xFFFF
    cases.push_back({"objects", object_like(500000)});
    {
        // Back-references at every distance class: short, 4 KiB, 8 KiB, 60 KiB.
        auto a = random_bytes(rng, 70000);
        std::vector<std::uint8_t> v = a;
        for (std::size_t d : {300u, 3000u, 6000u, 12000u, 60000u})
            for (std::size_t len : {5u, 16u, 30u, 200u, 2000u}) v.insert(v.end(), v.end() - d, v.end() - d + len);
        cases.push_back({"distances", v});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto packed = r2007::compress(c.data);
        // The decompressor is given the original size; an empty result fails the case.
        const auto back = r2007_test::decompress(packed, c.data.size());
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, c.data);
    }
    EXPECT_THROW(r2007::compress({}), std::invalid_argument);
}

TEST(R2007Compression, RepetitiveDataShrinksAsInGenuineFiles) {
    const auto data = object_like(200000);
    const auto packed = r2007::compress(data);
    EXPECT_LT(packed.size() * 2, data.size());
    const std::vector<std::uint8_t> zeros(0xF800, 0);
    // 0xF800 zero bytes, 63488 of them, must pack to fewer than 600.
    EXPECT_LT(r2007::compress(zeros).size(), 600u);
    // A longer shortest back-reference still round-trips, at another size.
    const auto other = r2007::compress(data, 5);
    EXPECT_NE(other.size(), packed.size());
    EXPECT_EQ(*r2007_test::decompress(other, data.size()), data);
}

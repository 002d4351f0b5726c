#include "kit/dwg/codec/r2007_codec.h"

#include "kit/dwg/codec/kept_tables.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <initializer_list>
#include <stdexcept>

namespace kit::dwg::r2007 {

namespace {

// Logarithm and antilogarithm tables of one GF(256), with the generator polynomial of its code.
struct Field {
    std::array<std::uint8_t, 512> exp{};
    std::array<int, 256> log{};
    std::vector<std::uint8_t> generator;  // coefficients g_0 .. g_(r-1) of the monic g(x)
    std::vector<std::array<std::uint8_t, 256>> times_generator;  // v * g_i, for every byte v
    // For codes of at most 4 parity bytes: v * g_i for every i at once, g_i's product in byte i,
    // so that one step of the division is a shift and an exclusive or of a 32-bit register.
    std::array<std::uint32_t, 256> times_generator_packed{};

    Field(unsigned polynomial, unsigned parity_bytes) {
        unsigned x = 1;
        for (int i = 0; i < 255; ++i) {
            exp[i] = static_cast<std::uint8_t>(x);
            log[x] = i;
            x <<= 1;
            if (x & 0x100) x ^= polynomial;
        }
        for (int i = 255; i < 512; ++i) exp[i] = exp[i - 255];
        // g(x) = (x - a^1)(x - a^2)...(x - a^r), built up one factor at a time (index r is the 1).
        std::vector<std::uint8_t> g(parity_bytes + 1, 0);
        g[0] = 1;
        for (unsigned root = 1; root <= parity_bytes; ++root) {
            for (unsigned i = root; i > 0; --i) g[i] = static_cast<std::uint8_t>(g[i - 1] ^ mul(g[i], exp[root]));
            g[0] = mul(g[0], exp[root]);
        }
        generator.assign(g.begin(), g.begin() + parity_bytes);
        times_generator.resize(parity_bytes);
        for (unsigned i = 0; i < parity_bytes; ++i)
            for (unsigned v = 0; v < 256; ++v) times_generator[i][v] = mul(static_cast<std::uint8_t>(v), generator[i]);
        if (parity_bytes <= 4)
            for (unsigned v = 0; v < 256; ++v)
                for (unsigned i = 0; i < parity_bytes; ++i)
                    times_generator_packed[v] |= static_cast<std::uint32_t>(times_generator[i][v]) << (8 * i);
    }

    std::uint8_t mul(std::uint8_t a, std::uint8_t b) const {
        if (a == 0 || b == 0) return 0;
        return exp[static_cast<std::size_t>(log[a] + log[b])];
    }
};

const Field& field_for(const RsCode& code) {
    static const Field system(kRsSystem.field_polynomial, 255 - kRsSystem.data_bytes);
    static const Field data(kRsData.field_polynomial, 255 - kRsData.data_bytes);
    if (code.field_polynomial == kRsSystem.field_polynomial && code.data_bytes == kRsSystem.data_bytes) return system;
    if (code.field_polynomial == kRsData.field_polynomial && code.data_bytes == kRsData.data_bytes) return data;
    throw std::invalid_argument("unknown Reed-Solomon code");
}

template <bool Mirrored>
struct Crc64Table {
    std::array<std::uint64_t, 256> entry{};
    Crc64Table() {
        for (unsigned i = 0; i < 256; ++i) {
            std::uint64_t c;
            if constexpr (Mirrored) {
                c = i;
                for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xC96C5795D7870F42ull : c >> 1;
            } else {
                c = static_cast<std::uint64_t>(i) << 56;
                for (int b = 0; b < 8; ++b) c = (c >> 63) ? (c << 1) ^ 0x42F0E1EBA9EA3693ull : c << 1;
            }
            entry[i] = c;
        }
    }
};

// How the decompressor copies a literal run of 1 to 32 bytes out of the stream: a list of steps,
// each taking `count` bytes from `from` bytes into the run's stored form. Steps of 1 to 3 bytes
// are taken last byte first, of 4 and 8 in order, of 16 as its second half then its first. Runs
// longer than 32 bytes go in 32-byte pieces, then the rest.
struct LiteralStep {
    std::uint8_t count, from;
};
struct LiteralOrder {
    std::uint8_t steps;
    LiteralStep step[5];
};
constexpr LiteralOrder kLiteralOrder[33] = {
    {0, {}},
    {1, {{1, 0}}},
    {1, {{2, 0}}},
    {1, {{3, 0}}},
    {1, {{4, 0}}},
    {2, {{1, 4}, {4, 0}}},
    {3, {{1, 5}, {4, 1}, {1, 0}}},
    {3, {{2, 5}, {4, 1}, {1, 0}}},
    {1, {{8, 0}}},
    {2, {{1, 8}, {8, 0}}},
    {3, {{1, 9}, {8, 1}, {1, 0}}},
    {3, {{2, 9}, {8, 1}, {1, 0}}},
    {2, {{4, 8}, {8, 0}}},
    {3, {{1, 12}, {4, 8}, {8, 0}}},
    {4, {{1, 13}, {4, 9}, {8, 1}, {1, 0}}},
    {4, {{2, 13}, {4, 9}, {8, 1}, {1, 0}}},
    {1, {{16, 0}}},
    {3, {{8, 9}, {1, 8}, {8, 0}}},
    {3, {{1, 17}, {16, 1}, {1, 0}}},
    {2, {{3, 16}, {16, 0}}},
    {2, {{4, 16}, {16, 0}}},
    {3, {{1, 20}, {4, 16}, {16, 0}}},
    {3, {{2, 20}, {4, 16}, {16, 0}}},
    {3, {{3, 20}, {4, 16}, {16, 0}}},
    {2, {{8, 16}, {16, 0}}},
    {3, {{8, 17}, {1, 16}, {16, 0}}},
    {4, {{1, 25}, {8, 17}, {1, 16}, {16, 0}}},
    {4, {{2, 25}, {8, 17}, {1, 16}, {16, 0}}},
    {3, {{4, 24}, {8, 16}, {16, 0}}},
    {4, {{1, 28}, {4, 24}, {8, 16}, {16, 0}}},
    {4, {{2, 28}, {4, 24}, {8, 16}, {16, 0}}},
    {5, {{1, 30}, {4, 26}, {8, 18}, {16, 2}, {2, 0}}},
    {2, {{16, 16}, {16, 0}}},
};

// Stores `n` (1 to 32) bytes of a literal run so that the decompressor's copy steps give them back.
void put_literal_piece(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, unsigned n) {
    const std::size_t base = out.size();
    out.resize(base + n);
    std::uint8_t* stored = out.data() + base;
    unsigned got = 0;  // bytes of the run given back so far
    const LiteralOrder& order = kLiteralOrder[n];
    for (unsigned s = 0; s < order.steps; ++s) {
        const unsigned count = order.step[s].count, from = order.step[s].from;
        for (unsigned i = 0; i < count; ++i) {
            unsigned at;  // where in the stored form the i-th byte of this step is read
            if (count < 4) at = from + count - 1 - i;
            else if (count == 16) at = i < 8 ? from + 8 + i : from + i - 8;
            else at = from + i;
            stored[at] = bytes[got++];
        }
    }
    assert(got == n);
}

void put_literals(std::vector<std::uint8_t>& out, const std::uint8_t* bytes, std::size_t n) {
    while (n >= 32) {
        put_literal_piece(out, bytes, 32);
        bytes += 32;
        n -= 32;
    }
    if (n > 0) put_literal_piece(out, bytes, static_cast<unsigned>(n));
}

// The length of a literal run of 8 bytes or more, as an opcode of its own.
void put_literal_length(std::vector<std::uint8_t>& out, std::size_t n) {
    if (n < 0x17) {
        out.push_back(static_cast<std::uint8_t>(n - 8));
        return;
    }
    out.push_back(0x0F);
    std::size_t rest = n - 0x17;
    if (rest < 0xFF) {
        out.push_back(static_cast<std::uint8_t>(rest));
        return;
    }
    out.push_back(0xFF);
    rest -= 0xFF;
    while (rest >= 0xFFFF) {
        out.push_back(0xFF);
        out.push_back(0xFF);
        rest -= 0xFFFF;
    }
    out.push_back(static_cast<std::uint8_t>(rest & 0xFF));
    out.push_back(static_cast<std::uint8_t>(rest >> 8));
}

constexpr std::size_t kWindow = 0xFFFF;     // the farthest back-reference every opcode form reaches
constexpr std::size_t kMaxMatch = 0xFFFF;
constexpr unsigned kHashBits = 16;
constexpr int kChainDepth = 8;

// The match tables, kept between calls: positions are stored offset by a base that grows with
// every call, so entries of earlier calls fall below this call's base and are ignored without
// clearing the tables each time.
struct MatchTables {
    std::vector<std::int64_t> head = std::vector<std::int64_t>(std::size_t{1} << kHashBits, -1);
    std::vector<std::int64_t> prev = std::vector<std::int64_t>(kWindow + 1, -1);
    std::int64_t next_base = 0;
};

KeptTables<MatchTables> kept_match_tables;

std::uint32_t hash3(const std::uint8_t* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16);
    return (v * 2654435761u) >> (32 - kHashBits);
}

std::uint64_t load8(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// How many bytes (up to `limit`) at `a` and `b` agree, compared eight at a time.
std::size_t match_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t length = 0;
    while (length + 8 <= limit) {
        const std::uint64_t diff = load8(a + length) ^ load8(b + length);
        if (diff != 0) {
            if constexpr (std::endian::native == std::endian::little)
                return length + static_cast<std::size_t>(std::countr_zero(diff) / 8);
            else
                return length + static_cast<std::size_t>(std::countl_zero(diff) / 8);
        }
        length += 8;
    }
    while (length < limit && a[length] == b[length]) ++length;
    return length;
}

// The bytes the opcode of a back-reference takes (put_match below chooses among the same forms).
std::size_t match_cost(std::size_t distance, std::size_t length) {
    if (length <= 14 && distance <= 0x200) return 2;
    if (length <= 18 && distance <= 0x2000) return 3;
    if (length >= 19 && length <= 34 && distance <= 0x1000) return 3;
    return length < 0x100 ? 4 : 5;
}

// A back-reference no shorter than its own opcode saves nothing and splits the literal run
// around it, so short far matches are left as literals.
bool worth_taking(std::size_t distance, std::size_t length) { return length > match_cost(distance, length); }

}  // namespace

void rs_parity(const RsCode& code, std::span<const std::uint8_t> data, std::span<std::uint8_t> parity) {
    const Field& f = field_for(code);
    const std::size_t r = 255 - code.data_bytes;
    if (data.size() != code.data_bytes || parity.size() != r) throw std::invalid_argument("Reed-Solomon block size");
    // The remainder of m(x) x^r divided by g(x), with the coefficients of m taken highest first.
    if (r <= 4) {
        const unsigned top = 8 * static_cast<unsigned>(r - 1);
        const std::uint32_t mask = r == 4 ? 0xFFFFFFFFu : (std::uint32_t{1} << (8 * r)) - 1;
        std::uint32_t reg = 0;
        for (std::size_t j = code.data_bytes; j-- > 0;) {
            const auto feedback = static_cast<std::uint8_t>(data[j] ^ (reg >> top));
            reg = ((reg << 8) ^ f.times_generator_packed[feedback]) & mask;
        }
        for (std::size_t i = 0; i < r; ++i) parity[i] = static_cast<std::uint8_t>(reg >> (8 * i));
        return;
    }
    std::array<std::uint8_t, 32> reg{};
    for (std::size_t j = code.data_bytes; j-- > 0;) {
        const std::uint8_t feedback = static_cast<std::uint8_t>(data[j] ^ reg[r - 1]);
        for (std::size_t i = r - 1; i > 0; --i) reg[i] = static_cast<std::uint8_t>(reg[i - 1] ^ f.times_generator[i][feedback]);
        reg[0] = f.times_generator[0][feedback];
    }
    std::copy(reg.begin(), reg.begin() + static_cast<std::ptrdiff_t>(r), parity.begin());
}

std::vector<std::uint8_t> rs_encode_interleaved(const RsCode& code, std::span<const std::uint8_t> data,
                                                std::size_t blocks) {
    std::vector<std::uint8_t> out;
    rs_encode_interleaved(code, data, blocks, out);
    return out;
}

void rs_encode_interleaved(const RsCode& code, std::span<const std::uint8_t> data, std::size_t blocks,
                           std::vector<std::uint8_t>& out) {
    const std::size_t k = code.data_bytes;
    if (blocks * k < data.size()) throw std::invalid_argument("too few Reed-Solomon blocks for the data");
    out.resize(blocks * 255);
    // A block and its parity fit 255 bytes: no allocation for each page.
    std::array<std::uint8_t, 255> block_bytes{}, parity_bytes{};
    const std::span<std::uint8_t> block(block_bytes.data(), k), parity(parity_bytes.data(), 255 - k);
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::size_t from = i * k;
        const std::size_t have = from < data.size() ? std::min(k, data.size() - from) : 0;
        std::fill(block.begin(), block.end(), 0);
        if (have > 0) std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), have, block.begin());
        rs_parity(code, block, parity);
        for (std::size_t j = 0; j < k; ++j) out[i + j * blocks] = block[j];
        for (std::size_t j = 0; j < 255 - k; ++j) out[i + (k + j) * blocks] = parity[j];
    }
}

std::uint64_t crc64_normal(std::span<const std::uint8_t> data, std::uint64_t seed) {
    static const Crc64Table<false> table;
    std::uint64_t c = ~seed;
    for (std::uint8_t b : data) c = table.entry[((c >> 56) ^ b) & 0xFF] ^ (c << 8);
    return ~c;
}

// Eight tables for the mirrored CRC: entry k of table t is the register after byte k and t zero
// bytes, so that eight bytes are taken in one step.
struct Crc64MirroredSlices {
    std::array<std::array<std::uint64_t, 256>, 8> entry{};
    explicit Crc64MirroredSlices(const Crc64Table<true>& one) {
        entry[0] = one.entry;
        for (std::size_t t = 1; t < 8; ++t)
            for (std::size_t k = 0; k < 256; ++k)
                entry[t][k] = one.entry[entry[t - 1][k] & 0xFF] ^ (entry[t - 1][k] >> 8);
    }
};

std::uint64_t crc64_mirrored(std::span<const std::uint8_t> data, std::uint64_t seed) {
    static const Crc64Table<true> table;
    static const Crc64MirroredSlices slices(table);
    std::uint64_t c = ~seed;
    const std::uint8_t* p = data.data();
    std::size_t n = data.size();
    for (; n >= 8; n -= 8, p += 8) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];  // the next eight bytes, first one lowest
        v ^= c;
        c = slices.entry[7][v & 0xFF] ^ slices.entry[6][(v >> 8) & 0xFF] ^ slices.entry[5][(v >> 16) & 0xFF] ^
            slices.entry[4][(v >> 24) & 0xFF] ^ slices.entry[3][(v >> 32) & 0xFF] ^
            slices.entry[2][(v >> 40) & 0xFF] ^ slices.entry[1][(v >> 48) & 0xFF] ^ slices.entry[0][v >> 56];
    }
    for (; n > 0; --n, ++p) c = table.entry[(c ^ *p) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> data, unsigned min_match) {
    std::vector<std::uint8_t> out;
    compress(data, out, min_match);
    return out;
}

void compress(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out, unsigned min_match) {
    if (data.empty()) throw std::invalid_argument("nothing to compress");
    const std::size_t shortest = std::max(3u, min_match);  // the shortest back-reference taken
    const std::size_t n = data.size();
    const std::uint8_t* p = data.data();
    out.clear();
    out.reserve(n / 2 + 64);

    const auto lease = kept_match_tables.take();
    std::vector<std::int64_t>& head = lease->head;
    std::vector<std::int64_t>& prev = lease->prev;
    const std::int64_t base = lease->next_base;
    lease->next_base += static_cast<std::int64_t>(n) + 1;
    auto insert = [&](std::size_t at) {
        if (at + 3 > n) return;
        const std::uint32_t h = hash3(p + at);
        prev[at & kWindow] = head[h];
        head[h] = base + static_cast<std::int64_t>(at);
    };

    // Where the last match's byte for the count of a short literal run that follows it stands
    // (none before the first match), and whether the last thing written was a literal run.
    std::size_t pending_count_at = SIZE_MAX;
    bool after_literal = false;
    std::size_t literal_from = 0;

    auto flush_literals = [&](std::size_t end) {
        const std::size_t count = end - literal_from;
        if (count == 0) return;
        if (pending_count_at == SIZE_MAX) {
            // The stream's first literal run: its own opcode, or the short form for 1 to 7 bytes.
            if (count < 8) {
                out.push_back(0x20);
                out.push_back(0);
                out.push_back(0);
                out.push_back(static_cast<std::uint8_t>(count));
            } else {
                put_literal_length(out, count);
            }
        } else if (count < 8) {
            out[pending_count_at] = static_cast<std::uint8_t>(out[pending_count_at] | count);
        } else {
            put_literal_length(out, count);
        }
        put_literals(out, p + literal_from, count);
        after_literal = true;
    };

    auto put_match = [&](std::size_t distance, std::size_t length) {
        const std::size_t d = distance - 1;
        if (length <= 14 && distance <= 0x200) {
            out.push_back(static_cast<std::uint8_t>((length << 4) | (d & 0x0F)));
            out.push_back(static_cast<std::uint8_t>((d >> 4) << 3));
        } else if (length <= 18 && distance <= 0x2000) {
            out.push_back(static_cast<std::uint8_t>(0x10 | (length - 3)));
            out.push_back(static_cast<std::uint8_t>(d & 0xFF));
            out.push_back(static_cast<std::uint8_t>((d >> 8) << 3));
        } else if (length >= 19 && length <= 34 && distance <= 0x1000) {
            const std::size_t l = length - 19;
            out.push_back(static_cast<std::uint8_t>((after_literal ? 0x00 : 0xF0) | (l & 0x0F)));
            out.push_back(static_cast<std::uint8_t>(d & 0xFF));
            out.push_back(static_cast<std::uint8_t>((l >= 16 ? 0x80 : 0) | ((d >> 8) << 3)));
        } else if (length < 0x100) {
            out.push_back(static_cast<std::uint8_t>(0x20 | (length & 7)));
            out.push_back(static_cast<std::uint8_t>(distance & 0xFF));
            out.push_back(static_cast<std::uint8_t>(distance >> 8));
            out.push_back(static_cast<std::uint8_t>(length & 0xF8));
        } else {
            const std::size_t l = length - 0x100;
            out.push_back(static_cast<std::uint8_t>(0x28 | (l & 7)));
            out.push_back(static_cast<std::uint8_t>(d & 0xFF));
            out.push_back(static_cast<std::uint8_t>(d >> 8));
            out.push_back(static_cast<std::uint8_t>((l >> 3) & 0xFF));
            out.push_back(static_cast<std::uint8_t>((l >> 11) << 3));
        }
        pending_count_at = out.size() - 1;
        after_literal = false;
    };

    std::size_t at = 0;
    while (at < n) {
        std::size_t best_length = 0, best_distance = 0;
        // No back-reference at the very start: the stream must open with a literal run.
        if (at > 0 && at + shortest <= n) {
            const std::size_t limit = std::min(kMaxMatch, n - at);
            std::int64_t candidate = head[hash3(p + at)];
            for (int depth = 0; candidate >= base && depth < kChainDepth; ++depth) {
                const auto c = static_cast<std::size_t>(candidate - base);
                const std::size_t distance = at - c;
                if (distance > kWindow) break;
                // A candidate that differs at the byte after the best match so far cannot beat it.
                if (best_length == 0 || (best_length < limit && p[c + best_length] == p[at + best_length])) {
                    const std::size_t length = match_length(p + c, p + at, limit);
                    if (length > best_length && worth_taking(distance, length)) {
                        best_length = length;
                        best_distance = distance;
                        if (length == limit) break;
                    }
                }
                const std::int64_t next = prev[c & kWindow];
                if (next >= candidate) break;  // the slot was reused by a newer position
                candidate = next;
            }
        }
        if (best_length >= shortest) {
            flush_literals(at);
            put_match(best_distance, best_length);
            for (std::size_t i = 0; i < best_length; ++i) insert(at + i);
            at += best_length;
            literal_from = at;
        } else {
            insert(at);
            ++at;
        }
    }
    flush_literals(n);
}

namespace {

// The order in which a literal piece of n bytes (1 to 32) is taken from the stream: the format
// stores literals in shuffled groups of four and eight bytes.
const std::vector<std::vector<int>>& literal_orders() {
    static const std::vector<std::vector<int>> orders = [] {
        std::vector<std::vector<int>> o(33);
        auto seq = [](int a, int b) {
            std::vector<int> v;
            for (int i = a; i < b; ++i) v.push_back(i);
            return v;
        };
        auto cat = [](std::initializer_list<std::vector<int>> parts) {
            std::vector<int> v;
            for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
            return v;
        };
        o[1] = {0};
        o[2] = {1, 0};
        o[3] = {2, 1, 0};
        o[4] = seq(0, 4);
        o[5] = cat({{4}, seq(0, 4)});
        o[6] = cat({{5}, seq(1, 5), {0}});
        o[7] = cat({{6, 5}, seq(1, 5), {0}});
        o[8] = seq(0, 8);
        o[9] = cat({{8}, seq(0, 8)});
        o[10] = cat({{9}, seq(1, 9), {0}});
        o[11] = cat({{10, 9}, seq(1, 9), {0}});
        o[12] = cat({seq(8, 12), seq(0, 8)});
        o[13] = cat({{12}, seq(8, 12), seq(0, 8)});
        o[14] = cat({{13}, seq(9, 13), seq(1, 9), {0}});
        o[15] = cat({{14, 13}, seq(9, 13), seq(1, 9), {0}});
        o[16] = cat({seq(8, 16), seq(0, 8)});
        o[17] = cat({seq(9, 17), {8}, seq(0, 8)});
        o[18] = cat({{17}, seq(9, 17), seq(1, 9), {0}});
        o[19] = cat({{18, 17, 16}, seq(8, 16), seq(0, 8)});
        o[20] = cat({seq(16, 20), seq(8, 16), seq(0, 8)});
        o[21] = cat({{20}, seq(16, 20), seq(8, 16), seq(0, 8)});
        o[22] = cat({{21, 20}, seq(16, 20), seq(8, 16), seq(0, 8)});
        o[23] = cat({{22, 21, 20}, seq(16, 20), seq(8, 16), seq(0, 8)});
        o[24] = cat({seq(16, 24), seq(8, 16), seq(0, 8)});
        o[25] = cat({seq(17, 25), {16}, seq(8, 16), seq(0, 8)});
        o[26] = cat({{25}, seq(17, 25), {16}, seq(8, 16), seq(0, 8)});
        o[27] = cat({{26, 25}, seq(17, 25), {16}, seq(8, 16), seq(0, 8)});
        o[28] = cat({seq(24, 28), seq(16, 24), seq(8, 16), seq(0, 8)});
        o[29] = cat({{28}, seq(24, 28), seq(16, 24), seq(8, 16), seq(0, 8)});
        o[30] = cat({{29, 28}, seq(24, 28), seq(16, 24), seq(8, 16), seq(0, 8)});
        o[31] = cat({{30}, seq(26, 30), seq(18, 26), seq(10, 18), seq(2, 10), {1, 0}});
        o[32] = cat({seq(24, 32), seq(16, 24), seq(8, 16), seq(0, 8)});
        return o;
    }();
    return orders;
}

// Bytes of a compressed stream; a read past its end clears `ok` and gives zero.
struct Input {
    std::span<const std::uint8_t> in;
    std::size_t at = 0;
    bool ok = true;
    std::uint8_t byte() {
        if (at >= in.size()) {
            ok = false;
            return 0;
        }
        return in[at++];
    }
};

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed, std::size_t size) {
    if (packed.empty()) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(size);
    Input r{packed};
    auto literal = [&](std::size_t n) {
        while (n > 0 && r.ok) {
            const std::size_t piece = std::min<std::size_t>(32, n);
            if (piece > packed.size() - r.at || piece > size - out.size()) return false;
            for (int k : literal_orders()[piece]) out.push_back(packed[r.at + static_cast<std::size_t>(k)]);
            r.at += piece;
            n -= piece;
        }
        return r.ok;
    };
    auto literal_length = [&](std::uint8_t op) {
        std::size_t n = op + 8u;
        if (n == 0x17) {
            std::size_t more = r.byte();
            n += more;
            if (more == 0xFF) {
                do {
                    more = r.byte();
                    more |= static_cast<std::size_t>(r.byte()) << 8;
                    n += more;
                } while (more == 0xFFFF && r.ok);
            }
        }
        return n;
    };
    // A back-reference from its opcode; gives the byte whose low three bits count the literal
    // bytes that follow it.
    auto match = [&](std::uint8_t op) -> std::optional<std::uint8_t> {
        std::size_t length = 0, distance = 0;
        std::uint8_t last = 0;
        switch (op >> 4) {
        case 0: {
            const std::uint8_t b1 = r.byte(), b2 = r.byte();
            length = (op & 0x0Fu) + 0x13u + ((b2 & 0x80u) ? 16u : 0u);
            distance = b1 + (static_cast<std::size_t>((b2 >> 3) & 0x0F) << 8) + 1;
            last = b2;
            break;
        }
        case 1: {
            const std::uint8_t b1 = r.byte(), b2 = r.byte();
            length = (op & 0x0Fu) + 3u;
            distance = b1 + (static_cast<std::size_t>(b2 >> 3) << 8) + 1;
            last = b2;
            break;
        }
        case 2: {
            distance = r.byte();
            distance |= static_cast<std::size_t>(r.byte()) << 8;
            if (op & 8) {
                const std::uint8_t b3 = r.byte(), b4 = r.byte();
                ++distance;
                length = (op & 7u) + (static_cast<std::size_t>(b3) << 3) + (static_cast<std::size_t>(b4 >> 3) << 11) + 0x100;
                last = b4;
            } else {
                const std::uint8_t b3 = r.byte();
                length = (op & 7u) + (b3 & 0xF8u);
                last = b3;
            }
            break;
        }
        default: {
            const std::uint8_t b1 = r.byte();
            length = op >> 4;
            distance = (op & 0x0Fu) + (static_cast<std::size_t>(b1 >> 3) << 4) + 1;
            last = b1;
        }
        }
        if (!r.ok || distance == 0 || distance > out.size() || length > size - out.size()) return std::nullopt;
        // Byte by byte: a reference may overlap what it writes.
        for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        return last;
    };

    std::uint8_t op = r.byte();
    std::size_t pending = 0;
    if ((op & 0xF0) == 0x20) {
        r.byte();
        r.byte();
        pending = r.byte() & 7u;
        if (pending == 0 || !r.ok) return std::nullopt;
    }
    for (;;) {
        if (pending == 0) pending = literal_length(op);
        if (!r.ok || !literal(pending)) return std::nullopt;
        pending = 0;
        if (r.at >= packed.size()) break;
        op = r.byte();
        for (;;) {
            const auto last = match(op);
            if (!last) return std::nullopt;
            pending = *last & 7u;
            if (pending != 0 || r.at >= packed.size()) break;
            op = r.byte();
            if ((op >> 4) == 0) break;  // a literal run of eight bytes or more
            if ((op >> 4) == 0x0F) op &= 0x0F;
        }
        if (pending == 0 && r.at >= packed.size()) break;
    }
    if (out.size() != size) return std::nullopt;
    return out;
}

}  // namespace kit::dwg::r2007

#include "kit/dwg/codec/lz77_2004.h"

#include "kit/dwg/codec/kept_tables.h"
#include "kit/dwg/codec/read_bits.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace kit::dwg {

namespace {

constexpr unsigned kHashBits = 15;
constexpr std::size_t kMaxCandidates = 32;

// The hash chains, kept from one call to the next so that a page does not pay for clearing or
// allocating them. Positions are counted on a running clock that every call moves past its data
// and a window more, so what earlier calls left is always out of reach.
struct Chains {
    std::vector<std::uint32_t> head = std::vector<std::uint32_t>(std::size_t{1} << kHashBits, 0);
    std::vector<std::uint32_t> prev;  // by position within the current data
    std::uint32_t clock = kLz77Window + 1;  // where the current data starts

    // Makes room for n positions from a clock value no entry reaches back to.
    void start(std::size_t n) {
        if (prev.size() < n) prev.resize(n);
        if (std::uint64_t{clock} + n + 2 * (kLz77Window + 1) >= 0xFFFFFFFFu) {
            std::fill(head.begin(), head.end(), 0);
            clock = kLz77Window + 1;
        }
    }
    void finish(std::size_t n) { clock = static_cast<std::uint32_t>(clock + n + kLz77Window + 1); }
};

KeptTables<Chains> kept_chains;

// How many bytes from a and b agree, up to limit, eight at a time.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
    std::size_t n = 0;
    while (n + 8 <= limit) {
        std::uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            const std::uint64_t diff = x ^ y;
            if constexpr (std::endian::native == std::endian::little) return n + static_cast<std::size_t>(std::countr_zero(diff)) / 8;
            else return n + static_cast<std::size_t>(std::countl_zero(diff)) / 8;
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

unsigned hash3(const std::uint8_t* p) {
    const std::uint32_t v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                            static_cast<std::uint32_t>(p[2]) << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

// A count beyond what an opcode holds: a zero byte for each 255, then the rest (1 to 255).
void put_long_count(std::vector<std::uint8_t>& out, std::size_t value) {
    while (value > 255) {
        out.push_back(0);
        value -= 255;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

// A literal run of four or more bytes that does not ride in a match's low bits.
void put_literal_length(std::vector<std::uint8_t>& out, std::size_t length) {
    if (length <= 18) {
        out.push_back(static_cast<std::uint8_t>(length - 3));
    } else {
        out.push_back(0);
        put_long_count(out, length - 18);
    }
}

// A match of length bytes, offset back, and the count (0 to 3) of the literals that follow it in
// its low bits.
void put_match(std::vector<std::uint8_t>& out, std::size_t length, std::size_t offset, unsigned literals) {
    if (offset <= 0x400 && length <= 14) {
        const std::size_t o = offset - 1;
        out.push_back(static_cast<std::uint8_t>((length + 1) << 4 | (o & 3) << 2 | literals));
        out.push_back(static_cast<std::uint8_t>(o >> 2));
        return;
    }
    std::size_t o = 0;
    if (offset <= 0x4000) {
        if (length <= 33) {
            out.push_back(static_cast<std::uint8_t>(0x20 | (length - 2)));
        } else {
            out.push_back(0x20);
            put_long_count(out, length - 33);
        }
        o = offset - 1;
    } else {
        // Far matches are at least four long: 0x11 with length three is the end code.
        if (length <= 9) {
            out.push_back(static_cast<std::uint8_t>(0x10 | (length - 2)));
        } else {
            out.push_back(0x10);
            put_long_count(out, length - 9);
        }
        o = offset - 0x4000;
    }
    out.push_back(static_cast<std::uint8_t>((o & 0x3F) << 2 | literals));
    out.push_back(static_cast<std::uint8_t>(o >> 6));
}

}  // namespace

void lz77_compress_append(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
    const std::size_t n = data.size();
    if (n < 4) throw std::invalid_argument("the DWG page compressor needs at least four bytes");
    if (n >= 0xFFFFFFFFu / 2) throw std::invalid_argument("the DWG page compressor takes less than 2 GB at a time");
    const auto lease = kept_chains.take();
    Chains& chains = *lease;
    chains.start(n);
    std::uint32_t* const head = chains.head.data();
    std::uint32_t* const prev = chains.prev.data();
    const std::uint32_t base = chains.clock;
    const std::uint8_t* const bytes = data.data();
    auto insert = [&](std::size_t i) {
        if (i + 3 > n) return;
        const unsigned h = hash3(bytes + i);
        prev[i] = head[h];
        head[h] = base + static_cast<std::uint32_t>(i);
    };

    out.reserve(out.size() + n / 2 + 16);
    std::size_t literal_start = 0;  // first byte of the pending literal run
    std::size_t pos = 0;
    bool opened = false;            // the opening literal run is written
    // Where the low bits of the last match are, to put a short literal count in.
    std::size_t last_match_bits = 0;

    auto flush_literals = [&](std::size_t end) {
        const std::size_t count = end - literal_start;
        if (!opened) {
            put_literal_length(out, count);
            opened = true;
        } else if (count >= 1 && count <= 3) {
            out[last_match_bits] = static_cast<std::uint8_t>(out[last_match_bits] | count);
        } else if (count >= 4) {
            put_literal_length(out, count);
        }
        out.insert(out.end(), bytes + literal_start, bytes + end);
    };

    while (pos < n) {
        std::size_t best_length = 0, best_offset = 0;
        if (pos >= 4 && pos + 3 <= n) {
            const std::size_t limit = n - pos;
            const std::uint32_t here = base + static_cast<std::uint32_t>(pos);
            std::uint32_t candidate = head[hash3(bytes + pos)];
            for (std::size_t tries = 0; tries < kMaxCandidates; ++tries) {
                // Entries of earlier data, and the clock's zero, lie more than a window back.
                const std::size_t offset = here - candidate;
                if (offset > kLz77Window) break;
                const std::size_t at = candidate - base;
                // Only a match longer than the best so far counts: it must agree at that length.
                if (best_length == 0 || bytes[at + best_length] == bytes[pos + best_length]) {
                    const std::size_t length = common_length(bytes + at, bytes + pos, limit);
                    const std::size_t needed = offset > 0x4000 ? 4 : 3;
                    if (length >= needed && length > best_length) {
                        best_length = length;
                        best_offset = offset;
                        if (length == limit) break;
                    }
                }
                candidate = prev[at];
            }
        }
        if (best_length == 0) {
            insert(pos);
            ++pos;
            continue;
        }
        flush_literals(pos);
        put_match(out, best_length, best_offset, 0);
        // The literal count rides in the first offset byte of the two-byte forms and in the
        // opcode of the short form: both two bytes from the end.
        last_match_bits = out.size() - 2;
        for (std::size_t k = 0; k < best_length; ++k) insert(pos + k);
        pos += best_length;
        literal_start = pos;
    }
    flush_literals(n);
    out.push_back(0x11);
    out.push_back(0);
    out.push_back(0);
    chains.finish(n);
}

std::vector<std::uint8_t> lz77_compress(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    lz77_compress_append(data, out);
    return out;
}

std::size_t lz77_decompress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    std::size_t i = 0, o = 0;
    auto next = [&]() -> std::uint8_t {
        if (i >= in.size()) read_failure("a compressed page ends without its end code");
        return in[i++];
    };
    auto long_count = [&](std::size_t base) {
        std::size_t n = base;
        for (std::uint8_t b = next(); ; b = next()) {
            if (b != 0) return n + b;
            n += 0xFF;
            if (n > out.size() + 0x1000) read_failure("a compressed page's run is longer than the page");
        }
    };
    auto literals = [&](std::size_t n) {
        if (n > out.size() - o) read_failure("a compressed page holds more than its size");
        if (n > in.size() - i) read_failure("a compressed page ends inside its literal bytes");
        std::memcpy(out.data() + o, in.data() + i, n);
        o += n;
        i += n;
    };
    auto literal_run = [&](std::uint8_t op) { return op == 0 ? long_count(0x0F) + 3 : std::size_t{op} + 3; };

    std::uint8_t op = next();
    if (op < 0x10) {
        literals(literal_run(op));
        op = next();
    }
    for (;;) {
        if (op == 0x11) return o;
        std::size_t length = 0, distance = 0;
        unsigned tail = 0;
        if (op >= 0x40) {
            const std::uint8_t b = next();
            length = (op >> 4) - 1u;
            distance = ((std::size_t{b} << 2) | ((op >> 2) & 3u)) + 1;
            tail = op & 3u;
        } else if (op >= 0x20) {
            length = (op & 0x1F) != 0 ? (op & 0x1Fu) + 2 : long_count(0x21);
            const std::uint8_t b1 = next(), b2 = next();
            distance = ((b1 >> 2) | (std::size_t{b2} << 6)) + 1;
            tail = b1 & 3u;
        } else if (op >= 0x10) {
            length = (op & 7) != 0 ? (op & 7u) + 2 : long_count(9);
            const std::uint8_t b1 = next(), b2 = next();
            distance = ((b1 >> 2) | (std::size_t{b2} << 6)) + ((op & 8u) << 11) + 0x4000;
            tail = b1 & 3u;
        } else {
            read_failure("a compressed page has a literal run where a match was due");
        }
        if (distance > o) read_failure("a compressed page refers to data before its start");
        if (length > out.size() - o) read_failure("a compressed page holds more than its size");
        // Byte by byte: a match may overlap what it writes.
        for (std::size_t k = 0; k < length; ++k, ++o) out[o] = out[o - distance];
        if (tail != 0) {
            literals(tail);
            op = next();
        } else {
            op = next();
            if (op < 0x10) {
                literals(literal_run(op));
                op = next();
            }
        }
    }
}

}  // namespace kit::dwg

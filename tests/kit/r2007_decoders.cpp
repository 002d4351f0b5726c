#include "kit/r2007_decoders.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace r2007_test {

namespace {

// GF(256) arithmetic by shift-and-add multiplication and exponent tables built from it.
struct Gf {
    unsigned poly;
    std::array<std::uint8_t, 256> pow{};  // alpha^i for i in 0..254 (and pow[255] = 1)
    std::array<int, 256> log{};

    explicit Gf(unsigned polynomial) : poly(polynomial) {
        std::uint8_t v = 1;
        for (int i = 0; i < 256; ++i) {
            pow[i] = v;
            if (i < 255) log[v] = i;
            v = slow_mul(v, 2);
        }
    }
    std::uint8_t slow_mul(std::uint8_t a, std::uint8_t b) const {
        unsigned r = 0, x = a;
        for (; b; b >>= 1) {
            if (b & 1) r ^= x;
            x <<= 1;
            if (x & 0x100) x ^= poly;
        }
        return static_cast<std::uint8_t>(r);
    }
    std::uint8_t mul(std::uint8_t a, std::uint8_t b) const {
        return (a && b) ? pow[(log[a] + log[b]) % 255] : 0;
    }
    std::uint8_t inv(std::uint8_t a) const { return pow[(255 - log[a]) % 255]; }
    std::uint8_t alpha(int e) const { return pow[((e % 255) + 255) % 255]; }
};

// p(x) at x, coefficients lowest degree first.
std::uint8_t eval(const Gf& f, const std::vector<std::uint8_t>& p, std::uint8_t x) {
    std::uint8_t r = 0;
    for (std::size_t i = p.size(); i-- > 0;) r = static_cast<std::uint8_t>(f.mul(r, x) ^ p[i]);
    return r;
}

std::vector<std::uint8_t> syndromes(const Gf& f, std::span<const std::uint8_t> cw, unsigned count) {
    std::vector<std::uint8_t> c(cw.begin(), cw.end());
    std::vector<std::uint8_t> s(count);
    for (unsigned i = 0; i < count; ++i) s[i] = eval(f, c, f.alpha(static_cast<int>(i) + 1));
    return s;
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}
std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + i];
    return v;
}

// The order in which the decompressor takes the bytes of a literal piece of n bytes (1..32).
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

struct Reader {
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

std::optional<std::vector<std::uint8_t>> system_page(std::span<const std::uint8_t> file, std::uint64_t at,
                                                     std::uint64_t comp, std::uint64_t uncomp, std::uint64_t repeats,
                                                     int& corrected, std::string& error) {
    if (repeats == 0 || repeats > 1000 || comp == 0 || comp > file.size() || uncomp > 64 * file.size() + 4096) {
        error = "bad system page sizes";
        return std::nullopt;
    }
    const std::uint64_t blocks = (((comp + 7) & ~7ull) * repeats + 238) / 239;
    if (at > file.size() || blocks * 255 > file.size() - at) {
        error = "system page past the end";
        return std::nullopt;
    }
    int c = 0;
    auto plain = rs_decode_interleaved(0x169, 239, file.subspan(at, blocks * 255), blocks, &c);
    if (c < 0) {
        error = "system page beyond correction";
        return std::nullopt;
    }
    corrected += c;
    auto data = decompress(std::span(plain).first(comp), uncomp);
    if (!data) error = "system page does not decompress";
    return data;
}

}  // namespace

int rs_correct(unsigned field_polynomial, unsigned data_bytes, std::span<std::uint8_t> cw) {
    const Gf f(field_polynomial);
    const unsigned two_t = 255 - data_bytes;
    const auto s = syndromes(f, cw, two_t);
    if (std::all_of(s.begin(), s.end(), [](std::uint8_t v) { return v == 0; })) return 0;

    // Berlekamp-Massey: the shortest LFSR (error locator) that generates the syndromes.
    std::vector<std::uint8_t> lambda{1}, prev{1};
    unsigned length = 0;
    int shift = 1;
    std::uint8_t prev_discrepancy = 1;
    for (unsigned n = 0; n < two_t; ++n) {
        std::uint8_t d = s[n];
        for (unsigned i = 1; i <= length && i < lambda.size(); ++i) d ^= f.mul(lambda[i], s[n - i]);
        if (d == 0) {
            ++shift;
            continue;
        }
        const std::uint8_t scale = f.mul(d, f.inv(prev_discrepancy));
        std::vector<std::uint8_t> next = lambda;
        if (next.size() < prev.size() + static_cast<std::size_t>(shift)) next.resize(prev.size() + static_cast<std::size_t>(shift), 0);
        for (std::size_t i = 0; i < prev.size(); ++i) next[i + static_cast<std::size_t>(shift)] ^= f.mul(scale, prev[i]);
        if (2 * length <= n) {
            prev = lambda;
            length = n + 1 - length;
            prev_discrepancy = d;
            shift = 1;
        } else {
            ++shift;
        }
        lambda = std::move(next);
    }
    while (lambda.size() > 1 && lambda.back() == 0) lambda.pop_back();
    if (lambda.size() - 1 != length || length > two_t / 2) return -1;

    // Chien search: position j is in error when lambda(alpha^-j) = 0.
    std::vector<int> positions;
    for (int j = 0; j < 255; ++j)
        if (eval(f, lambda, f.alpha(-j)) == 0) positions.push_back(j);
    if (positions.size() != length) return -1;

    // Forney: omega = S(x) lambda(x) mod x^2t; the value at X = alpha^j is omega(X^-1) / lambda'(X^-1).
    std::vector<std::uint8_t> omega(two_t, 0);
    for (unsigned i = 0; i < two_t; ++i)
        for (std::size_t k = 0; k < lambda.size() && k <= i; ++k) omega[i] ^= f.mul(s[i - k], lambda[k]);
    std::vector<std::uint8_t> derivative(lambda.size() > 1 ? lambda.size() - 1 : 1, 0);
    for (std::size_t i = 1; i < lambda.size(); i += 2) derivative[i - 1] = lambda[i];
    std::vector<std::uint8_t> fixed(cw.begin(), cw.end());
    for (int j : positions) {
        const std::uint8_t x_inv = f.alpha(-j);
        const std::uint8_t denominator = eval(f, derivative, x_inv);
        if (denominator == 0) return -1;
        fixed[static_cast<std::size_t>(j)] ^= f.mul(eval(f, omega, x_inv), f.inv(denominator));
    }
    const auto check = syndromes(f, fixed, two_t);
    if (!std::all_of(check.begin(), check.end(), [](std::uint8_t v) { return v == 0; })) return -1;
    std::copy(fixed.begin(), fixed.end(), cw.begin());
    return static_cast<int>(positions.size());
}

std::vector<std::uint8_t> rs_decode_interleaved(unsigned field_polynomial, unsigned data_bytes,
                                                std::span<const std::uint8_t> stored, std::size_t blocks,
                                                int* corrected) {
    std::vector<std::uint8_t> out;
    out.reserve(blocks * data_bytes);
    int total = 0;
    bool failed = false;
    std::array<std::uint8_t, 255> cw{};
    for (std::size_t i = 0; i < blocks; ++i) {
        for (std::size_t j = 0; j < 255; ++j) cw[j] = i + j * blocks < stored.size() ? stored[i + j * blocks] : 0;
        const int c = rs_correct(field_polynomial, data_bytes, cw);
        if (c < 0) failed = true;
        else total += c;
        out.insert(out.end(), cw.begin(), cw.begin() + data_bytes);
    }
    if (corrected) *corrected = failed ? -1 : total;
    return out;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed, std::size_t size) {
    std::vector<std::uint8_t> out;
    out.reserve(size);
    Reader r{packed};
    auto literal = [&](std::size_t n) {
        while (n > 0 && r.ok) {
            const std::size_t piece = std::min<std::size_t>(32, n);
            if (r.at + piece > packed.size() || out.size() + piece > size) return false;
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
    // A back-reference from its opcode; returns the opcode byte whose low bits count the literal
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
        if (!r.ok || distance == 0 || distance > out.size() || out.size() + length > size) return std::nullopt;
        for (std::size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
        return last;
    };

    if (packed.empty()) return std::nullopt;
    std::uint8_t op = r.byte();
    std::size_t pending = 0;
    if ((op & 0xF0) == 0x20) {
        r.at += 2;
        pending = r.byte() & 7u;
        if (pending == 0) return std::nullopt;
    }
    for (;;) {
        if (pending == 0) pending = literal_length(op);
        if (!r.ok || !literal(pending)) return std::nullopt;
        pending = 0;
        if (r.at >= packed.size()) break;
        op = r.byte();
        for (;;) {
            auto last = match(op);
            if (!last) return std::nullopt;
            pending = *last & 7u;
            if (pending != 0 || r.at >= packed.size()) break;
            op = r.byte();
            if ((op >> 4) == 0) break;  // a literal run of 8 bytes or more
            if ((op >> 4) == 0x0F) op &= 0x0F;
        }
        if (pending == 0 && r.at >= packed.size()) break;
    }
    if (out.size() != size) return std::nullopt;
    return out;
}

File read_file(std::span<const std::uint8_t> bytes) {
    File file;
    if (bytes.size() < 0x480 || std::memcmp(bytes.data(), "AC1021", 6) != 0) {
        file.error = "not an AC1021 file";
        return file;
    }
    int c = 0;
    const auto pre = rs_decode_interleaved(0x169, 239, bytes.subspan(0x80, 765), 3, &c);
    if (c < 0) {
        file.error = "file header beyond correction";
        return file;
    }
    file.corrected += c;
    for (int i = 0; i < 3; ++i) file.preamble[i] = u64(pre, 8 * static_cast<std::size_t>(i));
    file.header_body_length = static_cast<std::int32_t>(u32(pre, 24));
    std::vector<std::uint8_t> fields;
    if (file.header_body_length > 0) {
        if (file.header_body_length > 717 - 32) {
            file.error = "file header body too long";
            return file;
        }
        auto d = decompress(std::span(pre).subspan(32, static_cast<std::size_t>(file.header_body_length)), 0x110);
        if (!d) {
            file.error = "file header does not decompress";
            return file;
        }
        fields = *d;
    } else {
        fields.assign(pre.begin() + 32, pre.begin() + 32 + 0x110);
    }
    for (int i = 0; i < 34; ++i) file.header.push_back(u64(fields, 8 * static_cast<std::size_t>(i)));
    const auto& h = file.header;

    auto pm = system_page(bytes, 0x480 + h[7], h[10], h[11], h[3], file.corrected, file.error);
    if (!pm) return file;
    std::uint64_t addr = 0x480;
    for (std::size_t i = 0; i + 16 <= pm->size(); i += 16) {
        PageInfo p;
        p.size = u64(*pm, i);
        p.id = static_cast<std::int64_t>(u64(*pm, i + 8));
        p.offset = addr;
        addr += p.size;
        file.pages.push_back(p);
    }
    auto page_of = [&](std::int64_t id) -> const PageInfo* {
        for (const auto& p : file.pages)
            if (p.id == id) return &p;
        return nullptr;
    };
    const PageInfo* smp = page_of(static_cast<std::int64_t>(h[24]));
    if (!smp) {
        file.error = "section map page not in the page map";
        return file;
    }
    auto sm = system_page(bytes, smp->offset, h[22], h[25], h[27], file.corrected, file.error);
    if (!sm) return file;
    std::size_t at = 0;
    while (at + 64 <= sm->size()) {
        SectionInfo s;
        s.data_size = u64(*sm, at);
        s.max_size = u64(*sm, at + 8);
        const std::uint64_t name_length = u64(*sm, at + 32);
        s.encoding = u64(*sm, at + 48);
        const std::uint64_t count = u64(*sm, at + 56);
        at += 64;
        if (name_length > sm->size() - at || count > 100000 || s.data_size > 64 * bytes.size() + 4096) {
            file.error = "bad section record";
            return file;
        }
        for (std::uint64_t i = 0; i + 1 < name_length; i += 2) {
            const auto ch = static_cast<char>((*sm)[at + i] | ((*sm)[at + i + 1] << 8));
            if (ch == 0) break;
            s.name.push_back(ch);
        }
        at += name_length;
        s.data.assign(s.data_size, 0);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (at + 56 > sm->size()) {
                file.error = "section map ends inside a page record";
                return file;
            }
            SectionInfo::Page pg;
            pg.offset = u64(*sm, at);
            pg.size = u64(*sm, at + 8);
            pg.id = static_cast<std::int64_t>(u64(*sm, at + 16));
            pg.uncompressed = u64(*sm, at + 24);
            pg.compressed = u64(*sm, at + 32);
            pg.checksum = u64(*sm, at + 40);
            pg.crc = u64(*sm, at + 48);
            at += 56;
            const PageInfo* p = page_of(pg.id);
            if (!p || p->offset > bytes.size() || p->size > bytes.size() - p->offset || pg.offset > s.data_size ||
                pg.uncompressed > s.data_size - pg.offset) {
                file.error = "section page out of bounds";
                return file;
            }
            std::vector<std::uint8_t> piece;
            if (s.encoding == 4) {
                const std::uint64_t blocks = (((pg.compressed + 7) & ~7ull) + 250) / 251;
                if (blocks * 255 > p->size) {
                    file.error = "data page smaller than its coded data";
                    return file;
                }
                int cc = 0;
                auto plain = rs_decode_interleaved(0x11D, 251, bytes.subspan(p->offset, blocks * 255), blocks, &cc);
                if (cc < 0) {
                    file.error = "data page beyond correction";
                    return file;
                }
                file.corrected += cc;
                // Equal sizes mark a page coded but not compressed.
                if (pg.compressed == pg.uncompressed) {
                    piece.assign(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(pg.uncompressed));
                    std::copy(piece.begin(), piece.end(), s.data.begin() + static_cast<std::ptrdiff_t>(pg.offset));
                    s.pages.push_back(pg);
                    continue;
                }
                auto d = decompress(std::span(plain).first(pg.compressed), pg.uncompressed);
                if (!d) {
                    file.error = "data page of " + s.name + " does not decompress";
                    return file;
                }
                piece = std::move(*d);
            } else {
                if (pg.uncompressed > p->size) {
                    file.error = "stored page smaller than its data";
                    return file;
                }
                piece.assign(bytes.begin() + static_cast<std::ptrdiff_t>(p->offset),
                             bytes.begin() + static_cast<std::ptrdiff_t>(p->offset + pg.uncompressed));
            }
            std::copy(piece.begin(), piece.end(), s.data.begin() + static_cast<std::ptrdiff_t>(pg.offset));
            s.pages.push_back(pg);
        }
        file.sections.push_back(std::move(s));
    }
    return file;
}

}  // namespace r2007_test

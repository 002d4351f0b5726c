#include "kit/dwg/read/read_r2007.h"

#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/format/r2007_structure.h"
#include "kit/dwg/read/read_dwg.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kit::dwg::r2007 {

namespace {

// GF(256) of a field polynomial: exponent and logarithm tables of alpha = x.
struct Field {
    std::array<std::uint8_t, 256> pow{};  // alpha^i for i in 0..254
    std::array<int, 256> log{};

    explicit Field(unsigned polynomial) {
        unsigned v = 1;
        for (int i = 0; i < 255; ++i) {
            pow[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
            log[v] = i;
            v <<= 1;
            if (v & 0x100) v ^= polynomial;
        }
        pow[255] = 1;
    }
    std::uint8_t mul(std::uint8_t a, std::uint8_t b) const {
        return (a && b) ? pow[static_cast<std::size_t>((log[a] + log[b]) % 255)] : 0;
    }
    std::uint8_t inv(std::uint8_t a) const { return pow[static_cast<std::size_t>((255 - log[a]) % 255)]; }
    std::uint8_t alpha(int e) const { return pow[static_cast<std::size_t>(((e % 255) + 255) % 255)]; }
};

const Field& field_of(unsigned polynomial) {
    static const Field system(kRsSystem.field_polynomial), data(kRsData.field_polynomial);
    if (polynomial == kRsSystem.field_polynomial) return system;
    if (polynomial == kRsData.field_polynomial) return data;
    // Other fields are made once for the process and never dropped, so a reference stays good.
    // Not thread_local: a thread's first use of such an object needs memory for its destructor's
    // record, and glibc aborts the process when that fails.
    static std::mutex others_mutex;
    static std::map<unsigned, Field> others;
    const std::lock_guard<std::mutex> lock(others_mutex);
    return others.try_emplace(polynomial, polynomial).first->second;
}

// p(x), coefficients lowest degree first.
std::uint8_t eval(const Field& f, std::span<const std::uint8_t> p, std::uint8_t x) {
    std::uint8_t r = 0;
    for (std::size_t i = p.size(); i-- > 0;) r = static_cast<std::uint8_t>(f.mul(r, x) ^ p[i]);
    return r;
}

// The syndromes S_1 .. S_count; all zero for a codeword without errors.
std::vector<std::uint8_t> syndromes(const Field& f, std::span<const std::uint8_t> cw, unsigned count) {
    std::vector<std::uint8_t> s(count);
    for (unsigned i = 0; i < count; ++i) s[i] = eval(f, cw, f.alpha(static_cast<int>(i) + 1));
    return s;
}

bool all_zero(const std::vector<std::uint8_t>& v) {
    return std::all_of(v.begin(), v.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace

int rs_correct(const RsCode& code, std::span<std::uint8_t> cw) {
    if (cw.size() != 255 || code.data_bytes >= 255) return -1;
    const Field& f = field_of(code.field_polynomial);
    const unsigned two_t = 255 - code.data_bytes;
    const auto s = syndromes(f, cw, two_t);
    if (all_zero(s)) return 0;

    // Berlekamp-Massey: the shortest linear recurrence (the error locator) of the syndromes.
    std::vector<std::uint8_t> lambda{1}, prev{1};
    unsigned length = 0;
    std::size_t shift = 1;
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
        if (next.size() < prev.size() + shift) next.resize(prev.size() + shift, 0);
        for (std::size_t i = 0; i < prev.size(); ++i) next[i + shift] ^= f.mul(scale, prev[i]);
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
    // More errors than the code corrects: refused rather than "corrected" into another codeword.
    if (lambda.size() - 1 != length || length > two_t / 2) return -1;

    // Chien search: byte j is in error where lambda(alpha^-j) is zero.
    std::vector<int> positions;
    for (int j = 0; j < 255; ++j)
        if (eval(f, lambda, f.alpha(-j)) == 0) positions.push_back(j);
    if (positions.size() != length) return -1;

    // Forney: with omega = S(x) lambda(x) mod x^2t, the error at X = alpha^j is
    // omega(X^-1) / lambda'(X^-1).
    std::vector<std::uint8_t> omega(two_t, 0);
    for (unsigned i = 0; i < two_t; ++i)
        for (std::size_t k = 0; k < lambda.size() && k <= i; ++k) omega[i] ^= f.mul(s[i - k], lambda[k]);
    std::vector<std::uint8_t> derivative(lambda.size() > 1 ? lambda.size() - 1 : 1, 0);
    for (std::size_t i = 1; i < lambda.size(); i += 2) derivative[i - 1] = lambda[i];
    std::array<std::uint8_t, 255> fixed{};
    std::copy(cw.begin(), cw.end(), fixed.begin());
    for (int j : positions) {
        const std::uint8_t x_inv = f.alpha(-j);
        const std::uint8_t denominator = eval(f, derivative, x_inv);
        if (denominator == 0) return -1;
        fixed[static_cast<std::size_t>(j)] ^= f.mul(eval(f, omega, x_inv), f.inv(denominator));
    }
    if (!all_zero(syndromes(f, fixed, two_t))) return -1;
    std::copy(fixed.begin(), fixed.end(), cw.begin());
    return static_cast<int>(positions.size());
}

std::vector<std::uint8_t> rs_decode(const RsCode& code, std::span<const std::uint8_t> stored, std::size_t blocks,
                                    int& corrected) {
    std::vector<std::uint8_t> out;
    out.reserve(blocks * code.data_bytes);
    corrected = 0;
    bool failed = false;
    std::array<std::uint8_t, 255> cw{};
    for (std::size_t i = 0; i < blocks; ++i) {
        for (std::size_t j = 0; j < 255; ++j) {
            const std::size_t at = i + j * blocks;
            cw[j] = at < stored.size() ? stored[at] : 0;
        }
        const int c = rs_correct(code, cw);
        if (c < 0)
            failed = true;
        else
            corrected += c;
        out.insert(out.end(), cw.begin(), cw.begin() + code.data_bytes);
    }
    if (failed) corrected = -1;
    return out;
}

}  // namespace kit::dwg::r2007

namespace kit::dwg {

namespace {

using r2007::kRsData;
using r2007::kRsSystem;

using r2007::kPagesBase;
constexpr std::size_t kHeaderAt = r2007::kHeaderBlockAt;
constexpr std::size_t kHeaderCoded = 3 * 255;
constexpr std::size_t kHeaderFields = r2007::kHeaderFieldCount;
// The largest page of a section; files give 0xF800, and write a little more into some pages.
constexpr std::uint64_t kMaxPageSize = 0x100000;

std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t at, const char* where) {
    if (at > b.size() || b.size() - at < 8) read_failure(std::string("the ") + where + " ends inside a value");
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at, const char* where) {
    if (at > b.size() || b.size() - at < 4) read_failure(std::string("the ") + where + " ends inside a value");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::size_t round_up(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }

// Field numbers of the file header.
using r2007::kFileSize, r2007::kPagesMapCorrection, r2007::kPagesMapOffset, r2007::kPagesMapSizeCompressed,
    r2007::kPagesMapSizeUncompressed, r2007::kSectionsMapSizeCompressed, r2007::kSectionsMapId,
    r2007::kSectionsMapSizeUncompressed, r2007::kSectionsMapCorrection;

// The file header's 34 fields, from the Reed-Solomon coded block at 0x80: a preamble of checks
// and the fields' size, then the fields, compressed or as they are.
//
// The 64-bit checks of the file header, the maps and the pages are left unverified: genuine
// files compute them from seeds and keys the public description of the format does not
// define. Damage is found by the Reed-Solomon code instead (and corrected where it can be),
// by the exact sizes decompression must give, and by the sections' and objects' own checks.
std::vector<std::uint64_t> file_header(std::span<const std::uint8_t> file) {
    if (file.size() < kPagesBase) read_failure("the file ends inside its file header");
    int corrected = 0;
    const auto pre = r2007::rs_decode(kRsSystem, file.subspan(kHeaderAt, kHeaderCoded), 3, corrected);
    if (corrected < 0) read_failure("the file header is damaged beyond repair");
    const auto length = static_cast<std::int32_t>(u32(pre, 24, "file header"));
    const std::size_t body_size = length < 0 ? static_cast<std::size_t>(-static_cast<std::int64_t>(length))
                                             : static_cast<std::size_t>(length);
    if (body_size == 0 || body_size > pre.size() - 32) read_failure("the file header gives an impossible size");
    const auto body = std::span(pre).subspan(32, body_size);
    std::vector<std::uint8_t> fields;
    if (length > 0) {
        auto unpacked = r2007::decompress(body, kHeaderFields * 8);
        if (!unpacked) read_failure("the file header does not decompress");
        fields = std::move(*unpacked);
    } else {
        if (body_size != kHeaderFields * 8) read_failure("the file header gives an impossible size");
        fields.assign(body.begin(), body.end());
    }
    std::vector<std::uint64_t> h(kHeaderFields);
    for (std::size_t i = 0; i < kHeaderFields; ++i) h[i] = u64(fields, 8 * i, "file header");
    // The file ends with the last page and a copy of the header: a file cut short is refused.
    if (h[kFileSize] > file.size()) read_failure("the file ends before its last page");
    return h;
}

// A system page (page map, section map) at `at`: the compressed data, repeated `repeats` times
// and Reed-Solomon coded.
std::vector<std::uint8_t> system_page(std::span<const std::uint8_t> file, std::uint64_t at, std::uint64_t packed,
                                      std::uint64_t size, std::uint64_t repeats, const char* what) {
    const std::string name = what;
    if (packed == 0 || packed > file.size() || repeats == 0 || repeats > file.size())
        read_failure("the " + name + " has impossible sizes");
    // A map describes pages of the file: it cannot be much larger than the file.
    if (size == 0 || size > 2 * std::uint64_t{file.size()} + 0x1000) read_failure("the " + name + " claims more data than the file can describe");
    const std::uint64_t coded = round_up(static_cast<std::size_t>(packed), 8) * repeats;
    if (coded > file.size()) read_failure("the " + name + " lies beyond the end of the file");
    const std::size_t blocks = (static_cast<std::size_t>(coded) + kRsSystem.data_bytes - 1) / kRsSystem.data_bytes;
    if (at > file.size() || blocks * 255 > file.size() - at) read_failure("the " + name + " lies beyond the end of the file");
    int corrected = 0;
    const auto plain = r2007::rs_decode(kRsSystem, file.subspan(static_cast<std::size_t>(at), blocks * 255), blocks, corrected);
    if (corrected < 0) read_failure("the " + name + " is damaged beyond repair");
    auto out = r2007::decompress(std::span(plain).first(static_cast<std::size_t>(packed)), static_cast<std::size_t>(size));
    if (!out) read_failure("the " + name + " does not decompress");
    return std::move(*out);
}

struct PagePlace {
    std::uint64_t address = 0, size = 0;
};

}  // namespace

PagedSections read_r2007_sections(std::span<const std::uint8_t> file) {
    const auto h = file_header(file);

    // The page map: size and number of every page, which follow one another from 0x480.
    std::map<std::int64_t, PagePlace> pages;
    {
        if (h[kPagesMapOffset] > file.size()) read_failure("the page map lies beyond the end of the file");
        const auto map = system_page(file, kPagesBase + h[kPagesMapOffset], h[kPagesMapSizeCompressed],
                                     h[kPagesMapSizeUncompressed], h[kPagesMapCorrection], "page map");
        std::uint64_t address = kPagesBase;
        for (std::size_t at = 0; at + 16 <= map.size(); at += 16) {
            const std::uint64_t size = u64(map, at, "page map");
            const auto id = static_cast<std::int64_t>(u64(map, at + 8, "page map"));
            if (size > file.size()) read_failure("a page of an impossible size");
            if (id > 0 && !pages.emplace(id, PagePlace{address, size}).second) read_failure("a page number is used twice");
            address += size;
        }
    }
    const auto smap_page = pages.find(static_cast<std::int64_t>(h[kSectionsMapId]));
    if (smap_page == pages.end()) read_failure("the section map's page is not in the page map");
    const auto smap = system_page(file, smap_page->second.address, h[kSectionsMapSizeCompressed],
                                  h[kSectionsMapSizeUncompressed], h[kSectionsMapCorrection], "section map");

    PagedSections out;
    std::set<std::int64_t> used;  // a page belongs to one section, once
    std::size_t at = 0;
    while (at < smap.size()) {
        if (smap.size() - at < 64) read_failure("the section map ends inside a section's description");
        const std::uint64_t data_size = u64(smap, at, "section map");
        const std::uint64_t max_size = u64(smap, at + 8, "section map");
        const std::uint64_t encrypted = u64(smap, at + 16, "section map");
        const std::uint64_t name_length = u64(smap, at + 32, "section map");
        const std::uint64_t encoding = u64(smap, at + 48, "section map");
        const std::uint64_t page_count = u64(smap, at + 56, "section map");
        at += 64;
        if (name_length > smap.size() - at) read_failure("the section map ends inside a section's name");
        std::string name;
        for (std::size_t i = 0; i + 1 < name_length; i += 2) {
            const unsigned unit = smap[at + i] | smap[at + i + 1] << 8;
            if (unit == 0) break;
            name.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
        }
        at += static_cast<std::size_t>(name_length);
        if (page_count > (smap.size() - at) / 56) read_failure("the section map lists more pages than it holds");
        const std::size_t records = at;
        at += static_cast<std::size_t>(page_count) * 56;

        std::vector<std::uint8_t>* target = section_target(out, name);
        if (target == nullptr) continue;
        if (!target->empty()) read_failure("the section " + name + " is listed twice");
        if (encrypted != 0) read_failure("the section " + name + " is encrypted");
        if (encoding != 1 && encoding != 4) read_failure("the section " + name + " has an unknown encoding");
        if (max_size == 0 || max_size > kMaxPageSize) read_failure("the section " + name + " has pages of an impossible size");
        // Genuine files fill pages beyond the size the section gives them; only the format's limit holds.
        if (data_size == 0 || data_size > page_count * kMaxPageSize) read_failure("the section " + name + " is larger than its pages");

        // The pages follow one another through the section; each is checked against its place in
        // the file before it is decoded, and the section grows by what its pages give.
        std::vector<std::uint8_t> data;
        for (std::uint64_t p = 0; p < page_count; ++p) {
            const std::size_t r = records + static_cast<std::size_t>(p) * 56;
            const std::uint64_t offset = u64(smap, r, "section map");
            const auto id = static_cast<std::int64_t>(u64(smap, r + 16, "section map"));
            const std::uint64_t size = u64(smap, r + 24, "section map");
            const std::uint64_t packed = u64(smap, r + 32, "section map");
            if (offset != data.size()) read_failure("the pages of the section " + name + " leave a gap or overlap");
            const auto page = pages.find(id);
            if (page == pages.end()) read_failure("a page of the section " + name + " is not in the page map");
            if (!used.insert(id).second) read_failure("a page of the section " + name + " is used twice");
            const PagePlace place = page->second;
            if (place.address > file.size() || place.size > file.size() - place.address)
                read_failure("a page of the section " + name + " lies beyond the end of the file");
            // The last page may run past the section's end: what it holds beyond is dropped.
            if (size > kMaxPageSize || offset >= data_size) read_failure("a page of the section " + name + " lies outside the section");
            // A coded page's compressed data may come out longer than the page it gives.
            if (packed == 0 || (encoding != 4 && packed > size)) read_failure("a page of the section " + name + " has impossible sizes");
            const auto stored = file.subspan(static_cast<std::size_t>(place.address), static_cast<std::size_t>(place.size));
            std::vector<std::uint8_t> plain;
            std::span<const std::uint8_t> bytes;
            if (encoding == 4) {
                const std::size_t blocks = round_up(round_up(static_cast<std::size_t>(packed), 8), kRsData.data_bytes) / kRsData.data_bytes;
                if (blocks * 255 > stored.size()) read_failure("a page of the section " + name + " is larger than its place in the file");
                int corrected = 0;
                plain = r2007::rs_decode(kRsData, stored.first(blocks * 255), blocks, corrected);
                if (corrected < 0) read_failure("a page of the section " + name + " is damaged beyond repair");
                bytes = std::span(plain).first(static_cast<std::size_t>(packed));
            } else {
                if (packed > stored.size()) read_failure("a page of the section " + name + " is larger than its place in the file");
                bytes = stored.first(static_cast<std::size_t>(packed));
            }
            if (packed == size) {
                data.insert(data.end(), bytes.begin(), bytes.end());
            } else {
                const auto unpacked = r2007::decompress(bytes, static_cast<std::size_t>(size));
                if (!unpacked) read_failure("a page of the section " + name + " does not decompress");
                data.insert(data.end(), unpacked->begin(), unpacked->end());
            }
        }
        if (data.size() < data_size) read_failure("the pages of the section " + name + " do not fill it");
        data.resize(static_cast<std::size_t>(data_size));
        *target = std::move(data);
    }
    if (out.header.empty() || out.classes.empty() || out.handles.empty() || out.objects.empty())
        read_failure("the file lacks one of the header, classes, object map and objects sections");
    return out;
}

}  // namespace kit::dwg

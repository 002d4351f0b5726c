#include "kit/r2007_decoders.h"

#include "kit/dwg/read/read_r2007.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace r2007_test {

namespace {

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

// The Reed-Solomon decoder (kit/dwg/read/read_r2007.*) and the decompressor (kit/dwg/codec/) are the
// reader's, written apart from the writer's encoder and compressor; the walk of the file structure below is the
// tests' own.
int rs_correct(unsigned field_polynomial, unsigned data_bytes, std::span<std::uint8_t> cw) {
    return kit::dwg::r2007::rs_correct({field_polynomial, data_bytes}, cw);
}

std::vector<std::uint8_t> rs_decode_interleaved(unsigned field_polynomial, unsigned data_bytes,
                                                std::span<const std::uint8_t> stored, std::size_t blocks,
                                                int* corrected) {
    int c = 0;
    auto out = kit::dwg::r2007::rs_decode({field_polynomial, data_bytes}, stored, blocks, c);
    if (corrected) *corrected = c;
    return out;
}

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> packed, std::size_t size) {
    return kit::dwg::r2007::decompress(packed, size);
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

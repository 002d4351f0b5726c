// The paged file structure of R2004 (AC1018, and AC1024 and AC1027 likewise): the encrypted block of the file header, the page
// map and the section map (system pages), and the data pages of the named sections, each
// decompressed with the format's LZ77 and checked against its checksums.
#include "kit/dwg/codec/lz77_2004.h"
#include "kit/dwg/codec/page_checksum.h"
#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/format/r2004_pages.h"
#include "kit/dwg/read/read_dwg.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace kit::dwg {

namespace {


std::uint32_t get32(std::span<const std::uint8_t> b, std::size_t at, const char* where) {
    if (at > b.size() || b.size() - at < 4) read_failure(std::string("the ") + where + " ends inside a value");
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

std::uint64_t get64(std::span<const std::uint8_t> b, std::size_t at, const char* where) {
    return get32(b, at, where) | std::uint64_t{get32(b, at + 4, where)} << 32;
}

struct PageAddress {
    std::size_t address = 0, size = 0;
};

// A system page (page map, section map): its header, and its data decompressed.
std::vector<std::uint8_t> system_page(std::span<const std::uint8_t> file, std::size_t at, std::uint32_t type,
                                      const char* what, bool verify) {
    if (at > file.size() || file.size() - at < 20) read_failure(std::string("the ") + what + " lies beyond the end of the file");
    if (get32(file, at, what) != type) read_failure(std::string("the ") + what + " is not where the file header puts it");
    const std::uint32_t size = get32(file, at + 4, what), packed = get32(file, at + 8, what);
    const std::uint32_t compression = get32(file, at + 12, what), stored = get32(file, at + 16, what);
    if (packed > file.size() - at - 20) read_failure(std::string("the ") + what + " is larger than the file");
    const auto data = file.subspan(at + 20, packed);
    // The checksum covers the header (its checksum field zero), then the data.
    std::uint8_t header[20];
    std::memcpy(header, file.data() + at, 20);
    std::memset(header + 16, 0, 4);
    if (verify && page_checksum(page_checksum(0, header), data) != stored)
        read_failure(std::string("the ") + what + "'s checksum does not match its data");
    if (compression != 2) {
        if (packed != size) read_failure(std::string("the ") + what + "'s sizes disagree");
        return {data.begin(), data.end()};
    }
    // A compressed byte stands for at most a few hundred bytes of output.
    if (size > std::size_t{packed} * 256 + 64) read_failure(std::string("the ") + what + " claims more data than it can hold");
    std::vector<std::uint8_t> out(size);
    if (lz77_decompress(data, out) != size) read_failure(std::string("the ") + what + " is shorter than its size");
    return out;
}

}  // namespace

PagedSections read_paged_sections(std::span<const std::uint8_t> file, kit::Version version, bool verify) {
    if (version < kit::Version::AC1018 || version == kit::Version::AC1021)
        read_failure("the file's version does not use the paged structure");
    if (file.size() < kFirstPage) read_failure("the file ends inside its file header");
    // The encrypted block of the file header.
    std::uint8_t block[kFileHeaderBlockSize];
    const auto block_mask = header_block_mask();
    for (std::size_t k = 0; k < sizeof block; ++k) block[k] = static_cast<std::uint8_t>(file[kFileHeaderBlockAt + k] ^ block_mask[k]);
    const std::span<const std::uint8_t> b(block, sizeof block);
    if (std::memcmp(block, "AcFssFcAJMB", 12) != 0) read_failure("the file header's block is damaged");
    {
        std::uint8_t zeroed[kFileHeaderBlockSize];
        std::memcpy(zeroed, block, sizeof zeroed);
        std::memset(zeroed + kBlockChecksum, 0, 4);
        if (verify && crc32(zeroed, 0) != get32(b, kBlockChecksum, "file header")) read_failure("the file header's checksum does not match");
    }
    // The file ends with a copy of the block: a file cut short is refused.
    const std::uint64_t copy_at = get64(b, kBlockCopyAt, "file header");
    if (copy_at > file.size() || file.size() - copy_at < sizeof block) read_failure("the file ends before its last page");
    const std::uint64_t page_map_at = get64(b, kBlockPageMapAt, "file header") + kFirstPage;
    const std::uint32_t section_map_page = get32(b, kBlockSectionMapPage, "file header");
    if (page_map_at > file.size()) read_failure("the page map lies beyond the end of the file");

    // Pages by number: they follow one another from 0x100; negative numbers are gaps.
    std::map<std::uint32_t, PageAddress> pages;
    {
        const auto map = system_page(file, static_cast<std::size_t>(page_map_at), kPageMapType, "page map", verify);
        std::size_t address = kFirstPage;
        for (std::size_t at = 0; at + 8 <= map.size();) {
            const auto number = static_cast<std::int32_t>(get32(map, at, "page map"));
            const std::uint32_t size = get32(map, at + 4, "page map");
            at += 8;
            // Pages have no size limit of their own (a preview page may be larger than a
            // megabyte), and files list the page of the page map itself with a size that may run
            // past their end: a page is checked against the file where it is used. Past the end
            // of the file every later page lies beyond it too; the address stops there.
            if (number < 0) {
                at += 16;  // parent, left, right, zero
            } else if (!pages.emplace(static_cast<std::uint32_t>(number), PageAddress{address, size}).second) {
                read_failure("a page number is used twice");
            }
            address = std::min<std::size_t>(address + size, file.size() + 1);
        }
    }
    const auto map_page = pages.find(section_map_page);
    if (map_page == pages.end()) read_failure("the section map's page is not in the page map");
    const auto smap = system_page(file, map_page->second.address, kSectionMapType, "section map", verify);

    PagedSections out;
    std::set<std::uint32_t> used;  // the pages of the sections read
    std::vector<std::uint8_t> scratch;
    std::size_t at = 0;
    const std::uint32_t descriptions = get32(smap, at, "section map");
    at += 20;
    for (std::uint32_t n = 0; n < descriptions; ++n) {
        const std::uint64_t size = get64(smap, at, "section map");
        const std::uint32_t page_count = get32(smap, at + 8, "section map");
        const std::uint32_t max_size = get32(smap, at + 12, "section map");
        const std::uint32_t compressed = get32(smap, at + 20, "section map");
        const std::uint32_t encrypted = get32(smap, at + 28, "section map");
        if (smap.size() - std::min(smap.size(), at + 32) < 64) read_failure("the section map ends inside a section's name");
        const char* raw_name = reinterpret_cast<const char*>(smap.data() + at + 32);
        const std::string name(raw_name, strnlen(raw_name, 64));
        at += 96;
        if (page_count > (smap.size() - std::min(smap.size(), at)) / 16) read_failure("the section map lists more pages than it holds");
        std::vector<std::uint8_t>* target = section_target(out, name);
        if (target == nullptr) {
            at += 16 * std::size_t{page_count};
            continue;
        }
        // Genuine files list a template section of no pages at all: there is none to read then.
        if (target == &out.templ && page_count == 0) continue;
        if (encrypted == 1) read_failure("the section " + name + " is encrypted");
        // A page's size is bounded by what its compressed data can give, below.
        if (max_size == 0) read_failure("the section " + name + " has pages of an impossible size");
        // The section can hold no more than its pages can give.
        if (size > std::uint64_t{page_count} * max_size) read_failure("the section " + name + " is larger than its pages");
        std::uint64_t reachable = 0;
        for (std::uint32_t p = 0; p < page_count; ++p) {
            const std::uint32_t packed = get32(smap, at + 16 * std::size_t{p} + 4, "section map");
            reachable += compressed == 2 ? std::min<std::uint64_t>(max_size, std::uint64_t{packed} * 256 + 64) : packed;
        }
        if (size > reachable) read_failure("the section " + name + " is larger than its pages can hold");
        // Each page holds bytes of the file that no other page holds: a page listed again, in
        // this section or another one read, would let a small file claim sections of any size.
        // So the sections together stand for at most what the file's bytes can decompress to.
        for (std::uint32_t p = 0; p < page_count; ++p)
            if (!used.insert(get32(smap, at + 16 * std::size_t{p}, "section map")).second)
                read_failure("a page of the section " + name + " is used twice");
        target->assign(static_cast<std::size_t>(size), 0);
        for (std::uint32_t p = 0; p < page_count; ++p, at += 16) {
            const std::uint32_t number = get32(smap, at, "section map");
            const std::uint32_t packed = get32(smap, at + 4, "section map");
            const std::uint64_t start = get64(smap, at + 8, "section map");
            const auto page = pages.find(number);
            if (page == pages.end()) read_failure("a page of the section " + name + " is not in the page map");
            const std::size_t address = page->second.address;
            if (page->second.size < 32 || packed > page->second.size - 32 || address > file.size() ||
                file.size() - address < 32 || packed > file.size() - address - 32)
                read_failure("a page of the section " + name + " is larger than its place in the file");
            std::uint8_t header[32];
            const std::uint32_t mask = kPageHeaderMask ^ static_cast<std::uint32_t>(address);
            for (int k = 0; k < 8; ++k) {
                const std::uint32_t word = get32(file, address + 4 * k, "data page") ^ mask;
                for (int i = 0; i < 4; ++i) header[4 * k + i] = static_cast<std::uint8_t>(word >> (8 * i));
            }
            const std::span<const std::uint8_t> h(header, 32);
            if (get32(h, 0, "data page") != kDataPageType) read_failure("a page of the section " + name + " is damaged");
            if (get32(h, 8, "data page") != packed) read_failure("a page of the section " + name + " disagrees with the section map");
            const auto data = file.subspan(address + 32, packed);
            const std::uint32_t data_checksum = page_checksum(0, data);
            const std::uint32_t stored_header_checksum = get32(h, 0x18, "data page");
            std::memset(header + 0x18, 0, 4);
            if (verify && (get32(h, 0x1C, "data page") != data_checksum ||
                           page_checksum(data_checksum, h) != stored_header_checksum))
                read_failure("a page of the section " + name + " fails its checksum");
            if (start > size) read_failure("a page of the section " + name + " starts beyond the section");
            // A page holds up to the section's page size; the last one's padding past the
            // section's end is dropped.
            std::size_t got = packed;
            std::span<const std::uint8_t> bytes = data;
            if (compressed == 2) {
                // Room for the page size the section gives, or for what the compressed bytes can
                // stand for if that is less.
                scratch.resize(std::min<std::uint64_t>(max_size, std::uint64_t{packed} * 256 + 64));
                got = lz77_decompress(data, scratch);
                bytes = scratch;
            } else if (packed > max_size) {
                read_failure("a page of the section " + name + " is larger than its pages");
            }
            const std::size_t keep = std::min<std::uint64_t>(size - start, got);
            if (keep != 0) std::memcpy(target->data() + start, bytes.data(), keep);
        }
    }
    if (out.header.empty() || out.classes.empty() || out.handles.empty() || out.objects.empty())
        read_failure("the file lacks one of the header, classes, object map and objects sections");
    return out;
}

}  // namespace kit::dwg

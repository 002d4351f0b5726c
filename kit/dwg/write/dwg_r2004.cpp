// The paged file structure of R2004, R2010 and R2013 (R2007 has its own): the file header with
// its encrypted block, data pages of compressed section data with encrypted page headers and
// checksums, the section map and the page map (system pages) and, at the end, the encrypted block
// again.
#include "kit/dwg/write/dwg_r2004.h"

#include "kit/dwg/codec/byte_order.h"
#include "kit/dwg/format/header_fields.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/codec/lz77_2004.h"
#include "kit/parallel.h"
#include "kit/dwg/write/r2007_sections.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace kit::dwg {

namespace {

constexpr std::uint32_t kDataPageType = 0x4163043B;
constexpr std::uint32_t kSectionMapType = 0x4163003B;
constexpr std::uint32_t kPageMapType = 0x41630E3B;
constexpr std::uint32_t kPageHeaderMask = 0x4164536B;
constexpr std::size_t kFirstPage = 0x100;
constexpr std::size_t kPageAlign = 0x20;

std::uint32_t to32(std::size_t v) {
    if (v > 0xFFFFFFFFu) throw DwgWriteError("DWG file larger than 4 GB");
    return static_cast<std::uint32_t>(v);
}

// A section as the section map describes it.
struct SectionDesc {
    SectionDesc(std::string n, std::uint32_t i, std::uint32_t max = kMaxPageData, bool plain = false)
        : name(std::move(n)), id(i), max_size(max), compressed(!plain) {}
    std::string name;
    std::uint32_t id = 0;
    std::uint32_t max_size = kMaxPageData;
    bool compressed = true;
    std::uint64_t size = 0;
    struct Page {
        std::uint32_t number = 0, data_size = 0;
        std::uint64_t start = 0;
    };
    std::vector<Page> pages;
};

// A page's compressed data appended to out. The compressed form cannot hold fewer than four
// bytes (its opening literal run is at least that long), so the one to three bytes a section
// may end with are compressed with zeros after them: the section map's sizes say where the
// section ends.
void compress_page(std::span<const std::uint8_t> piece, std::vector<std::uint8_t>& out) {
    if (piece.size() >= 4) {
        lz77_compress_append(piece, out);
        return;
    }
    std::uint8_t padded[4] = {};
    std::copy(piece.begin(), piece.end(), padded);
    lz77_compress_append(padded, out);
}

class PagedFile {
public:
    PagedFile() : file_(kFirstPage, 0) {}

    // The threads that compress many pages at once, kept from one section's pieces to the next.
    void use(Workers* workers) { workers_ = workers; }

    // Room for this many more bytes of pages without growing.
    void reserve(std::size_t bytes) { file_.reserve(file_.size() + bytes); }

    // Cuts data into pages of the section's maximum size, compresses each (or pads it, for the
    // sections stored plain), and writes them with their encrypted headers. Each page is
    // compressed on its own, so the bytes are the same whatever the number of threads.
    void add_section(SectionDesc& s, std::span<const std::uint8_t> data) {
        s.size = data.size();
        put_pages(s, data, 0);
    }

    // A section whose data comes in pieces: each page goes to the file as soon as its data is
    // complete, the rest of a piece waits for the next one. end_section writes the last page.
    void begin_section(SectionDesc& s) {
        s.size = 0;
        pending_.clear();
    }
    void append(SectionDesc& s, std::span<const std::uint8_t> data) {
        std::size_t used = 0;
        if (!pending_.empty()) {
            // Complete the page begun by the pieces before.
            used = std::min<std::size_t>(data.size(), s.max_size - pending_.size());
            pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used));
            if (pending_.size() < s.max_size) return;
            put_pages(s, pending_, s.size);
            s.size += pending_.size();
            pending_.clear();
        }
        const auto rest = data.subspan(used);
        const std::size_t whole = rest.size() / s.max_size * s.max_size;
        put_pages(s, rest.first(whole), s.size);
        s.size += whole;
        pending_.assign(rest.begin() + static_cast<std::ptrdiff_t>(whole), rest.end());
    }
    void end_section(SectionDesc& s) {
        put_pages(s, pending_, s.size);
        s.size += pending_.size();
        pending_.clear();
        pending_.shrink_to_fit();
    }

    // A system page (section map or page map): a plain 20-byte header and the compressed data.
    std::uint32_t add_system_page(std::uint32_t type, std::span<const std::uint8_t> data, std::size_t* at_out) {
        const auto body = lz77_compress(data);
        const std::uint32_t number = next_page_++;
        const std::size_t at = file_.size();
        std::vector<std::uint8_t> header;
        put_u32(header, type);
        put_u32(header, to32(data.size()));
        put_u32(header, to32(body.size()));
        put_u32(header, 2);  // compressed
        put_u32(header, 0);
        const std::uint32_t checksum = page_checksum(page_checksum(0, header), body);
        set_u32(header, 16, checksum);
        file_.insert(file_.end(), header.begin(), header.end());
        file_.insert(file_.end(), body.begin(), body.end());
        const std::size_t page_size = round_up(file_.size() - at);
        file_.resize(at + page_size, 0);
        pages_.push_back({number, to32(page_size)});
        if (at_out != nullptr) *at_out = at;
        return number;
    }

    std::uint32_t next_page() const { return next_page_; }
    std::size_t size() const { return file_.size(); }
    std::vector<std::uint8_t>& bytes() { return file_; }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages() const { return pages_; }

private:
    // The pages of data, which begins `offset` bytes into the section.
    void put_pages(SectionDesc& s, std::span<const std::uint8_t> data, std::size_t offset) {
        const std::size_t count = (data.size() + s.max_size - 1) / s.max_size;
        auto piece_of = [&](std::size_t i) {
            const std::size_t start = i * s.max_size;
            return data.subspan(start, std::min<std::size_t>(s.max_size, data.size() - start));
        };
        // A page: its header (filled in once the data is there), then the data compressed, or
        // already compressed into `packed`, or stored plain in a page of the section's size.
        auto place = [&](std::size_t i, const std::vector<std::uint8_t>* packed) {
            const auto piece = piece_of(i);
            const std::size_t start = offset + i * s.max_size;
            const std::uint32_t number = next_page_++;
            const std::size_t at = file_.size();
            file_.resize(at + 32);
            if (packed != nullptr) {
                file_.insert(file_.end(), packed->begin(), packed->end());
            } else if (s.compressed) {
                compress_page(piece, file_);
            } else {
                file_.insert(file_.end(), piece.begin(), piece.end());
                file_.resize(at + 32 + s.max_size, 0);
            }
            const std::size_t body_size = file_.size() - at - 32;
            const std::size_t page_size = round_up(32 + body_size);
            const std::uint32_t data_checksum = page_checksum(0, std::span(file_).subspan(at + 32, body_size));
            std::uint32_t header[8] = {kDataPageType, s.id,        to32(body_size), to32(page_size),
                                       to32(start),   0,           0,               data_checksum};
            std::uint8_t* raw = file_.data() + at;
            auto fill = [&]() {
                for (int k = 0; k < 8; ++k)
                    for (int b = 0; b < 4; ++b) raw[4 * k + b] = static_cast<std::uint8_t>(header[k] >> (8 * b));
            };
            fill();
            header[6] = page_checksum(data_checksum, std::span<const std::uint8_t>(raw, 32));
            const std::uint32_t mask = kPageHeaderMask ^ to32(at);
            for (auto& word : header) word ^= mask;
            fill();
            file_.resize(at + page_size, 0);
            pages_.push_back({number, to32(page_size)});
            s.pages.push_back({number, to32(body_size), start});
        };
        // Many pages are compressed on a few threads, each page on its own into a buffer the
        // threads share, and placed in order; a few straight into the file.
        const std::size_t threads = s.compressed ? threads_for(count, 8) : 1;
        if (threads > 1) {
            run_in_order(
                count, threads, [&](std::size_t i, std::vector<std::uint8_t>& buffer) { compress_page(piece_of(i), buffer); },
                [&](std::size_t i, const std::vector<std::uint8_t>& buffer) { place(i, &buffer); }, workers_);
        } else {
            for (std::size_t i = 0; i < count; ++i) place(i, nullptr);
        }
    }

    static std::size_t round_up(std::size_t n) { return (n + kPageAlign - 1) / kPageAlign * kPageAlign; }

    std::vector<std::uint8_t> file_;
    std::uint32_t next_page_ = 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pages_;  // number and size, in file order
    std::vector<std::uint8_t> pending_;  // the begun page of a section that comes in pieces
    Workers* workers_ = nullptr;
};

// The summary information: empty texts (a length counting the terminating zero, then the
// characters: 8-bit bytes until R2004, UTF-16 from R2007), the editing time and the dates, no
// custom properties.
std::vector<std::uint8_t> summary_info(const HeaderVars& hv, kit::Version version) {
    const std::size_t char_size = version >= kit::Version::AC1021 ? 2 : 1;
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 8; ++i) {  // title, subject, author, keywords, comments, saved by, revision, hyperlink base
        out.push_back(1);
        out.push_back(0);
        out.insert(out.end(), char_size, 0);
    }
    for (auto [value, name] : {std::pair{hv.tdindwg, "TDINDWG"}, std::pair{hv.tdcreate, "TDCREATE"},
                               std::pair{hv.tdupdate, "TDUPDATE"}}) {
        const JulianParts p = julian_parts(value, name);
        put_u32(out, p.days);
        put_u32(out, p.milliseconds);
    }
    out.push_back(0);  // no custom properties
    out.push_back(0);
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

// The free-space record of the objects: the object count, the update date, until R2007 the
// objects' section offset, and the four size thresholds (from R2010 the counts are 64-bit and
// each threshold has a second, zero value beside it, as files of these versions hold).
std::vector<std::uint8_t> object_free_space(const HeaderVars& hv, std::size_t objects, kit::Version version) {
    const bool r2010 = version >= kit::Version::AC1024;
    std::vector<std::uint8_t> out;
    if (r2010) {
        put_u64(out, 0);
        put_u64(out, objects);
    } else {
        put_u32(out, 0);
        put_u32(out, to32(objects));
    }
    const JulianParts p = julian_parts(hv.tdupdate, "TDUPDATE");
    put_u32(out, p.days);
    put_u32(out, p.milliseconds);
    if (!r2010) put_u32(out, 0);
    out.push_back(4);
    for (std::uint64_t v : {std::uint64_t{0x32}, std::uint64_t{0x64}, std::uint64_t{0x200}, std::uint64_t{0xFFFFFFFF}}) {
        put_u64(out, v);
        if (r2010) put_u64(out, 0);
    }
    return out;
}

// The file dependencies: no font, image or reference files (R2010 on).
std::vector<std::uint8_t> file_dependencies() {
    std::vector<std::uint8_t> out;
    put_u32(out, 0);  // features
    put_u32(out, 0);  // files
    return out;
}

// The revision history: class version, minor version and no entries.
std::vector<std::uint8_t> rev_history() {
    std::vector<std::uint8_t> out;
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

// The application information of R2004 (from R2010 that of R2007 is written): its name, and the comment, product and version texts,
// each a length counting the terminating zero and the 8-bit bytes.
std::vector<std::uint8_t> app_info() {
    std::vector<std::uint8_t> out;
    auto text = [&](const std::string& t) {
        const auto n = static_cast<std::uint16_t>(t.size() + 1);
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.insert(out.end(), t.begin(), t.end());
        out.push_back(0);
    };
    text("AppInfoDataList");
    put_u32(out, 3);
    text("");
    text("");
    text("Linnet");
    return out;
}

}  // namespace

std::uint32_t page_checksum(std::uint32_t seed, std::span<const std::uint8_t> data) {
    std::uint32_t sum1 = seed & 0xFFFF, sum2 = seed >> 16;
    std::size_t i = 0;
    while (i < data.size()) {
        const std::size_t chunk = std::min<std::size_t>(0x15B0, data.size() - i);
        for (std::size_t k = 0; k < chunk; ++k) {
            sum1 += data[i + k];
            sum2 += sum1;
        }
        sum1 %= 0xFFF1;
        sum2 %= 0xFFF1;
        i += chunk;
    }
    return sum2 << 16 | (sum1 & 0xFFFF);
}

std::array<std::uint8_t, kFileHeaderBlockSize> header_block_mask() {
    std::array<std::uint8_t, kFileHeaderBlockSize> mask{};
    std::uint32_t seed = 1;
    for (auto& m : mask) {
        seed = seed * 0x343FD + 0x269EC3;
        m = static_cast<std::uint8_t>(seed >> 16);
    }
    return mask;
}

std::vector<std::uint8_t> write_paged(const ObjectSource& source, kit::Version version) {
    const HeaderVars& hv = source.header();
    // Section numbers as files of these versions give them. The summary, the application info
    // and its history and the file dependencies are stored plain, in a page of whole 0x80 bytes.
    const bool r2010 = version >= kit::Version::AC1024;
    const auto summary_bytes = summary_info(hv, version);
    const auto info_bytes = r2010 ? r2007::app_info_section() : app_info();
    const auto history_bytes = r2007::app_info_history_section();
    const auto dependency_bytes = file_dependencies();
    auto plain_page = [](const std::vector<std::uint8_t>& b) { return to32((b.size() + 0x7F) / 0x80 * 0x80); };
    SectionDesc header{"AcDb:Header", 1}, aux{"AcDb:AuxHeader", 2}, classes{"AcDb:Classes", 3},
        handles{"AcDb:Handles", 4}, templ{"AcDb:Template", 5}, free_space{"AcDb:ObjFreeSpace", 6},
        objs{"AcDb:AcDbObjects", 7}, revisions{"AcDb:RevHistory", 8},
        summary{"AcDb:SummaryInfo", 9, r2010 ? plain_page(summary_bytes) : 0x100, true},
        info{"AcDb:AppInfo", 11, r2010 ? plain_page(info_bytes) : 0x100, true},
        history{"AcDb:AppInfoHistory", 12, plain_page(history_bytes), true},
        dependencies{"AcDb:FileDepList", 13, plain_page(dependency_bytes), true};

    PagedFile f;
    // The objects compress to less than they are; the other sections are small.
    f.reserve(encoded_size_bound(source) + 0x10000);
    f.add_section(summary, summary_bytes);
    const std::size_t summary_at = kFirstPage;
    const std::size_t info_at = f.size();
    f.add_section(info, info_bytes);
    if (r2010) {
        f.add_section(history, history_bytes);
        f.add_section(dependencies, dependency_bytes);
    }
    f.add_section(revisions, rev_history());
    // The objects section: a marker, then the objects, encoded and compressed a window at a
    // time; the map's offsets count from the section's start.
    Workers workers(threads_for_objects(source));
    f.use(&workers);
    f.begin_section(objs);
    std::vector<std::uint8_t> marker;
    put_u32(marker, 0x0DCA);
    f.append(objs, marker);
    ObjectOffsets encoded = stream_objects(
        source, version, marker.size(), [&](std::span<const std::uint8_t> bytes) { f.append(objs, bytes); }, &workers);
    f.end_section(objs);
    auto& where = encoded.where;
    f.add_section(free_space, object_free_space(hv, where.size(), version));
    f.add_section(templ, template_section(hv));
    f.add_section(handles, object_map(std::move(where), version));
    // Eight zero bytes after the classes' end sentinel, as files of this version have: a reader
    // that skips to the next byte after the last class reads a little past the sentinel.
    auto class_bytes = classes_section(source, version);
    class_bytes.resize(class_bytes.size() + 8, 0);
    f.add_section(classes, class_bytes);
    f.add_section(aux, aux_header(hv, version, encoded.handseed));
    f.add_section(header, header_section(hv, version, encoded.handseed));

    // The section map: a count, the compression, the largest page and the descriptions, the
    // first one unnamed and empty as in files of these versions, then the others from the last.
    const SectionDesc empty{"", 0};
    std::vector<const SectionDesc*> listed = {&empty};
    if (r2010) listed.insert(listed.end(), {&dependencies, &history});
    listed.insert(listed.end(), {&info, &summary, &revisions, &objs, &free_space, &templ, &handles, &classes, &aux, &header});
    std::vector<std::uint8_t> map;
    const auto count = static_cast<std::uint32_t>(listed.size());
    put_u32(map, count);
    put_u32(map, 2);
    put_u32(map, kMaxPageData);
    put_u32(map, 0);
    put_u32(map, count);
    for (const SectionDesc* s : listed) {
        put_u64(map, s->size);
        put_u32(map, static_cast<std::uint32_t>(s->pages.size()));
        put_u32(map, s->max_size);
        put_u32(map, 1);
        put_u32(map, s->compressed ? 2 : 1);
        put_u32(map, s->id);
        put_u32(map, 0);  // not encrypted
        char name[64] = {};
        std::memcpy(name, s->name.data(), std::min<std::size_t>(s->name.size(), 63));
        map.insert(map.end(), name, name + 64);
        for (const auto& p : s->pages) {
            put_u32(map, p.number);
            put_u32(map, p.data_size);
            put_u64(map, p.start);
        }
    }
    std::size_t section_map_at = 0;
    const std::uint32_t section_map_page = f.add_system_page(kSectionMapType, map, &section_map_at);

    // The page map lists every page with its size, its own page included.
    const std::uint32_t page_map_number = f.next_page();
    std::vector<std::uint8_t> page_map;
    auto make_page_map = [&](std::uint32_t own_size) {
        page_map.clear();
        for (const auto& [number, size] : f.pages()) {
            put_u32(page_map, number);
            put_u32(page_map, size);
        }
        put_u32(page_map, page_map_number);
        put_u32(page_map, own_size);
    };
    // The page map's own size depends on its compressed length, which depends on the size it
    // records; a few rounds settle it (sizes are multiples of 0x20, so the changes are small).
    std::uint32_t own_size = 0;
    for (int round = 0; round < 8; ++round) {
        make_page_map(own_size);
        const std::size_t needed = (20 + lz77_compress(page_map).size() + kPageAlign - 1) / kPageAlign * kPageAlign;
        if (needed == own_size) break;
        own_size = to32(needed);
    }
    make_page_map(own_size);
    std::size_t page_map_at = 0;
    f.add_system_page(kPageMapType, page_map, &page_map_at);
    if (f.pages().back().second != own_size) throw DwgWriteError("DWG page map size did not settle");

    std::vector<std::uint8_t>& file = f.bytes();
    const std::size_t end_of_pages = file.size();

    // The file header's encrypted block.
    std::vector<std::uint8_t> block;
    const char id[12] = "AcFssFcAJMB";
    block.insert(block.end(), id, id + 12);
    put_u32(block, 0);
    put_u32(block, kFileHeaderBlockSize);
    put_u32(block, 4);
    put_u32(block, 0);  // root tree node gap
    put_u32(block, 0);  // lowermost left tree node gap
    put_u32(block, 0);  // lowermost right tree node gap
    put_u32(block, 1);
    put_u32(block, page_map_number);  // the last page
    put_u64(block, end_of_pages - kFirstPage);
    put_u64(block, end_of_pages);    // where the block is repeated
    put_u32(block, 0);                // gaps
    put_u32(block, static_cast<std::uint32_t>(f.pages().size()));
    put_u32(block, 0x20);
    put_u32(block, 0x80);
    put_u32(block, 0x40);
    put_u32(block, page_map_number);
    put_u64(block, page_map_at - kFirstPage);
    put_u32(block, section_map_page);
    put_u32(block, page_map_number);  // the highest page number
    put_u32(block, 0);                // gap array size
    put_u32(block, 0);                // checksum, computed with this field zero
    set_u32(block, 0x68, crc32(block, 0));
    const auto mask = header_block_mask();
    for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= mask[i];

    // The plain part of the file header.
    const char* v = version_name(version);
    std::memcpy(file.data(), v, 6);
    file[0x0B] = maintenance_release(version);
    file[0x0C] = 3;
    // 0x0D: no preview image.
    file[0x11] = application_version(version);
    file[0x12] = maintenance_release(version);  // and that of the program
    file[0x13] = static_cast<std::uint8_t>(kCodePage & 0xFF);
    file[0x14] = static_cast<std::uint8_t>(kCodePage >> 8);
    file[0x16] = application_version(version);
    file[0x17] = maintenance_release(version);
    set_u32(file, 0x18, 0);  // not encrypted, not signed
    set_u32(file, 0x20, to32(summary_at + 32));
    set_u32(file, 0x24, 0);  // no VBA project
    set_u32(file, 0x28, 0x80);
    set_u32(file, 0x2C, to32(info_at + 32));
    std::copy(block.begin(), block.end(), file.begin() + 0x80);
    // The 20 bytes after the block up to the first page stay zero.
    file.insert(file.end(), block.begin(), block.end());
    return std::move(file);
}

}  // namespace kit::dwg

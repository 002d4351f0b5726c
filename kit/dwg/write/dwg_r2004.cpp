// The paged file structure of R2004, R2010 and R2013 (R2007 has its own): the file header with
// its encrypted block, data pages of compressed section data with encrypted page headers and
// checksums, the section map and the page map (system pages) and, at the end, the encrypted block
// again.
#include "kit/dwg/write/dwg_r2004.h"

#include "kit/dwg/codec/byte_order.h"
#include "kit/dwg/format/header_fields.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/write/file_output.h"
#include "kit/dwg/write/spare_buffers.h"
#include "kit/dwg/codec/lz77_2004.h"
#include "kit/parallel.h"
#include "kit/dwg/write/r2007_sections.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace kit::dwg {

namespace {

constexpr std::size_t kPageAlign = 0x20;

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

// The pages of a paged file, written to the output as they are made: data pages of compressed
// section data (or plain, for the sections stored so), each with its encrypted header, and the
// system pages. The first 0x100 bytes are left for the file header.
class PagedFile {
public:
    explicit PagedFile(FileOutput& out) : out_(out), start_(out.size()) { out_.write_zeros(kFirstPage); }

    // The threads that compress many pages at once, kept from one section's pieces to the next.
    void use(Workers* workers) { workers_ = workers; }

    // Cuts data into pages of the section's maximum size, compresses each (or pads it, for the
    // sections stored plain), and writes them with their encrypted headers. Each page is
    // compressed on its own, so the bytes are the same whatever the number of threads.
    void add_section(SectionDesc& s, std::span<const std::uint8_t> data) {
        open_ = &s;
        s.size = 0;
        cut(data, s.size);
        make_and_place();
    }

    // A section whose data comes in pieces: each page is cut as soon as its data is complete, the
    // rest of a piece waits for the next one; take() returns the pages cut, which make() makes
    // and place() writes. end_section writes the last page.
    void begin_section(SectionDesc& s) {
        open_ = &s;
        s.size = 0;
        pending_.clear();
    }
    std::size_t take(std::span<const std::uint8_t> data) {
        SectionDesc& s = *open_;
        std::size_t used = 0;
        if (!pending_.empty()) {
            // Complete the page begun by the pieces before.
            used = std::min<std::size_t>(data.size(), s.max_size - pending_.size());
            pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used));
            if (pending_.size() < s.max_size) return cut_;
            auto& joined = next_joined();
            joined.swap(pending_);
            pending_.clear();
            cut(joined, s.size);
        }
        const auto rest = data.subspan(used);
        const std::size_t whole = rest.size() / s.max_size * s.max_size;
        cut(rest.first(whole), s.size);
        pending_.assign(rest.begin() + static_cast<std::ptrdiff_t>(whole), rest.end());
        return cut_;
    }
    void end_section() {
        auto& joined = next_joined();
        joined.swap(pending_);
        pending_.clear();
        pending_.shrink_to_fit();
        cut(joined, open_->size);
        make_and_place();
    }

    // Page i of those cut: compressed, or padded to the section's page size.
    // The page is made in a vector of this thread's own, a spare buffer: the pages' records lie
    // side by side, and a compressor growing a vector held there would share its cache line with
    // the threads making the neighbouring pages.
    void make(std::size_t i) {
        Page& p = batch_[i];
        // Room for the page without growing: object data compresses to about three quarters.
        std::vector<std::uint8_t> body = spare_buffers().take(p.piece.size() + p.piece.size() / 8 + 64);
        if (open_->compressed) {
            compress_page(p.piece, body);
        } else {
            body.assign(p.piece.begin(), p.piece.end());
            body.resize(open_->max_size, 0);
        }
        p.body = std::move(body);
    }
    // The pages cut, in order, with their headers.
    void place() {
        for (std::size_t i = 0; i < cut_; ++i) {
            place(batch_[i]);
            spare_buffers().give(std::move(batch_[i].body));
        }
        cut_ = 0;
        joined_count_ = 0;
    }

    // A system page (section map or page map): a plain 20-byte header and the compressed data.
    std::uint32_t add_system_page(std::uint32_t type, std::span<const std::uint8_t> data, std::size_t* at_out) {
        const auto body = lz77_compress(data);
        const std::uint32_t number = next_page_++;
        const std::size_t at = size();
        std::vector<std::uint8_t> header;
        put_u32(header, type);
        put_u32(header, to32(data.size()));
        put_u32(header, to32(body.size()));
        put_u32(header, 2);  // compressed
        put_u32(header, 0);
        const std::uint32_t checksum = page_checksum(page_checksum(0, header), body);
        set_u32(header, 16, checksum);
        out_.write(header);
        out_.write(body);
        const std::size_t page_size = round_up(header.size() + body.size());
        out_.write_zeros(page_size - header.size() - body.size());
        pages_.push_back({number, to32(page_size)});
        if (at_out != nullptr) *at_out = at;
        return number;
    }

    std::uint32_t next_page() const { return next_page_; }
    // The bytes written, counted from the file's start.
    std::size_t size() const { return static_cast<std::size_t>(out_.size() - start_); }
    // Writes the file header over its room.
    void write_head(std::span<const std::uint8_t> head) { out_.write_at(start_, head); }
    void write(std::span<const std::uint8_t> bytes) { out_.write(bytes); }
    const std::vector<std::pair<std::uint32_t, std::uint32_t>>& pages() const { return pages_; }

private:
    struct Page {
        std::span<const std::uint8_t> piece;
        std::size_t start = 0;  // in the section
        std::vector<std::uint8_t> body;
    };

    // The pages of data, which begins `offset` bytes into the open section, added to those cut.
    void cut(std::span<const std::uint8_t> data, std::size_t offset) {
        SectionDesc& s = *open_;
        for (std::size_t at = 0; at < data.size(); at += s.max_size) {
            if (batch_.size() <= cut_) batch_.resize(cut_ + 1);
            Page& p = batch_[cut_++];
            p.piece = data.subspan(at, std::min<std::size_t>(s.max_size, data.size() - at));
            p.start = offset + at;
        }
        s.size = offset + data.size();
    }

    void make_and_place() {
        // Many pages are compressed on a few threads, each page on its own; a few by this one.
        const std::size_t threads = open_->compressed ? threads_for(cut_, 8) : 1;
        run_in_parallel(cut_, threads, [&](std::size_t i) { make(i); }, workers_);
        place();
    }

    // A page: its header, encrypted with its place in the file, then its data.
    void place(const Page& p) {
        SectionDesc& s = *open_;
        const std::uint32_t number = next_page_++;
        const std::size_t at = size();
        const std::size_t body_size = p.body.size();
        const std::size_t page_size = round_up(32 + body_size);
        const std::uint32_t data_checksum = page_checksum(0, p.body);
        std::uint32_t header[8] = {kDataPageType, s.id, to32(body_size), to32(page_size), to32(p.start), 0, 0, data_checksum};
        std::uint8_t raw[32];
        auto fill = [&]() {
            for (int k = 0; k < 8; ++k)
                for (int b = 0; b < 4; ++b) raw[4 * k + b] = static_cast<std::uint8_t>(header[k] >> (8 * b));
        };
        fill();
        header[6] = page_checksum(data_checksum, std::span<const std::uint8_t>(raw, 32));
        const std::uint32_t mask = kPageHeaderMask ^ to32(at);
        for (auto& word : header) word ^= mask;
        fill();
        out_.write(raw);
        out_.write(p.body);
        out_.write_zeros(page_size - 32 - body_size);
        pages_.push_back({number, to32(page_size)});
        s.pages.push_back({number, to32(body_size), p.start});
    }

    // A buffer for a page that pieces complete, kept until the pages cut are placed.
    std::vector<std::uint8_t>& next_joined() {
        if (joined_.size() <= joined_count_) joined_.resize(joined_count_ + 1);
        return joined_[joined_count_++];
    }

    static std::size_t round_up(std::size_t n) { return (n + kPageAlign - 1) / kPageAlign * kPageAlign; }

    FileOutput& out_;
    std::uint64_t start_;
    SectionDesc* open_ = nullptr;
    std::uint32_t next_page_ = 1;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pages_;  // number and size, in file order
    std::vector<std::uint8_t> pending_;  // the begun page of a section that comes in pieces
    // The pages pieces completed since the last were placed, and how many.
    std::vector<std::vector<std::uint8_t>> joined_;
    std::size_t joined_count_ = 0;
    std::vector<Page> batch_;            // the pages cut, their buffers kept for the next ones
    std::size_t cut_ = 0;
    Workers* workers_ = nullptr;
};

// The objects section's data as the encoder hands it on: its pages made while the next window is
// encoded.
class PagedObjects final : public ObjectData {
public:
    explicit PagedObjects(PagedFile& file) : file_(file) {}
    std::size_t take(std::span<const std::uint8_t> bytes, std::size_t) override { return file_.take(bytes); }
    void make(std::size_t i) override { file_.make(i); }
    void place() override { file_.place(); }

private:
    PagedFile& file_;
};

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

// The file dependencies: no font, image or reference files (R2010 on).
std::vector<std::uint8_t> file_dependencies() {
    std::vector<std::uint8_t> out;
    put_u32(out, 0);  // features
    put_u32(out, 0);  // files
    return out;
}

void write_paged(const ObjectSource& source, kit::Version version, FileOutput& out) {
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

    PagedFile f(out);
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
    const ObjectCosts costs(source);
    Workers workers(costs.threads());
    f.use(&workers);
    f.begin_section(objs);
    std::vector<std::uint8_t> marker;
    put_u32(marker, 0x0DCA);
    f.take(marker);
    f.place();
    PagedObjects objects(f);
    const ObjectOffsets encoded = stream_objects(source, costs, version, marker.size(), objects, &workers);
    f.end_section();
    f.add_section(free_space, object_free_space(hv, encoded.offset.size(), version));
    f.add_section(templ, template_section(hv));
    f.add_section(handles, object_map(source, encoded, version));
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

    const std::size_t end_of_pages = f.size();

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
    set_u32(block, kBlockChecksum, crc32(block, 0));
    const auto mask = header_block_mask();
    for (std::size_t i = 0; i < block.size(); ++i) block[i] ^= mask[i];

    // The plain part of the file header.
    std::vector<std::uint8_t> file(kFirstPage, 0);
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
    std::copy(block.begin(), block.end(), file.begin() + kFileHeaderBlockAt);
    // The 20 bytes after the block up to the first page stay zero.
    f.write_head(file);
    f.write(block);
}

}  // namespace kit::dwg

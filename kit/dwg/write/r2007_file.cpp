#include "kit/dwg/write/r2007_file.h"

#include "kit/dwg/codec/byte_order.h"
#include "kit/dwg/codec/page_checksum.h"
#include "kit/parallel.h"
#include "kit/dwg/codec/r2007_codec.h"
#include "kit/dwg/write/file_output.h"
#include "kit/dwg/write/spare_buffers.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace kit::dwg::r2007 {

namespace {

std::size_t round_up(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }


// A compressed page must come out at a size other than its uncompressed one: readers take equal
// sizes to mean a page stored as it is. Barely compressible data can hit that size by chance; a
// longer shortest back-reference then gives another size.
void compress_page(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& packed) {
    compress(data, packed);
    for (unsigned min_match = 4; packed.size() == data.size() && min_match < 16; ++min_match)
        compress(data, packed, min_match);
}

// A system page (page map or section map) as stored: the compressed data, padded to 8 bytes,
// repeated as often as fits in the Reed-Solomon blocks given to it, then coded.
struct SystemPage {
    std::vector<std::uint8_t> stored;  // padded to a multiple of 0x20
    std::uint64_t compressed_size = 0, uncompressed_size = 0, repeats = 0;
    std::uint64_t crc_compressed = 0, crc_uncompressed = 0;
};

SystemPage system_page(std::span<const std::uint8_t> data) {
    SystemPage page;
    const auto packed = compress(data);
    // Readers decompress a system page only when it is smaller than the data; a map that does
    // not compress cannot be written in a form both kinds of reader agree on.
    if (packed.size() >= data.size()) throw std::invalid_argument("system page does not compress");
    const std::size_t padded = round_up(packed.size(), 8);
    // Four blocks for every block the data needs, filled with as many copies as fit.
    const std::size_t target_blocks = 4 * round_up(padded, 239) / 239;
    page.repeats = std::max<std::size_t>(1, target_blocks * 239 / padded);
    const std::size_t blocks = (padded * page.repeats + 238) / 239;
    std::vector<std::uint8_t> plain(blocks * 239, 0);
    for (std::size_t r = 0; r < page.repeats; ++r) std::copy(packed.begin(), packed.end(), plain.begin() + static_cast<std::ptrdiff_t>(r * padded));
    page.stored = rs_encode_interleaved(kRsSystem, plain, blocks);
    page.stored.resize(round_up(page.stored.size(), 0x20), 0);
    page.compressed_size = packed.size();
    page.uncompressed_size = data.size();
    page.crc_compressed = crc64_normal(packed);
    page.crc_uncompressed = crc64_normal(data);
    return page;
}

// The largest page of a compressed section stored as it is when it does not get smaller: its data
// and padding fill one Reed-Solomon codeword, whose data bytes stand in the file in order.
constexpr std::size_t kLargestStoredPage = 248;

}  // namespace

bool page_kept_as_it_is(std::span<const std::uint8_t> page) {
    if (page.size() > kLargestStoredPage) return false;
    std::vector<std::uint8_t> packed;
    compress_page(page, packed);
    return packed.size() >= page.size();
}

namespace {

// Room for a page of `size` bytes, compressed or coded, without growing: object data compresses
// to about three quarters, and barely compressible data comes out a little longer than it went
// in.
std::size_t page_room(std::size_t size) { return size + size / 4 + 0x400; }

// What the section map says of a data page.
struct DataPage {
    std::uint64_t stored_size = 0;
    std::uint64_t checksum = 0, crc = 0;
};

// The page as in the file goes into `bytes` (which it replaces), in buffers of the writer's spare
// ones.
DataPage data_page(const Section& s, std::span<const std::uint8_t> piece, std::vector<std::uint8_t>& bytes) {
    DataPage page;
    if (s.compressed) {
        // A tiny page that does not get smaller is kept as it is (the equal sizes tell readers so),
        // as genuine files keep theirs. A larger page keeps its compressed data even when that
        // comes out longer than the page: readers disagree on a page of equal sizes of more than
        // one codeword's data (some copy it without taking the codewords apart, some decompress it
        // regardless), and data that barely compresses, such as the list of the entities of a
        // block holding tens of thousands of them, fills whole pages.
        std::vector<std::uint8_t> packed = spare_buffers().take(page_room(piece.size()));
        compress_page(piece, packed);
        if (packed.size() >= piece.size() && piece.size() <= kLargestStoredPage) packed.assign(piece.begin(), piece.end());
        const std::size_t blocks = round_up(round_up(packed.size(), 8), 251) / 251;
        rs_encode_interleaved(kRsData, packed, blocks, bytes);
        bytes.resize(round_up(bytes.size(), 0x20), 0);
        page.stored_size = packed.size();
        page.checksum = page_checksum(0, packed);
        page.crc = crc64_mirrored(packed);
        spare_buffers().give(std::move(packed));
    } else {
        bytes.assign(piece.begin(), piece.end());
        // Room for the whole page, and a little more; never the size a coded page of this data
        // would have, which newer readers take as the mark of a coded page.
        std::size_t size = round_up(std::max<std::size_t>(s.max_page_size, piece.size()), 0x20) + 0x20;
        const std::size_t coded = round_up(round_up(round_up(piece.size(), 8), 251) / 251 * 255, 0x20);
        if (size == coded) size += 0x20;
        bytes.resize(size, 0);
        page.stored_size = piece.size();
        page.checksum = page_checksum(0, piece);
        page.crc = crc64_mirrored(piece);
    }
    return page;
}

// The file header block: a preamble of checks and the compressed header fields, Reed-Solomon
// coded as three interleaved blocks, then padding to 0x400 bytes.
std::vector<std::uint8_t> header_block(std::vector<std::uint64_t> fields) {
    fields[kHeaderCrc] = 0;
    std::vector<std::uint8_t> plain;
    for (auto v : fields) put_u64(plain, v);
    fields[kHeaderCrc] = crc64_normal(plain);
    plain.clear();
    for (auto v : fields) put_u64(plain, v);

    const auto packed = compress(plain);
    const bool use_packed = packed.size() < plain.size();
    const auto& body = use_packed ? packed : plain;
    std::vector<std::uint8_t> pre;
    put_u64(pre, 0);  // check of the whole preamble, filled in below
    put_u64(pre, 0);  // key
    put_u64(pre, crc64_normal(body));
    const auto length = static_cast<std::int32_t>(body.size());
    put_u32(pre, static_cast<std::uint32_t>(use_packed ? length : -length));
    put_u32(pre, 0);
    pre.insert(pre.end(), body.begin(), body.end());
    const std::uint64_t check = crc64_normal(pre);
    for (int i = 0; i < 8; ++i) pre[i] = static_cast<std::uint8_t>(check >> (8 * i));
    auto block = rs_encode_interleaved(kRsSystem, pre, 3);
    block.resize(kHeaderBlockSize, 0);
    return block;
}

// The page map: every page in file order, itself and its copy first, each with its size and id.
// Its own size is part of it: start from 0x400 and grow until the coded map fits. `pages(put)`
// calls put(size, id) for each data page; `room` gets the size the map takes.
template <class Pages>
SystemPage page_map(std::int64_t own_id, std::int64_t copy_id, std::uint64_t sections_map_size,
                    std::int64_t sections_map_id, std::int64_t sections_map2_id, const Pages& pages, std::size_t& room) {
    room = 0x400;
    for (;;) {
        std::vector<std::uint8_t> pmap;
        put_u64(pmap, room);
        put_u64(pmap, static_cast<std::uint64_t>(own_id));
        put_u64(pmap, room);
        put_u64(pmap, static_cast<std::uint64_t>(copy_id));
        pages([&](std::uint64_t size, std::int64_t id) {
            put_u64(pmap, size);
            put_u64(pmap, static_cast<std::uint64_t>(id));
        });
        put_u64(pmap, sections_map_size);
        put_u64(pmap, static_cast<std::uint64_t>(sections_map_id));
        put_u64(pmap, sections_map_size);
        put_u64(pmap, static_cast<std::uint64_t>(sections_map2_id));
        SystemPage made = system_page(pmap);
        if (made.stored.size() <= room) return made;
        room = round_up(made.stored.size(), 0x400);
    }
}

}  // namespace

Layout write_file(const std::vector<Section>& sections, const FilePrefix& prefix) {
    {
        std::set<std::string> names;
        for (const auto& s : sections) {
            if (s.name.empty() || s.data.empty() || s.max_page_size == 0)
                throw std::invalid_argument("DWG section without a name or data: " + s.name);
            if (!names.insert(s.name).second) throw std::invalid_argument("DWG section named twice: " + s.name);
        }
    }
    std::size_t pages = 0;
    for (const auto& s : sections) pages += (s.data.size() + s.max_page_size - 1) / s.max_page_size;
    MemoryOutput out;
    FileWriter writer(prefix, out, pages);
    for (const auto& s : sections) writer.add(s);
    Layout layout;
    layout.pages = writer.finish();
    layout.file = out.take();
    return layout;
}

// The first 0x80 bytes, with the addresses of the sections readers look for there filled in at
// the end; then room for the header block and the two page maps, whose size is known only once
// the data pages are. The data pages follow them, numbered from 3 in file order as genuine files
// number them.
FileWriter::FileWriter(const FilePrefix& prefix, FileOutput& out, std::size_t expected_pages, std::size_t held_bytes)
    : out_(out), start_(out.size()), expected_pages_(expected_pages), held_bytes_(held_bytes) {
    auto& head = prefix_;
    for (char c : std::string("AC1021")) head.push_back(static_cast<std::uint8_t>(c));
    for (int i = 0; i < 5; ++i) head.push_back(0);
    head.push_back(prefix.maintenance);
    head.push_back(3);
    put_u32(head, 0);  // preview address, filled in below
    head.push_back(prefix.app_version);
    head.push_back(prefix.app_maintenance);
    put_u16(head, prefix.codepage);
    head.push_back(0);
    head.push_back(prefix.app_version);
    head.push_back(prefix.app_maintenance);
    put_u32(head, 0);  // security flags: none
    put_u32(head, 0);
    put_u32(head, 0);  // summary info address, filled in below
    put_u32(head, 0);  // no VBA project
    put_u32(head, kHeaderBlockAt);
    put_u32(head, 0);  // application info address, filled in below
    put_u32(head, 0);  // application info history address, filled in below
    head.resize(kHeaderBlockAt, 0);
}

void FileWriter::start(const Section& section) {
    if (open_) throw std::invalid_argument("DWG section begun inside another: " + section.name);
    if (section.name.empty() || section.max_page_size == 0)
        throw std::invalid_argument("DWG section without a name or data: " + section.name);
    for (const auto& s : sections_)
        if (s.desc.name == section.name) throw std::invalid_argument("DWG section named twice: " + section.name);
    Placed placed;
    placed.desc.name = section.name;
    placed.desc.compressed = section.compressed;
    placed.desc.max_page_size = section.max_page_size;
    placed.desc.encrypted = section.encrypted;
    sections_.push_back(std::move(placed));
}

void FileWriter::add(const Section& section) {
    if (section.data.empty()) throw std::invalid_argument("DWG section without a name or data: " + section.name);
    start(section);
    cut(section.data);
    make_and_place();
}

// The pages cut so far compressed and coded, many on a few threads, each page on its own, then
// written in order.
void FileWriter::make_and_place() {
    run_in_parallel(cut_count_, threads_for(cut_count_, 8), [&](std::size_t i) { make(i); }, workers_);
    place();
}

void FileWriter::begin(const Section& section) {
    start(section);
    open_ = true;
    pending_.clear();
}

std::size_t FileWriter::take(std::span<const std::uint8_t> data) {
    const std::size_t page = sections_.back().desc.max_page_size;
    std::size_t used = 0;
    if (!pending_.empty()) {
        // Complete the page begun by the pieces before.
        used = std::min<std::size_t>(data.size(), page - pending_.size());
        pending_.insert(pending_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(used));
        if (pending_.size() < page) return cut_count_;
        auto& joined = next_joined();
        joined.swap(pending_);
        pending_.clear();
        cut(joined);
    }
    const auto rest = data.subspan(used);
    const std::size_t whole = rest.size() / page * page;
    cut(rest.first(whole));
    pending_.assign(rest.begin() + static_cast<std::ptrdiff_t>(whole), rest.end());
    return cut_count_;
}

void FileWriter::end() {
    open_ = false;
    auto& joined = next_joined();
    joined.swap(pending_);
    pending_.clear();
    pending_.shrink_to_fit();
    cut(joined);
    make_and_place();
    if (sections_.back().size == 0)
        throw std::invalid_argument("DWG section without a name or data: " + sections_.back().desc.name);
}

// The pages of the data that follows what the last section holds so far, added to those cut.
// Each page is compressed and coded on its own, so many pages share the work between threads;
// the file is the same whatever their number.
void FileWriter::cut(std::span<const std::uint8_t> data) {
    auto& placed = sections_.back();
    const std::size_t si = sections_.size() - 1;
    if (cut_count_ == 0) first_cut_ = pages_.size();
    for (std::size_t at = 0; at < data.size(); at += placed.desc.max_page_size) {
        Page page;
        page.section = si;
        page.id = next_id_++;
        page.offset_in_section = placed.size + at;
        page.uncompressed_size = std::min<std::size_t>(placed.desc.max_page_size, data.size() - at);
        pages_.push_back(page);
        if (cut_.size() <= cut_count_) cut_.resize(cut_count_ + 1);
        cut_[cut_count_++].piece = data.subspan(at, page.uncompressed_size);
    }
    placed.size += data.size();
}

void FileWriter::make(std::size_t i) {
    auto& p = pages_[first_cut_ + i];
    const auto piece = cut_[i].piece;
    // Made in a buffer of this thread's own, not in the cut's record: the records lie side by
    // side, and growing a vector held there would share its cache line with the other threads.
    std::vector<std::uint8_t> bytes = spare_buffers().take(page_room(piece.size()));
    const DataPage made = data_page(sections_[p.section].desc, piece, bytes);
    p.stored_size = made.stored_size;
    p.checksum = made.checksum;
    p.crc = made.crc;
    cut_[i].bytes = std::move(bytes);
}

void FileWriter::place() {
    for (std::size_t i = 0; i < cut_count_; ++i) {
        auto& p = pages_[first_cut_ + i];
        auto& bytes = cut_[i].bytes;
        p.file_size = bytes.size();
        p.after_maps = page_bytes_;
        page_bytes_ += bytes.size();
        write_page(bytes);
    }
    cut_count_ = 0;
    joined_count_ = 0;
}

std::vector<std::uint8_t>& FileWriter::next_joined() {
    if (joined_.size() <= joined_count_) joined_.resize(joined_count_ + 1);
    return joined_[joined_count_++];
}

// The size of each page map for a file of about this many data pages: those placed so far, and
// as many more again as the last of them.
std::size_t FileWriter::map_size_for(std::size_t pages) const {
    std::size_t room = 0;
    page_map(0, 1, 0x400, 2, 3, [&](const auto& put) {
        for (const auto& p : pages_) put(p.file_size, p.id);
        const std::uint64_t size = pages_.empty() ? 0x20 : pages_.back().file_size;
        for (std::size_t k = pages_.size(); k < pages; ++k) put(size, next_id_ + static_cast<std::int64_t>(k));
    }, room);
    return room;
}

// A page goes to the file, or is held (taken from its buffer, not copied) until the maps' room
// is known or guessed.
void FileWriter::write_page(std::vector<std::uint8_t>& bytes) {
    if (room_made_) {
        out_.write(bytes);
        spare_buffers().give(std::move(bytes));
        return;
    }
    held_size_ += bytes.size();
    held_.push_back(std::move(bytes));
    bytes = {};
    // Too many to hold: the maps' room is guessed now.
    if (held_size_ >= held_bytes_) write_held(map_size_for(std::max(expected_pages_, pages_.size()) + 8));
}

// The first 0x80 bytes, room for the header block and two page maps of `room` bytes each, and
// the pages held.
void FileWriter::write_held(std::size_t room) {
    room_ = room;
    out_.write(prefix_);
    out_.write_zeros(kPagesBase - kHeaderBlockAt + 2 * room_);
    for (auto& page : held_) {
        out_.write(page);
        spare_buffers().give(std::move(page));
    }
    held_.clear();
    held_.shrink_to_fit();
    held_size_ = 0;
    room_made_ = true;
}

std::vector<PageRecord> FileWriter::finish() {
    if (open_) throw std::invalid_argument("DWG section not ended: " + sections_.back().desc.name);
    const auto& pages = pages_;
    std::int64_t next_id = next_id_;
    const auto& sections = sections_;
    const std::int64_t sections_map_id = next_id++, sections_map2_id = next_id++;
    const std::int64_t pages_map_id = next_id++, pages_map2_id = next_id++;

    // The section map: a record per section with its pages, then an empty record.
    std::vector<std::uint8_t> smap;
    {
        std::size_t pi = 0;
        for (std::size_t si = 0; si < sections.size(); ++si) {
            const auto& s = sections[si].desc;
            std::size_t count = 0;
            while (pi + count < pages.size() && pages[pi + count].section == si) ++count;
            put_u64(smap, sections[si].size);
            put_u64(smap, s.max_page_size);
            put_u64(smap, s.encrypted);
            put_u64(smap, 0);  // hash code
            put_u64(smap, (s.name.size() + 1) * 2);
            put_u64(smap, 0);
            put_u64(smap, s.compressed ? 4 : 1);
            put_u64(smap, count);
            for (char c : s.name) put_u16(smap, static_cast<std::uint8_t>(c));
            put_u16(smap, 0);
            for (std::size_t k = 0; k < count; ++k, ++pi) {
                const auto& p = pages[pi];
                put_u64(smap, p.offset_in_section);
                put_u64(smap, s.max_page_size);
                put_u64(smap, static_cast<std::uint64_t>(p.id));
                put_u64(smap, p.uncompressed_size);
                put_u64(smap, p.stored_size);
                put_u64(smap, p.checksum);
                put_u64(smap, p.crc);
            }
        }
        for (std::uint64_t v : {0ull, 0xF800ull, 0ull, 0ull, 0ull, 0ull, 4ull, 0ull}) put_u64(smap, v);
    }
    const SystemPage sections_map = system_page(smap);

    std::size_t pm_size = 0;
    SystemPage pages_map = page_map(pages_map_id, pages_map2_id, sections_map.stored.size(), sections_map_id,
                                    sections_map2_id, [&](const auto& put) {
                                        for (const auto& p : pages) put(p.file_size, p.id);
                                    }, pm_size);
    pages_map.stored.resize(pm_size, 0);

    // The page maps in their room, made to fit: the data pages move by the difference.
    if (!room_made_)
        write_held(pm_size);
    else if (pm_size != room_) {
        out_.move_tail(start_ + kPagesBase + 2 * room_, 2 * (static_cast<std::int64_t>(pm_size) - static_cast<std::int64_t>(room_)));
    }
    room_ = pm_size;
    const std::uint64_t pages_map_at = kPagesBase;
    const std::uint64_t pages_map2_at = kPagesBase + pm_size;
    out_.write_at(start_ + pages_map_at, pages_map.stored);
    out_.write_at(start_ + pages_map2_at, pages_map.stored);
    const std::size_t maps_end = kPagesBase + 2 * pm_size;
    std::vector<PageRecord> records;
    records.reserve(pages.size());
    for (const auto& p : pages) {
        const auto& name = sections[p.section].desc.name;
        const std::uint64_t at = maps_end + p.after_maps;
        if (p.offset_in_section == 0) {
            const auto at32 = static_cast<std::uint32_t>(at);
            if (name == "AcDb:Preview") set_u32(prefix_, 0x0D, at32);
            else if (name == "AcDb:SummaryInfo") set_u32(prefix_, 0x20, at32);
            else if (name == "AcDb:AppInfo") set_u32(prefix_, 0x2C, at32);
            else if (name == "AcDb:AppInfoHistory") set_u32(prefix_, 0x30, at32);
        }
        records.push_back({name, p.id, at, p.file_size, p.uncompressed_size, p.stored_size});
    }
    out_.write(sections_map.stored);
    out_.write(sections_map.stored);
    const std::uint64_t header2_at = out_.size() - start_;
    const std::uint64_t file_size = header2_at + kHeaderBlockSize;

    std::vector<std::uint64_t> h(kHeaderFieldCount, 0);
    h[kHeaderSize] = 0x70;
    h[kFileSize] = file_size;
    h[kPagesMapCrcCompressed] = pages_map.crc_compressed;
    h[kPagesMapCorrection] = pages_map.repeats;
    h[kPagesMap2Offset] = pages_map2_at - kPagesBase;
    h[kPagesMap2Id] = static_cast<std::uint64_t>(pages_map2_id);
    h[kPagesMapOffset] = pages_map_at - kPagesBase;
    h[kPagesMapId] = static_cast<std::uint64_t>(pages_map_id);
    h[kHeader2Offset] = header2_at - kPagesBase;
    h[kPagesMapSizeCompressed] = pages_map.compressed_size;
    h[kPagesMapSizeUncompressed] = pages_map.uncompressed_size;
    h[kPagesAmount] = pages.size() + 4;
    h[kPagesMaxId] = static_cast<std::uint64_t>(next_id - 1);
    h[kUnknown20] = 0x20;
    h[kUnknown40] = 0x40;
    h[kPagesMapCrcUncompressed] = pages_map.crc_uncompressed;
    h[kUnknownF800] = 0xF800;
    h[kUnknown4] = 4;
    h[kUnknown1] = 1;
    h[kSectionsAmount] = sections.size() + 1;
    h[kSectionsMapCrcUncompressed] = sections_map.crc_uncompressed;
    h[kSectionsMapSizeCompressed] = sections_map.compressed_size;
    h[kSectionsMap2Id] = static_cast<std::uint64_t>(sections_map2_id);
    h[kSectionsMapId] = static_cast<std::uint64_t>(sections_map_id);
    h[kSectionsMapSizeUncompressed] = sections_map.uncompressed_size;
    h[kSectionsMapCrcCompressed] = sections_map.crc_compressed;
    h[kSectionsMapCorrection] = sections_map.repeats;
    h[kStreamVersion] = 0x60100;
    const auto block = header_block(h);
    out_.write(block);
    out_.write_at(start_, prefix_);
    out_.write_at(start_ + kHeaderBlockAt, block);
    return records;
}

}  // namespace kit::dwg::r2007

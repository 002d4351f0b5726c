// The sections of a DWG file, and the flat layout of R14 and R2000: the file header with its
// section locators, the header variables, the classes, the objects, the object map, the second
// header and the small sections. R2004 and later are paged (dwg_r2004.cpp).
#include "kit/dwg/write/dwg_writer.h"

#include "kit/dwg/codec/byte_order.h"
#include "kit/dwg/format/dwg_classes.h"
#include "kit/dwg/format/header_fields.h"
#include "kit/dwg/format/object_map.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/parallel.h"
#include "kit/dwg/write/r2007_sections.h"
#include "kit/dwg/write/spare_buffers.h"

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace kit::dwg {

namespace {

constexpr std::uint8_t kSecondHeaderBegin[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                                 0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
constexpr std::uint8_t kSecondHeaderEnd[16] = {0x2B, 0x84, 0xDE, 0x31, 0xD7, 0x6C, 0x60, 0x40,
                                               0xAC, 0xDB, 0xBF, 0xF6, 0xED, 0xC3, 0x55, 0xFE};

// Records of the file header: header variables, classes, object map, free space, template, and
// from R2000 the auxiliary header.
constexpr int kMaxRecords = 6;

// The file header's checksum is XORed with a value that depends on the number of records.
std::uint16_t record_count_mask(int records) {
    switch (records) {
    case 3: return 0xA598;
    case 4: return 0x8101;
    case 5: return 0x3CC4;
    case 6: return 0x8461;
    }
    return 0;
}

void put(std::vector<std::uint8_t>& out, const std::uint8_t (&bytes)[16]) { out.insert(out.end(), bytes, bytes + 16); }

// A sentinel-framed section: begin sentinel, RL size, from R2010 (whose files give a
// maintenance release above 3) an RL high word of the size, the data, RS checksum of the size
// fields and data, end sentinel.
void put_framed(std::vector<std::uint8_t>& out, const std::uint8_t (&begin)[16], const std::vector<std::uint8_t>& data,
                const std::uint8_t (&end)[16], kit::Version version) {
    put(out, begin);
    const std::size_t from = out.size();
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    if (maintenance_release(version) > 3) put_u32(out, 0);
    out.insert(out.end(), data.begin(), data.end());
    const auto crc = crc16(std::span(out).subspan(from), kCrc16SectionSeed);
    put_u16(out, crc);
    put(out, end);
}

struct Section {
    std::uint32_t offset = 0, size = 0;
};


}  // namespace

std::uint8_t application_version(kit::Version version) {
    switch (version) {
    case kit::Version::AC1014: return 0x15;
    case kit::Version::AC1015: return 0x17;
    case kit::Version::AC1018: return 0x19;
    case kit::Version::AC1021: return 0x1B;
    case kit::Version::AC1024: return 0x1D;
    case kit::Version::AC1027: return 0x1F;
    }
    return 0;
}

std::uint8_t maintenance_release(kit::Version version) {
    return version >= kit::Version::AC1024 ? 8 : 0;
}

bool can_write(kit::Version version) {
    return version == kit::Version::AC1014 || version == kit::Version::AC1015 || version == kit::Version::AC1018 ||
           version == kit::Version::AC1021 || version == kit::Version::AC1024 || version == kit::Version::AC1027;
}

void EntityLinks::sort() {
    std::stable_sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
    // Of the entries of one entity the last added holds.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
        entries_[kept++] = entries_[i];
    }
    entries_.resize(kept);
    entries_.shrink_to_fit();
    sorted_ = true;
}

EntityLinks::const_iterator EntityLinks::find(Handle entity) const {
    if (!sorted_) throw std::logic_error("entity links looked up before they are sorted");
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), entity,
                                     [](const Entry& e, Handle h) { return e.first < h; });
    return it != entries_.end() && it->first == entity ? it : entries_.end();
}

std::size_t encoding_cost(const Object& o) {
    if (const auto* p = std::get_if<LwPolyline>(&o)) return 1 + p->points.size();
    if (const auto* h = object_if<Hatch>(o)) {
        std::size_t n = 1;
        for (const auto& path : h->paths) n += path.edges.size() + path.vertices.size();
        return n;
    }
    if (const auto* br = object_if<BlockRecord>(o)) return 1 + br->entities.size();
    return 1;
}

std::size_t DrawingObjects::cost(std::size_t i) const { return encoding_cost(drawing_.objects[i]); }

std::array<std::uint32_t, 5> DrawingObjects::class_instances(kit::Version version) const {
    return kit::dwg::class_instances(drawing_, version);
}

void DrawingObjects::visit(std::size_t from, std::size_t to, const std::function<void(const Object&)>& each) const {
    for (std::size_t i = from; i < to; ++i) each(drawing_.objects[i]);
}

void DrawingObjects::block_chains(const std::function<void(const std::vector<Handle>&)>& each) const {
    for (const auto& o : drawing_.objects)
        if (const auto* br = object_if<BlockRecord>(o)) each(br->entities);
}

namespace {

// Room for encoded objects, from their cost: a vertex seldom takes more than sixteen bytes and
// the rest of an object more than a few dozen.
std::size_t room_for(std::size_t cost, std::size_t count) { return 16 * cost + 64 * count; }

constexpr std::size_t kCostPerThread = 50000;  // below this the threads cost more than they save

}  // namespace

ObjectCosts::ObjectCosts(const ObjectSource& source) : each_(source.size()) {
    for (std::size_t i = 0; i < each_.size(); ++i) {
        const std::size_t c = std::clamp<std::size_t>(source.cost(i), 1, 0xFFFFFFFFu);
        each_[i] = static_cast<std::uint32_t>(c);
        total_ += c;
    }
}

std::size_t ObjectCosts::encoded_size_bound() const { return room_for(total_, each_.size()); }

std::size_t ObjectCosts::threads() const {
    const std::size_t worth = total_ / kCostPerThread;  // the threads the work is worth
    return std::max<std::size_t>(1, std::min(threads_for(worth, 2), worth));
}

Handle handseed_of(const ObjectSource& source) {
    Handle handseed = 1;
    for (std::size_t i = 0; i < source.size(); ++i) handseed = std::max(handseed, source.handle(i) + 1);
    return handseed;
}

ObjectOffsets stream_objects(const ObjectSource& source, const ObjectCosts& costs, kit::Version version,
                             std::size_t base, ObjectData& data, Workers* workers) {
    const HeaderVars& hv = source.header();
    EncodeContext ctx;
    ctx.version = version;
    static_cast<StandardRecords&>(ctx) = standard_records(hv);
    if (version < kit::Version::AC1018) {
        source.block_chains([&](const std::vector<Handle>& entities) {
            for (std::size_t i = 0; i < entities.size(); ++i) {
                const Handle prev = i == 0 ? 0 : entities[i - 1];
                const Handle next = i + 1 == entities.size() ? 0 : entities[i + 1];
                ctx.links.add(entities[i], prev, next);
            }
        });
        ctx.links.sort();
    }
    const std::size_t count = source.size();
    if (count > 0xFFFFFFFFu) throw DwgWriteError("DWG file of more than 4 G objects");
    ObjectOffsets result;
    Handle max_handle = 0;
    bool ascending = true;  // the handles in the source's order rise, as in a drawing the kit made
    for (std::size_t i = 0; i < count; ++i) {
        const Handle h = source.handle(i);
        if (h == 0) throw DwgWriteError("DWG object without a handle");
        if (h <= max_handle) ascending = false;
        max_handle = std::max(max_handle, h);
    }
    if (!ascending) {
        // The objects in the order of their handles; repeated handles stand side by side there.
        auto& order = result.by_handle;
        order.resize(count);
        for (std::size_t i = 0; i < count; ++i) order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return source.handle(a) < source.handle(b); });
        const auto twice = std::adjacent_find(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return source.handle(a) == source.handle(b);
        });
        if (twice != order.end()) {
            // The first object, in the source's order, whose handle an earlier one has.
            std::unordered_set<Handle> seen;
            for (std::size_t i = 0; i < count; ++i)
                if (!seen.insert(source.handle(i)).second)
                    throw DwgWriteError("DWG handle used twice: " + std::to_string(source.handle(i)));
        }
    }
    result.handseed = max_handle + 1;
    result.offset.assign(count, 0);

    // Windows of objects of a bounded size, one after another; in each, runs of objects of about
    // equal size, a few for every thread, taken in turn by the threads. Sizes are the room
    // reserved for the objects' bytes, which counts every object besides its vertices: a window
    // of thousands of layers takes no more memory than one of polylines. While a window is
    // encoded, the pieces the one before gave (its pages, compressed) are made by the same
    // threads, so that neither waits for the other. The runs are handed on as they are, not
    // joined: two sets of them take turns, one encoded while the other's pieces are made.
    constexpr std::size_t kWindowRoom = std::size_t{1} << 22;  // a few megabytes of encoded objects
    const std::size_t threads = costs.threads();
    const std::size_t run_count = threads == 1 ? 1 : 4 * threads;
    struct Runs {
        std::vector<std::vector<std::uint8_t>> bytes;    // each run's encoded objects
        std::vector<std::vector<std::uint32_t>> starts;  // where each object begins in its run
    };
    Runs sets[2];
    // The runs' buffers go back to the spare ones when the objects are done or fail.
    struct GiveBack {
        Runs* sets;
        ~GiveBack() {
            for (int k = 0; k < 2; ++k)
                for (auto& bytes : sets[k].bytes) spare_buffers().give(std::move(bytes));
        }
    } give_back{sets};
    std::vector<std::size_t> run_start;
    std::size_t written = 0;  // bytes handed on
    std::size_t done = 0;     // the room of the objects handed on
    // A run is encoded into vectors of the thread's own, put back once it is done: the runs'
    // vectors lie side by side, and growing one in place would share its cache line with the
    // threads encoding the neighbouring runs.
    auto encode_run = [&](Runs& set, std::size_t r) {
        std::size_t cost = 0;
        for (std::size_t i = run_start[r]; i < run_start[r + 1]; ++i) cost += costs[i];
        const std::size_t room = room_for(cost, run_start[r + 1] - run_start[r]);
        std::vector<std::uint8_t> bytes = std::move(set.bytes[r]);
        if (bytes.capacity() == 0) bytes = spare_buffers().take(room);
        std::vector<std::uint32_t> at = std::move(set.starts[r]);
        bytes.clear();
        at.clear();
        bytes.reserve(room);
        at.reserve(run_start[r + 1] - run_start[r]);
        {
            ObjectSink sink(version, bytes);
            source.visit(run_start[r], run_start[r + 1], [&](const Object& o) {
                at.push_back(static_cast<std::uint32_t>(bytes.size()));
                encode_object(o, ctx, sink);
            });
        }
        set.bytes[r] = std::move(bytes);
        set.starts[r] = std::move(at);
    };
    std::size_t pieces = 0;  // of the window handed on last, made in the next round
    bool handed = false;     // whether a window was handed on and its pieces wait to be placed
    for (std::size_t first = 0, round = 0; first < count || handed; ++round) {
        Runs& set = sets[round % 2];
        std::size_t encoding = 0;  // runs encoded in this round
        if (first < count) {
            std::size_t last = first, window_room = 0;
            while (last < count && (last == first || window_room + room_for(costs[last], 1) <= kWindowRoom))
                window_room += room_for(costs[last++], 1);
            run_start.assign(1, first);
            std::size_t room = 0;
            for (std::size_t i = first; i < last && run_start.size() < run_count; ++i) {
                room += room_for(costs[i], 1);
                if (room * run_count >= window_room * run_start.size()) run_start.push_back(i + 1);
            }
            if (run_start.back() != last) run_start.push_back(last);
            encoding = run_start.size() - 1;
            if (set.bytes.size() < encoding) {
                set.bytes.resize(encoding);
                set.starts.resize(encoding);
            }
            first = last;
        }
        // The pieces first, then the runs: the first failure thrown is the one a single thread,
        // working in the file's order, meets.
        run_in_parallel(pieces + encoding, threads, [&](std::size_t t) {
            if (t < pieces)
                data.make(t);
            else
                encode_run(set, t - pieces);
        }, workers);
        if (handed) data.place();
        handed = false;
        pieces = 0;
        if (encoding == 0) break;
        for (std::size_t r = 0; r < encoding; ++r) {
            const auto& bytes = set.bytes[r];
            const std::size_t from = base + written;
            if (from + bytes.size() > 0xFFFFFFFFu) throw DwgWriteError("DWG objects larger than 4 GB");
            const auto& at = set.starts[r];
            for (std::size_t k = 0; k < at.size(); ++k) result.offset[run_start[r] + k] = static_cast<std::uint32_t>(from + at[k]);
            for (std::size_t i = run_start[r]; i < run_start[r + 1]; ++i) done += room_for(costs[i], 1);
            pieces = data.take(bytes, done);
            written += bytes.size();
        }
        handed = true;
    }
    return result;
}

namespace {

// Encoded objects appended to a byte buffer.
class AppendedData final : public ObjectData {
public:
    explicit AppendedData(std::vector<std::uint8_t>& out) : out_(out) {}
    std::size_t take(std::span<const std::uint8_t> bytes, std::size_t) override {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        return 0;
    }

private:
    std::vector<std::uint8_t>& out_;
};

// Encoded objects written to the file as they come: each window's runs, in order, by one thread
// while the next window is encoded.
class WrittenData final : public ObjectData {
public:
    explicit WrittenData(FileOutput& out) : out_(out) {}
    std::size_t take(std::span<const std::uint8_t> bytes, std::size_t) override {
        runs_.push_back(bytes);
        return 1;
    }
    void make(std::size_t) override {
        for (const auto& run : runs_) out_.write(run);
    }
    void place() override { runs_.clear(); }

private:
    FileOutput& out_;
    std::vector<std::span<const std::uint8_t>> runs_;
};

}  // namespace

ObjectOffsets append_objects(const Drawing& drawing, kit::Version version, std::vector<std::uint8_t>& out) {
    const DrawingObjects source(drawing);
    const ObjectCosts costs(source);
    AppendedData data(out);
    Workers workers(costs.threads());
    return stream_objects(source, costs, version, out.size(), data, &workers);
}

EncodedObjects encode_objects(const Drawing& drawing, kit::Version version) {
    std::vector<std::uint8_t> bytes;
    const ObjectOffsets offsets = append_objects(drawing, version, bytes);
    EncodedObjects out;
    out.handseed = offsets.handseed;
    const std::size_t count = offsets.offset.size();
    out.objects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t from = offsets.offset[i];
        const std::size_t to = i + 1 < count ? offsets.offset[i + 1] : bytes.size();
        out.objects.emplace_back(handle_of(drawing.objects[i]),
                                 std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                                           bytes.begin() + static_cast<std::ptrdiff_t>(to)));
    }
    return out;
}

namespace {

// From R2007 a section's data begins with its size in bits, up to the end of its string stream:
// room for it here, filled in by finish_r2007_data.
void begin_r2007_data(BitWriter& data) {
    if (data.version() >= kit::Version::AC1021) data.write_rl(0);
}

// Ends the data from R2007: the string stream, then the size in bits at the start.
void finish_r2007_data(BitWriter& data, const BitWriter& strings) {
    if (data.version() < kit::Version::AC1021) return;
    end_with_string_stream(data, strings);
    const auto bits = static_cast<std::uint32_t>(data.bit_size());
    for (unsigned i = 0; i < 4; ++i) data.patch_bits(8 * i, (bits >> (8 * i)) & 0xFF, 8);
}

}  // namespace

// Until R2004 the variables are one stream. From R2007 the texts go into a string stream that
// ends the data and the references into a handle stream after it; the data begins with its size
// in bits (and from R2010 the framing adds the byte size's high word).
std::vector<std::uint8_t> header_section(const HeaderVars& header, kit::Version version, Handle handseed) {
    BitWriter vars(version);
    begin_r2007_data(vars);
    if (version >= kit::Version::AC1021) {
        BitWriter strings(version), handles(version);
        write_header_vars(vars, strings, handles, header, handseed);
        finish_r2007_data(vars, strings);
        vars.append(handles);
    } else {
        write_header_vars(vars, vars, vars, header, handseed);
    }
    vars.align_byte();
    std::vector<std::uint8_t> out;
    put_framed(out, kHeaderBegin, vars.bytes(), kHeaderEnd, version);
    return out;
}

std::vector<std::uint8_t> classes_section(const ObjectSource& source, kit::Version version) {
    BitWriter cls(version);
    BitWriter separate_strings(version);
    // The class names: in the data until R2004, in the string stream from R2007.
    BitWriter& strings = version >= kit::Version::AC1021 ? separate_strings : cls;
    const auto classes = classes_for(version);
    const auto instances = source.class_instances(version);
    begin_r2007_data(cls);
    WriteFields io(cls, strings, cls);
    std::uint16_t max_number = 499;
    for (const auto& c : classes) max_number = std::max(max_number, c.number);
    class_section_head(io, max_number);
    for (const auto& c : classes) {
        // The version of the class and its maintenance release, as genuine files of every
        // version from R2004 give them for these classes.
        const ClassRecord record{c.number, c.proxy_flags, c.app, c.cpp, c.dxf, c.entity,
                                 instances[static_cast<std::size_t>(c.kind)], kClassVersion, kClassMaintenance};
        fields(io, record);
    }
    finish_r2007_data(cls, separate_strings);
    cls.align_byte();
    std::vector<std::uint8_t> out;
    put_framed(out, kClassesBegin, cls.bytes(), kClassesEnd, version);
    return out;
}

std::vector<std::uint8_t> object_map(const ObjectSource& source, const ObjectOffsets& offsets, kit::Version version) {
    const std::size_t count = offsets.offset.size();
    std::vector<std::uint8_t> out;
    std::size_t k = 0;
    for (;;) {
        BitWriter piece(version);
        piece.write_rc(0);
        piece.write_rc(0);
        Handle last_handle = 0;
        std::int64_t last_offset = 0;
        while (k < count && piece.byte_size() < kObjectMapPieceLimit - kObjectMapEntryRoom) {
            const std::size_t i = offsets.nth_by_handle(k);
            const Handle h = source.handle(i);
            const std::uint32_t at = offsets.offset[i];
            piece.write_mc(h - last_handle);
            piece.write_signed_mc(static_cast<std::int64_t>(at) - last_offset);
            last_handle = h;
            last_offset = at;
            ++k;
        }
        auto bytes = piece.take();
        const auto size = static_cast<std::uint16_t>(bytes.size());
        set_object_map_u16(bytes.data(), size);
        const auto crc = object_map_checksum(bytes);
        bytes.resize(bytes.size() + 2);
        set_object_map_u16(bytes.data() + size, crc);
        out.insert(out.end(), bytes.begin(), bytes.end());
        if (size == kObjectMapEndSize) break;
    }
    return out;
}

std::vector<std::uint8_t> aux_header(const HeaderVars& header, kit::Version version, Handle handseed) {
    std::vector<std::uint8_t> out;
    const std::uint16_t code = application_version(version);
    const std::uint16_t maintenance = version == kit::Version::AC1015 ? 0x0F : 0;
    out.push_back(0xFF);
    out.push_back(0x77);
    out.push_back(0x01);
    put_u16(out, code);
    put_u16(out, maintenance);
    put_u32(out, 1);            // saves
    put_u32(out, 0xFFFFFFFF);
    put_u16(out, 1);            // saves, part 1
    put_u16(out, 0);            // saves, part 2
    put_u32(out, 0);
    put_u16(out, code);
    put_u16(out, maintenance);
    put_u16(out, code);
    put_u16(out, maintenance);
    for (std::uint16_t v : {0x0005, 0x0893, 0x0005, 0x0893, 0x0000, 0x0001}) put_u16(out, v);
    for (int i = 0; i < 5; ++i) put_u32(out, 0);
    auto put_date = [&](double julian, const char* name) {
        const JulianParts p = julian_parts(julian, name);
        put_u32(out, p.days);
        put_u32(out, p.milliseconds);
    };
    put_date(header.tdcreate, "TDCREATE");
    put_date(header.tdupdate, "TDUPDATE");
    put_u32(out, handseed < 0x7FFFFFFF ? static_cast<std::uint32_t>(handseed) : 0xFFFFFFFF);
    put_u32(out, 0);            // educational plot stamp
    put_u16(out, 0);
    put_u16(out, 1);            // saves part 1 minus part 2
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 1);            // saves
    for (int i = 0; i < 4; ++i) put_u32(out, 0);
    return out;
}

std::vector<std::uint8_t> template_section(const HeaderVars& header, kit::Version version) {
    std::vector<std::uint8_t> out;
    if (version >= kit::Version::AC1021) {
        put_u16(out, 1);  // one unit: the terminating zero
        put_u16(out, 0);
    } else {
        put_u16(out, 0);
    }
    put_u16(out, header.imperial ? 0 : 1);
    return out;
}

std::vector<std::uint8_t> write_dwg(const Drawing& drawing, kit::Version version) {
    return write_dwg(DrawingObjects(drawing), version);
}

std::vector<std::uint8_t> write_dwg(const ObjectSource& source, kit::Version version) {
    MemoryOutput out;
    write_dwg(source, version, out);
    return out.take();
}

void write_dwg(const ObjectSource& source, kit::Version version, FileOutput& out) {
    if (!can_write(version)) throw DwgWriteError(std::string("DWG ") + version_name(version) + " writing is not available");
    if (version == kit::Version::AC1021) return r2007::write_drawing(source, out);
    if (version >= kit::Version::AC1018) return write_paged(source, version, out);

    // The header variables, which come first, give the handle seed: the handle after the
    // objects' highest.
    const HeaderVars& hv = source.header();
    const Handle handseed = handseed_of(source);
    const Handle max_handle = handseed - 1;

    // The file header, written again with its locators and checksum at the end.
    std::vector<std::uint8_t> head;
    for (const char* c = version_name(version); *c != 0; ++c) head.push_back(static_cast<std::uint8_t>(*c));
    for (int i = 0; i < 5; ++i) head.push_back(0);
    head.push_back(version == kit::Version::AC1015 ? 0x0F : 0x00);  // maintenance release
    head.push_back(1);
    put_u32(head, 0);          // no preview image
    head.push_back(application_version(version));  // the version of the program that wrote it
    head.push_back(0);        // and its maintenance release
    put_u16(head, kCodePage);
    const int records = version >= kit::Version::AC1015 ? 6 : 5;
    put_u32(head, static_cast<std::uint32_t>(records));
    const std::size_t records_at = head.size();
    head.resize(head.size() + 9 * records + 2, 0);
    put(head, kFileHeaderEnd);
    const std::uint64_t start = out.size();
    out.write(head);

    Section sections[kMaxRecords];
    auto place = [&](int record, const std::vector<std::uint8_t>& bytes) {
        sections[record].offset = to32(out.size() - start);
        out.write(bytes);
        sections[record].size = to32(bytes.size());
    };
    place(0, header_section(hv, version, handseed));
    place(1, classes_section(source, version));
    // A little padding between the classes and the objects, as files of these versions carry.
    out.write_zeros(0x200);

    // Objects, straight into the file (their offsets are file positions).
    const ObjectCosts costs(source);
    Workers workers(costs.threads());
    WrittenData objects(out);
    const ObjectOffsets encoded = stream_objects(source, costs, version, to32(out.size() - start), objects, &workers);
    place(2, object_map(source, encoded, version));
    if (version >= kit::Version::AC1015) place(5, aux_header(hv, version, handseed));

    // Second header (R2000): the section locators and the handles of the tables again, for
    // recovery. R14 files are written without one; readers do without it.
    if (version >= kit::Version::AC1015) {
        const auto at = to32(out.size() - start);
        BitWriter sh(version);
        sh.write_bl(at);
        for (const char* c = version_name(version); *c != 0; ++c) sh.write_rc(static_cast<std::uint8_t>(*c));
        for (int i = 0; i < 5; ++i) sh.write_rc(0);
        // The file header's bytes again: maintenance release, the byte after it, the program's
        // version and maintenance release (a BS, low byte the version), the code page.
        sh.write_rc(version == kit::Version::AC1015 ? 0x0F : 0x00);
        sh.write_rc(1);
        sh.write_bs(application_version(version));
        sh.write_rs(kCodePage);
        sh.write_bs(static_cast<std::uint16_t>(records));
        for (int r = 0; r < records; ++r) {
            sh.write_rc(static_cast<std::uint8_t>(r));
            // Only the header variables, classes, object map and auxiliary header are repeated.
            const bool listed = r != 3 && r != 4;
            sh.write_bl(listed ? sections[r].offset : 0);
            sh.write_bl(listed ? sections[r].size : 0);
        }
        const Handle handles[14] = {max_handle + 1,     hv.block_control,    hv.layer_control, hv.style_control,
                                    hv.ltype_control,   hv.view_control,     hv.ucs_control,   hv.vport_control,
                                    hv.appid_control,   hv.dimstyle_control, hv.vx_control,    hv.dict_named,
                                    hv.dict_mlinestyle, hv.dict_group};
        sh.write_bs(14);
        for (int i = 0; i < 14; ++i) {
            std::uint8_t count = 0;
            for (Handle v = handles[i]; v != 0; v >>= 8) ++count;
            sh.write_rc(count);
            sh.write_rc(static_cast<std::uint8_t>(i));
            for (int k = count; k-- > 0;) sh.write_rc(static_cast<std::uint8_t>(handles[i] >> (8 * k)));
        }
        sh.align_byte();
        const auto& data = sh.bytes();
        std::vector<std::uint8_t> second;
        put(second, kSecondHeaderBegin);
        put_u32(second, static_cast<std::uint32_t>(4 + data.size() + 2 + 8));
        second.insert(second.end(), data.begin(), data.end());
        put_u16(second, crc16(std::span(second).subspan(16), kCrc16SectionSeed));
        for (int i = 0; i < 8; ++i) second.push_back(0);
        put(second, kSecondHeaderEnd);
        out.write(second);
    }

    place(4, template_section(hv));

    // Fill in the locators and the file header's checksum.
    for (int r = 0; r < records; ++r) {
        std::uint8_t* p = head.data() + records_at + 9 * r;
        p[0] = static_cast<std::uint8_t>(r);
        for (int k = 0; k < 4; ++k) p[1 + k] = static_cast<std::uint8_t>(sections[r].offset >> (8 * k));
        for (int k = 0; k < 4; ++k) p[5 + k] = static_cast<std::uint8_t>(sections[r].size >> (8 * k));
    }
    const std::size_t crc_at = records_at + 9 * records;
    const auto crc = static_cast<std::uint16_t>(crc16(std::span(head).first(crc_at), 0) ^ record_count_mask(records));
    head[crc_at] = static_cast<std::uint8_t>(crc & 0xFF);
    head[crc_at + 1] = static_cast<std::uint8_t>(crc >> 8);
    out.write_at(start, head);
}

}  // namespace kit::dwg

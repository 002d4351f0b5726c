// The file structures of a DWG file as the reader walks them: the version, the flat layout of
// R14 and R2000 (file header and its section locators), the framed header variables and classes
// sections, the object map and the objects it points at. R2004's pages are undone in
// read_r2004.cpp into the same sections.
#include "kit/dwg/read/read_dwg.h"

#include "kit/dwg/format/sentinels.h"
#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/format/dwg_classes.h"
#include "kit/dwg/format/header_fields.h"
#include "kit/dwg/format/object_map.h"
#include "kit/dwg/read/read_objects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace kit::dwg {

namespace {

std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
    if (at > b.size() || b.size() - at < 4) read_failure("the file ends inside its file header");
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

kit::Version version_of(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6) read_failure("the file is too short to be a drawing");
    const std::string tag(reinterpret_cast<const char*>(bytes.data()), 6);
    if (tag == "AC1014") return kit::Version::AC1014;
    if (tag == "AC1015") return kit::Version::AC1015;
    if (tag == "AC1018") return kit::Version::AC1018;
    if (tag == "AC1021") return kit::Version::AC1021;
    if (tag == "AC1024") return kit::Version::AC1024;
    if (tag == "AC1027") return kit::Version::AC1027;
    if (tag.rfind("AC", 0) == 0 || tag.rfind("MC0.0", 0) == 0) {
        // The code as the file spells it: the oldest are five characters ("AC1.2", "MC0.0").
        std::string code;
        for (char c : tag)
            if (std::isalnum(static_cast<unsigned char>(c)) || c == '.') code.push_back(c);
            else break;
        // Before R13 (AC1012) the codes were "MC0.0", "AC1.2" to "AC2.10" and "AC1001" to
        // "AC1009": drawings of another structure altogether.
        const bool before_r13 = code.find('.') != std::string::npos || (code.size() == 6 && code < "AC1012");
        read_failure("drawings of version " + code + (before_r13 ? " (before R13)" : "") +
                     " are not read; the kit reads AC1014 to AC1027");
    }
    read_failure("the file is not a drawing (no version code at its start)");
}

// The data of a section framed by sentinels, a size and a checksum. With `high_word` (files of
// R2010 and later whose maintenance release is above 3) a second long after the size holds its
// upper half, which must be zero for a section that fits the file.
std::span<const std::uint8_t> framed(std::span<const std::uint8_t> s, const std::uint8_t (&begin)[16],
                                     const std::uint8_t (&end)[16], const char* name, bool verify, bool high_word) {
    const std::string what = name;
    const std::size_t sizes = high_word ? 8 : 4;
    if (s.size() < 16 + sizes + 2 + 16) read_failure("the " + what + " section is too short");
    if (std::memcmp(s.data(), begin, 16) != 0) read_failure("the " + what + " section does not start with its mark");
    const std::uint32_t size = le32(s, 16);
    if (high_word && le32(s, 20) != 0) read_failure("the " + what + " section's size exceeds its data");
    if (size > s.size() - (16 + sizes + 2 + 16)) read_failure("the " + what + " section's size exceeds its data");
    const std::size_t crc_at = 16 + sizes + std::size_t{size};
    const std::uint16_t stored = static_cast<std::uint16_t>(s[crc_at] | s[crc_at + 1] << 8);
    if (verify && crc16(s.subspan(16, sizes + std::size_t{size}), kCrc16SectionSeed) != stored)
        read_failure("the " + what + " section's checksum does not match its data");
    if (std::memcmp(s.data() + crc_at + 2, end, 16) != 0) read_failure("the " + what + " section does not end with its mark");
    return s.subspan(16 + sizes, size);
}

// From R2007 the data of the header variables and classes sections begins with its size in
// bits, counted from there: its string stream ends at that size, and the references (of the
// header) follow it. Sets up `data` to read the texts from that stream, kept in `strings`, and
// returns where the data ends.
std::size_t split_r2007_data(BitReader& data, BitReader& strings) {
    const std::size_t bits = data.rl();
    if (bits > data.end()) read_failure("a section's size in bits exceeds its data");
    strings = split_string_stream(data, bits);
    data.set_string_stream(&strings);
    return bits;
}

// The bits after the last reference of the header variables from R2007 that the strict reading
// lets pass: twelve bytes and a byte's padding.
constexpr std::size_t kHeaderTrailingBits = 12 * 8 + 7;

// In the strict reading: a section's stream must end with its last field, but for the padding
// of its last byte (`padding` bits at most).
void expect_consumed(const BitReader& r, std::size_t padding, const char* section, const char* stream) {
    if (r.remaining() > padding)
        read_failure("the " + std::string(section) + " section: " + std::to_string(r.remaining()) + " bits of its " +
                     stream + " left over");
}

std::map<std::uint16_t, ClassInfo> read_classes(std::span<const std::uint8_t> data, kit::Version v, bool strict) {
    std::map<std::uint16_t, ClassInfo> classes;
    BitReader r(data, v);
    BitReader strings(data, v);
    if (v >= kit::Version::AC1021) split_r2007_data(r, strings);
    ReadFields io(r, r);
    std::uint16_t max_number = 0;
    class_section_head(io, max_number);
    // The records run to the end of the data; its last byte's padding is shorter than a record.
    // From R2007 the data ends exactly where the texts begin, and a record with its names
    // elsewhere takes at least 17 bits.
    const std::size_t least = v >= kit::Version::AC1021 ? 17 : 32;
    while (r.remaining() >= least) {
        ClassRecord record;
        fields(io, record);
        ClassInfo info;
        info.dxf_name = std::move(record.dxf);
        info.entity = record.entity;
        info.instances = record.instances;
        info.class_version = record.class_version;
        info.maintenance = record.maintenance;
        classes[record.number] = std::move(info);
    }
    if (strict) {
        expect_consumed(r, v >= kit::Version::AC1021 ? 0 : 7, "classes", "data");
        if (v >= kit::Version::AC1021) expect_consumed(strings, 0, "classes", "string stream");
    }
    return classes;
}

// The object map: handle and offset of every object, in pieces with their own checksums.
std::vector<std::pair<Handle, std::size_t>> read_object_map(std::span<const std::uint8_t> map, kit::Version v, bool verify) {
    std::vector<std::pair<Handle, std::size_t>> where;
    std::size_t at = 0;
    for (;;) {
        if (map.size() - at < 2) read_failure("the object map ends without its last piece");
        const std::size_t size = object_map_u16(map, at);
        if (size < kObjectMapEndSize || size > map.size() - at || map.size() - at - size < 2)
            read_failure("an object map piece larger than the map");
        const std::uint16_t stored = object_map_u16(map, at + size);
        if (verify && object_map_checksum(map.subspan(at, size)) != stored)
            read_failure("an object map piece's checksum does not match its data");
        if (size == kObjectMapEndSize) break;
        BitReader r(map, v, (at + 2) * 8, (at + size) * 8);
        Handle handle = 0;
        std::int64_t offset = 0;
        while (r.remaining() >= 8) {
            const std::uint64_t step = r.mc();
            const std::int64_t move = r.signed_mc();
            handle += step;
            if ((move > 0 && offset > INT64_MAX - move) || (move < 0 && offset < INT64_MIN - move))
                read_failure("an object offset out of range");
            offset += move;
            if (offset < 0) read_failure("an object offset before the start of the data");
            where.emplace_back(handle, static_cast<std::size_t>(offset));
        }
        at += size + 2;
    }
    return where;
}

struct Sections {
    std::span<const std::uint8_t> header, classes, handles, objects, templ;
};

// MEASUREMENT from the template section: a description (its length in 16-bit units of UTF-16
// from R2007, else in bytes) and then the measurement, 0 imperial, 1 metric.
std::uint16_t template_measurement(std::span<const std::uint8_t> t, kit::Version v) {
    auto u16 = [&](std::size_t at) {
        if (at > t.size() || t.size() - at < 2) read_failure("the template section ends inside its fields");
        return static_cast<std::uint16_t>(t[at] | (t[at + 1] << 8));
    };
    const std::size_t description = std::size_t{u16(0)} * (v >= kit::Version::AC1021 ? 2 : 1);
    return u16(2 + description);
}

Sections flat_sections(std::span<const std::uint8_t> bytes, kit::Version v) {
    // Records of the file header: number, offset and size of each section.
    const std::uint32_t records = le32(bytes, 0x15);
    if (records < 3 || records > 16) read_failure("the file header lists " + std::to_string(records) + " sections");
    const std::size_t crc_at = 0x19 + 9 * std::size_t{records};
    if (bytes.size() < crc_at + 2 + 16) read_failure("the file ends inside its file header");
    (void)v;
    Sections s;
    for (std::uint32_t i = 0; i < records; ++i) {
        const std::size_t at = 0x19 + 9 * std::size_t{i};
        const unsigned number = bytes[at];
        const std::uint32_t offset = le32(bytes, at + 1), size = le32(bytes, at + 5);
        // Every section the header locates must lie in the file, those the reader skips too: a
        // file cut short is refused.
        if (offset > bytes.size() || size > bytes.size() - offset)
            read_failure("section " + std::to_string(number) + " lies beyond the end of the file");
        if (number > 2 && number != 4) continue;
        const auto part = bytes.subspan(offset, size);
        if (number == 4) s.templ = part;
        if (number == 0) s.header = part;
        if (number == 1) s.classes = part;
        if (number == 2) s.handles = part;
    }
    if (s.header.empty() || s.classes.empty() || s.handles.empty())
        read_failure("the file header does not locate the header, classes and object map");
    s.objects = bytes;  // the map's offsets count from the start of the file
    return s;
}

}  // namespace

std::vector<std::uint8_t>* section_target(PagedSections& s, std::string_view name) {
    if (name == "AcDb:Header") return &s.header;
    if (name == "AcDb:Classes") return &s.classes;
    if (name == "AcDb:Handles") return &s.handles;
    if (name == "AcDb:AcDbObjects") return &s.objects;
    if (name == "AcDb:Template") return &s.templ;
    return nullptr;
}

DwgFile read_drawing(std::span<const std::uint8_t> bytes, const DwgReadOptions& options) {
    const bool verify = options.verify_checksums;
    DwgFile file;
    const kit::Version v = version_of(bytes);
    file.version = v;
    PagedSections paged;
    Sections s;
    if (v == kit::Version::AC1021) {
        paged = read_r2007_sections(bytes);
        s = {paged.header, paged.classes, paged.handles, paged.objects, paged.templ};
    } else if (v >= kit::Version::AC1018) {
        paged = read_paged_sections(bytes, v, verify);
        s = {paged.header, paged.classes, paged.handles, paged.objects, paged.templ};
    } else {
        s = flat_sections(bytes, v);
    }

    // The byte after the version's padding: the maintenance release.
    const bool high_word = v >= kit::Version::AC1024 && bytes.size() > 0x0B && bytes[0x0B] > 3;
    Handle handseed = 0;
    {
        const auto data = framed(s.header, kHeaderBegin, kHeaderEnd, "header variables", verify, high_word);
        BitReader r(data, v);
        try {
            if (v >= kit::Version::AC1021) {
                BitReader strings(data, v);
                const std::size_t end = split_r2007_data(r, strings);
                BitReader handles(data, v, end);
                read_header_vars(r, handles, file.drawing.header, handseed);
                if (options.strict) {
                    expect_consumed(r, 0, "header variables", "data");
                    expect_consumed(strings, 0, "header variables", "string stream");
                    // Files of other writers follow the last reference with up to a dozen
                    // bytes no reader decodes; the kit's own end in the last byte's padding.
                    file.header_handle_bits_left = handles.remaining();
                    expect_consumed(handles, kHeaderTrailingBits, "header variables", "handle stream");
                }
            } else {
                read_header_vars(r, r, file.drawing.header, handseed);
                if (options.strict) expect_consumed(r, 7, "header variables", "data");
            }
        } catch (const kit::Error& e) {
            if (!options.strict) throw;
            const std::string why = e.what();
            if (why.find("left over") != std::string::npos) throw;
            read_failure("the header variables: " + why.substr(why.rfind("DWG: ", 0) == 0 ? 5 : 0) + " (at bit " +
                         std::to_string(r.position()) + ")");
        }
    }
    // The measurement stands in the template section; a file without one is imperial.
    if (!s.templ.empty()) file.drawing.header.imperial = template_measurement(s.templ, v) == 0;
    file.classes = read_classes(
        framed(s.classes, kClassesBegin, kClassesEnd, "classes", verify, high_word), v, options.strict);
    const auto& classes = file.classes;
    auto where = read_object_map(s.handles, v, verify);
    std::stable_sort(where.begin(), where.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    const HeaderVars& hv = file.drawing.header;
    ObjectContext ctx;
    ctx.version = v;
    ctx.classes = &classes;
    ctx.verify_checksums = verify;
    ctx.strict = options.strict;
    static_cast<StandardRecords&>(ctx) = standard_records(hv);

    std::unordered_set<Handle> seen;
    std::unordered_map<Handle, Handle> next_entity;  // until R2000: the chain of each block's entities
    std::vector<std::pair<std::size_t, std::pair<Handle, Handle>>> chains;  // block record index, first and last
    for (const auto& [handle, offset] : where) {
        DecodedObject o = decode_object(s.objects, offset, ctx);
        if (o.handle != handle) read_failure("the object map names handle " + std::to_string(handle) + " for an object of handle " + std::to_string(o.handle));
        if (!seen.insert(handle).second) read_failure("two objects of handle " + std::to_string(handle));
        if (v < kit::Version::AC1018 && o.entity) next_entity[handle] = o.next;
        if (!o.object) {
            ++file.report.objects_skipped;
            ++file.report.skipped_by_kind[o.kind];
            if (o.entity) ++file.report.skipped_entities_by_kind[o.kind];
            continue;
        }
        if (v < kit::Version::AC1018 && holds<BlockRecord>(*o.object) && o.first_entity != 0)
            chains.push_back({file.drawing.objects.size(), {o.first_entity, o.last_entity}});
        ++file.report.objects_read;
        file.drawing.objects.push_back(std::move(*o.object));
    }
    // A block record of R14 and R2000 names its first and last entity; the entities between
    // follow from their next links. A chain that leaves the objects read or loops ends the file.
    for (const auto& [index, ends] : chains) {
        auto& br = *object_if<BlockRecord>(file.drawing.objects[index]);
        Handle h = ends.first;
        for (;;) {
            if (next_entity.count(h) == 0) read_failure("a block's entity chain names a missing entity");
            if (br.entities.size() >= next_entity.size()) read_failure("a block's entity chain loops");
            br.entities.push_back(h);
            if (h == ends.second) break;
            h = next_entity[h];
        }
    }
    file.handseed = handseed;
    return file;
}

}  // namespace kit::dwg

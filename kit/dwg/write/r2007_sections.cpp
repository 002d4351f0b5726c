#include "kit/dwg/write/r2007_sections.h"

#include "kit/dwg/codec/byte_order.h"
#include "kit/dwg/format/header_fields.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/write/file_output.h"
#include "kit/parallel.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace kit::dwg::r2007 {

namespace {

void put_u8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
// A text of these sections: its length in UTF-16 units with the closing NUL, then the units.
void put_text(std::vector<std::uint8_t>& out, std::string_view ascii) {
    put_u16(out, static_cast<std::uint16_t>(ascii.size() + 1));
    for (char c : ascii) put_u16(out, static_cast<std::uint8_t>(c));
    put_u16(out, 0);
}
// The 16-byte check a text carries in front of it; left zero.
void put_text_check(std::vector<std::uint8_t>& out) { out.insert(out.end(), 16, 0); }

constexpr std::string_view kAppVersion = "1.0";
constexpr std::string_view kAppComment = "Linnet";
constexpr std::string_view kAppProduct = "Linnet raster to vector conversion";

// The body shared by the application info and its history entry.
void put_app_info_body(std::vector<std::uint8_t>& out) {
    put_text(out, "AppInfoDataList");
    put_u32(out, 3);  // texts that follow
    put_text_check(out);
    put_text(out, kAppVersion);
    put_text_check(out);
    put_text(out, kAppComment);
    put_text_check(out);
    put_text(out, kAppProduct);
}

std::uint32_t whole_pages(std::size_t size, std::uint32_t at_least) {
    return static_cast<std::uint32_t>(std::max<std::size_t>(at_least, (size + at_least - 1) / at_least * at_least));
}

}  // namespace

std::vector<std::uint8_t> app_info_section() {
    std::vector<std::uint8_t> out;
    put_u32(out, 3);  // class version
    put_app_info_body(out);
    return out;
}

std::vector<std::uint8_t> app_info_history_section() {
    std::vector<std::uint8_t> out;
    put_text_check(out);  // the entry's id
    put_u32(out, 0);
    put_app_info_body(out);
    return out;
}

std::vector<std::uint8_t> rev_history_section() {
    std::vector<std::uint8_t> out;
    put_u32(out, 0);  // class version
    put_u32(out, 0);  // minor version
    put_u32(out, 1);  // one entry ...
    put_u32(out, 0);  // ... of no revision
    return out;
}

std::vector<std::uint8_t> obj_free_space_section(std::uint64_t objects, double tdupdate) {
    std::vector<std::uint8_t> out;
    put_u32(out, 0);
    put_u32(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(objects, 0xFFFFFFFFu)));
    const JulianParts t = julian_parts(tdupdate, "TDUPDATE");
    put_u32(out, t.days);
    put_u32(out, t.milliseconds);
    put_u32(out, 0);  // objects address: the objects have a section of their own
    put_u8(out, 4);   // four table sizes
    put_u64(out, 0x32);
    put_u64(out, 0x64);
    put_u64(out, 0x200);
    put_u64(out, 0xFFFFFFFF);
    return out;
}

namespace {

// The sections before the objects, in file order: the summary (whose address the file's first
// bytes give), the application info and its history, the file dependencies (stored as they are,
// in pages of whole 0x80 bytes; the dependencies flagged as genuine files flag them) and the
// revision history.
std::vector<Section> sections_before_objects(const HeaderVars& hv) {
    std::vector<Section> s;
    auto summary = summary_info(hv, kit::Version::AC1021);
    auto info = app_info_section();
    auto history = app_info_history_section();
    auto dependencies = file_dependencies();
    // Page sizes first: the data moves into the sections below.
    const auto summary_page = whole_pages(summary.size(), 0x80), info_page = whole_pages(info.size(), 0x80),
               history_page = whole_pages(history.size(), 0x80),
               dependencies_page = whole_pages(dependencies.size(), 0x80);
    s.push_back({"AcDb:SummaryInfo", std::move(summary), false, summary_page});
    s.push_back({"AcDb:AppInfo", std::move(info), false, info_page});
    s.push_back({"AcDb:AppInfoHistory", std::move(history), false, history_page});
    s.push_back({"AcDb:FileDepList", std::move(dependencies), false, dependencies_page, 2});
    s.push_back({"AcDb:RevHistory", rev_history_section(), true, 0x1000});
    return s;
}

Section objects_section(std::vector<std::uint8_t> data) { return {"AcDb:AcDbObjects", std::move(data), true, 0xF800}; }

// The sections after the objects, in file order; the core sections' data moves into them.
std::vector<Section> sections_after_objects(CoreSections& core, std::uint64_t objects, double tdupdate) {
    std::vector<Section> s;
    const auto aux_page = whole_pages(core.aux_header.size(), 0x800), header_page = whole_pages(core.header.size(), 0x800);
    s.push_back({"AcDb:ObjFreeSpace", obj_free_space_section(objects, tdupdate), true, 0xF800});
    s.push_back({"AcDb:Template", std::move(core.template_data), true, 0x400});
    s.push_back({"AcDb:Handles", std::move(core.object_map), true, 0xF800});
    s.push_back({"AcDb:Classes", std::move(core.classes), true, 0xF800});
    s.push_back({"AcDb:AuxHeader", std::move(core.aux_header), true, aux_page});
    s.push_back({"AcDb:Header", std::move(core.header), true, header_page});
    return s;
}

}  // namespace

std::vector<Section> file_sections(CoreSections core, std::uint64_t objects, const HeaderVars& hv) {
    std::vector<Section> s = sections_before_objects(hv);
    s.push_back(objects_section(std::move(core.objects)));
    for (auto& after : sections_after_objects(core, objects, hv.tdupdate)) s.push_back(std::move(after));
    return s;
}

Layout write_file(CoreSections core, std::uint64_t objects, const HeaderVars& hv, const FilePrefix& prefix) {
    return write_file(file_sections(std::move(core), objects, hv), prefix);
}

namespace {

// The objects section's data as the encoder hands it on: its pages made while the next window is
// encoded. Each run tells how many pages the file will have, by the share of the room of the
// objects' bytes handed on so far.
class Objects2007 final : public ObjectData {
public:
    // `later_pages`: about how many pages the sections after the objects take.
    Objects2007(FileWriter& writer, std::size_t total_room, std::size_t later_pages)
        : writer_(writer), total_(total_room), later_(later_pages) {}
    std::size_t take(std::span<const std::uint8_t> bytes, std::size_t done) override {
        const std::size_t cut = writer_.take(bytes);
        if (done > 0 && total_ > 0)
            writer_.expect_pages(static_cast<std::size_t>(static_cast<double>(writer_.pages()) * static_cast<double>(total_) /
                                                          static_cast<double>(done)) +
                                 later_);
        return cut;
    }
    void make(std::size_t i) override { writer_.make(i); }
    void place() override { writer_.place(); }

private:
    FileWriter& writer_;
    std::size_t total_, later_;
};

}  // namespace

void write_drawing(const ObjectSource& source, FileOutput& out) {
    constexpr kit::Version version = kit::Version::AC1021;
    const HeaderVars& hv = source.header();
    FilePrefix prefix;
    prefix.app_version = application_version(version);
    prefix.codepage = kCodePage;
    const ObjectCosts costs(source);
    FileWriter writer(prefix, out, costs.encoded_size_bound() / 0xF800 + 16);
    Workers workers(costs.threads());
    writer.use(&workers);
    for (const auto& s : sections_before_objects(hv)) writer.add(s);
    // The objects section: a marker, then the objects; the map's offsets count from its start.
    writer.begin(objects_section({}));
    const std::uint8_t marker[4] = {0xCA, 0x0D, 0x00, 0x00};
    writer.take(marker);
    writer.place();
    // The object map takes four to five bytes an object.
    Objects2007 objects(writer, costs.encoded_size_bound(), source.size() * 9 / 2 / 0xF800);
    const ObjectOffsets encoded = stream_objects(source, costs, version, sizeof marker, objects, &workers);
    writer.end();
    const std::size_t object_count = encoded.offset.size();
    CoreSections core;
    core.object_map = object_map(source, encoded, version);
    // A short map of irregular handles (a drawing read from another program's file, say) may not
    // compress, and its page would be stored as it is, which readers that decompress every page
    // cannot read. Zeros after the map's last piece, which its readers pass over, make it compress.
    while (page_kept_as_it_is(core.object_map)) core.object_map.resize(core.object_map.size() + 8, 0);
    core.classes = classes_section(source, version);
    core.aux_header = aux_header(hv, version, encoded.handseed);
    core.header = header_section(hv, version, encoded.handseed);
    core.template_data = template_section(hv, version);
    for (const auto& s : sections_after_objects(core, object_count, hv.tdupdate)) writer.add(s);
    writer.finish();
}

std::vector<std::uint8_t> write_drawing(const ObjectSource& source) {
    MemoryOutput out;
    write_drawing(source, out);
    return out.take();
}

std::vector<std::uint8_t> write_drawing(const Drawing& drawing) { return write_drawing(DrawingObjects(drawing)); }

}  // namespace kit::dwg::r2007

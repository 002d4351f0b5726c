// The AC1021 file structure read back by the independent reader of r2007_decoders: every section
// comes back whole, the maps and the header block agree with where the pages went, and the
// Reed-Solomon coding repairs damaged bytes.
#include "kit/database.h"
#include "kit/dwg/codec/r2007_codec.h"
#include "kit/dwg/write/r2007_file.h"
#include "kit/r2007_decoders.h"
#include "kit/save.h"
#include "readers/readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <fstream>
#include <iterator>
#include <map>
#include <random>

namespace r2007 = kit::dwg::r2007;

namespace {

std::vector<std::uint8_t> patterned(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(rng() % 5 == 0 ? rng() : (i / 7) % 13);
    return v;
}

std::vector<r2007::Section> sample_sections() {
    std::vector<r2007::Section> s;
    s.push_back({"AcDb:SummaryInfo", patterned(76, 1), false, 0x80});
    s.push_back({"AcDb:Preview", patterned(1000, 2), false, 0x400});
    s.push_back({"AcDb:AcDbObjects", patterned(200000, 3)});  // four pages of 0xF800
    s.push_back({"AcDb:Template", {0, 0, 1, 0}, true, 0x400});
    s.push_back({"AcDb:Handles", patterned(700, 4)});
    s.push_back({"AcDb:Classes", patterned(2400, 5)});
    s.push_back({"AcDb:Header", patterned(800, 6), true, 0x800});
    return s;
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

void expect_sections(const r2007_test::File& f, const std::vector<r2007::Section>& sections) {
    ASSERT_EQ(f.error, "");
    // One record per section and an empty one at the end, as genuine files have.
    ASSERT_EQ(f.sections.size(), sections.size() + 1);
    EXPECT_EQ(f.sections.back().name, "");
    EXPECT_TRUE(f.sections.back().pages.empty());
    for (std::size_t i = 0; i < sections.size(); ++i) {
        SCOPED_TRACE(sections[i].name);
        EXPECT_EQ(f.sections[i].name, sections[i].name);
        EXPECT_EQ(f.sections[i].encoding, sections[i].compressed ? 4u : 1u);
        EXPECT_EQ(f.sections[i].data, sections[i].data);
    }
}

}  // namespace

TEST(R2007File, SectionsReadBackWholeThroughThePageAndSectionMaps) {
    const auto sections = sample_sections();
    const auto layout = r2007::write_file(sections, {});
    const auto& file = layout.file;
    const auto f = r2007_test::read_file(file);
    expect_sections(f, sections);
    EXPECT_EQ(f.corrected, 0);

    ASSERT_EQ(f.header.size(), 34u);
    EXPECT_EQ(f.header[0], 0x70u);
    EXPECT_EQ(f.header[1], file.size());
    EXPECT_EQ(f.header[29], 0x60100u);
    // The header fields carry their own check, and the preamble checks the stored body.
    {
        std::vector<std::uint8_t> fields;
        for (std::size_t i = 0; i < 34; ++i)
            for (int k = 0; k < 8; ++k) fields.push_back(static_cast<std::uint8_t>((i == 33 ? 0 : f.header[i]) >> (8 * k)));
        EXPECT_EQ(r2007::crc64_normal(fields), f.header[33]);
    }
    EXPECT_GT(f.header_body_length, 0) << "the header fields are stored compressed";
    // The header block again at the end of the file.
    const std::size_t copy_at = 0x480 + f.header[9];
    ASSERT_EQ(copy_at + 0x400, file.size());
    EXPECT_TRUE(std::equal(file.begin() + 0x80, file.begin() + 0x480, file.begin() + static_cast<std::ptrdiff_t>(copy_at)));

    // The page map lists every page in file order: both page maps, the data pages, both section maps.
    ASSERT_EQ(f.pages.size(), layout.pages.size() + 4);
    EXPECT_EQ(f.header[12], f.pages.size());
    EXPECT_EQ(f.pages[0].offset, 0x480u);
    EXPECT_EQ(f.pages[1].offset, 0x480 + f.header[5]);
    for (std::size_t i = 0; i < layout.pages.size(); ++i) {
        EXPECT_EQ(f.pages[i + 2].offset, layout.pages[i].file_offset);
        EXPECT_EQ(f.pages[i + 2].size, layout.pages[i].file_size);
        EXPECT_EQ(f.pages[i + 2].id, layout.pages[i].id);
        EXPECT_EQ(layout.pages[i].file_size % 0x20, 0u);
    }
    EXPECT_EQ(f.pages.back().offset + f.pages.back().size, copy_at);
    // Objects of 200000 bytes in pages of at most 0xF800, all compressed below their size.
    int object_pages = 0;
    for (const auto& p : layout.pages) {
        if (p.section != "AcDb:AcDbObjects") continue;
        ++object_pages;
        EXPECT_LE(p.uncompressed_size, 0xF800u);
        EXPECT_LT(p.stored_size, p.uncompressed_size);
    }
    EXPECT_EQ(object_pages, 4);
    // The first 0x80 bytes point at the summary and the preview.
    EXPECT_EQ(u32_at(file, 0x20), layout.pages[0].file_offset);
    EXPECT_EQ(u32_at(file, 0x0D), layout.pages[1].file_offset);
    EXPECT_EQ(u32_at(file, 0x28), 0x80u);
}

TEST(R2007File, DamagedBytesAreRepairedByTheReedSolomonCoding) {
    const auto sections = sample_sections();
    const auto layout = r2007::write_file(sections, {});
    const auto header_page = layout.pages.back();  // AcDb:Header
    const std::size_t data_blocks = ((header_page.stored_size + 7) / 8 * 8 + 250) / 251;
    struct Case {
        const char* what;
        std::vector<std::size_t> at;
        bool repaired;
    };
    std::vector<std::size_t> header_run, too_many;
    for (std::size_t i = 0; i < 24; ++i) header_run.push_back(0x80 + 300 + i);
    for (std::size_t i = 0; i < 27; ++i) too_many.push_back(0x80 + 300 + i);
    std::vector<std::size_t> data_run;
    for (std::size_t i = 0; i < 2 * data_blocks; ++i) data_run.push_back(header_page.file_offset + 40 + i);
    const Case cases[] = {
        {"one byte of the header block", {0x80 + 17}, true},
        {"24 bytes in a row in the header block", header_run, true},
        {"27 bytes in a row in the header block", too_many, false},
        {"one byte of the page map", {0x480 + 5}, true},
        {"two bytes a codeword in a row of a data page", data_run, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto bad = layout.file;
        for (auto at : c.at) bad[at] = static_cast<std::uint8_t>(bad[at] ^ 0x5A);
        const auto f = r2007_test::read_file(bad);
        if (c.repaired) {
            expect_sections(f, sections);
            EXPECT_EQ(f.corrected, static_cast<int>(c.at.size()));
        } else {
            EXPECT_NE(f.error, "");
        }
    }
}

TEST(R2007File, LibdxfrwStillReadsADrawingWithOneDamagedByteInItsHeaderBlock) {
    // libdxfrw corrects the header block with the Reed-Solomon coding. (LibreDWG only takes the
    // codewords apart, so a damaged byte it uses stops it; it is not asked here.)
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(LINNET_BINARY_DIR) / "r2007_damaged";
    fs::create_directories(dir);
    kit::Database db;
    const auto layer = db.add_layer("Layer1", kit::Color::from_rgb(10, 200, 130));
    for (int i = 0; i < 3; ++i) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layer;
        for (int k = 0; k < 4; ++k) pl->vertices.push_back({i + 0.5 * k, 2.0 * k - i});
        db.add_entity(std::move(pl));
    }
    // The same bytes at every run, so that a failure can be reproduced.
    db.header().fix_clock(2460311.0);  // 1 January 2024, 0:00 universal time
    const fs::path good = dir / "good.dwg";
    kit::save(db, good.string(), kit::FileType::Dwg, kit::Version::AC1021);
    std::ifstream in(good, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 0x480u);
    const auto expected = readers::read(readers::Reader::Libdxfrw, good.string());
    ASSERT_TRUE(expected.ran) << expected.raw;
    ASSERT_EQ(expected.count("LWPOLYLINE"), 3) << expected.raw;
    // Bytes of each of the three interleaved codewords, in the data and in the parity.
    for (std::size_t at : {0x80u + 1, 0x80u + 17, 0x80u + 3 * 20, 0x80u + 3 * 60, 0x80u + 3 * 128 + 2, 0x80u + 3 * 245}) {
        SCOPED_TRACE(at);
        auto bad = bytes;
        bad[at] = static_cast<char>(bad[at] ^ 0x5A);
        const fs::path p = dir / "damaged.dwg";
        std::ofstream(p, std::ios::binary).write(bad.data(), static_cast<std::streamsize>(bad.size()));
        const auto r = readers::read(readers::Reader::Libdxfrw, p.string());
        ASSERT_TRUE(r.ran) << r.raw;
        EXPECT_EQ(r.errors, expected.errors) << r.raw;
        EXPECT_EQ(r.entities, expected.entities) << r.raw;
        ASSERT_EQ(r.layers.size(), expected.layers.size()) << r.raw;
        for (std::size_t i = 0; i < r.layers.size(); ++i) EXPECT_EQ(r.layers[i].name, expected.layers[i].name);
    }
}

TEST(R2007File, SectionsWithoutNameOrDataOrNamedTwiceAreRefused) {
    auto twice = sample_sections();
    twice.push_back(twice[0]);
    EXPECT_THROW(r2007::write_file(twice, {}), std::invalid_argument);
    auto empty = sample_sections();
    empty[2].data.clear();
    EXPECT_THROW(r2007::write_file(empty, {}), std::invalid_argument);
    auto unnamed = sample_sections();
    unnamed[1].name.clear();
    EXPECT_THROW(r2007::write_file(unnamed, {}), std::invalid_argument);
}

#include "kit/dwg/write/r2007_sections.h"

TEST(R2007Sections, TheFileHoldsTheCoreSectionsAndTheBookkeepingReadersExpect) {
    r2007::CoreSections core;
    core.header = patterned(900, 11);
    core.classes = patterned(2000, 12);
    core.objects = patterned(150000, 13);
    core.object_map = patterned(600, 14);
    core.aux_header = patterned(123, 15);
    core.template_data = {0, 0, 0, 0};
    kit::dwg::HeaderVars hv;
    hv.tdcreate = 2460999.5;
    hv.tdupdate = 2461000.25;
    hv.tdindwg = 0.75;
    const auto layout = r2007::write_file(core, 1234, hv);
    const auto f = r2007_test::read_file(layout.file);
    ASSERT_EQ(f.error, "");
    std::map<std::string, std::vector<std::uint8_t>> got;
    for (const auto& s : f.sections) got[s.name] = s.data;
    EXPECT_EQ(got["AcDb:Header"], core.header);
    EXPECT_EQ(got["AcDb:Classes"], core.classes);
    EXPECT_EQ(got["AcDb:AcDbObjects"], core.objects);
    EXPECT_EQ(got["AcDb:Handles"], core.object_map);
    EXPECT_EQ(got["AcDb:AuxHeader"], core.aux_header);
    EXPECT_EQ(got["AcDb:Template"], core.template_data);
    for (const char* name :
         {"AcDb:SummaryInfo", "AcDb:AppInfo", "AcDb:AppInfoHistory", "AcDb:FileDepList", "AcDb:RevHistory", "AcDb:ObjFreeSpace"})
        EXPECT_FALSE(got[name].empty()) << name;

    // Summary: eight empty UTF-16 texts (a length of 1 for the closing zero, then the zero), the
    // editing time, creation and update dates in days and milliseconds, no custom properties.
    const auto& summary = got["AcDb:SummaryInfo"];
    ASSERT_EQ(summary.size(), 8u * 4 + 3 * 8 + 2 + 8);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(summary[4 * i] | summary[4 * i + 1] << 8, 1) << "text " << i;
        EXPECT_EQ(summary[4 * i + 2] | summary[4 * i + 3] << 8, 0) << "text " << i;
    }
    EXPECT_EQ(u32_at(summary, 32), 0u);
    EXPECT_EQ(u32_at(summary, 36), 86400000u * 3 / 4);
    EXPECT_EQ(u32_at(summary, 40), 2460999u);
    EXPECT_EQ(u32_at(summary, 44), 86400000u / 2);
    EXPECT_EQ(u32_at(summary, 48), 2461000u);
    EXPECT_EQ(u32_at(summary, 52), 86400000u / 4);
    // File dependencies: no features, no files.
    EXPECT_EQ(got["AcDb:FileDepList"], std::vector<std::uint8_t>(8, 0));
    // The summary comes first in the file, as the pages of genuine files have it.
    ASSERT_FALSE(f.sections.empty());
    std::int64_t first_id = std::numeric_limits<std::int64_t>::max();
    std::string first;
    for (const auto& s : f.sections)
        for (const auto& p : s.pages)
            if (p.id < first_id) first_id = p.id, first = s.name;
    EXPECT_EQ(first, "AcDb:SummaryInfo");

    // Application info: class version 3, then "AppInfoDataList" as a counted UTF-16 text.
    const auto& info = got["AcDb:AppInfo"];
    ASSERT_GE(info.size(), 6u + 32u);
    EXPECT_EQ(u32_at(info, 0), 3u);
    EXPECT_EQ(info[4] | (info[5] << 8), 16);
    std::string name;
    for (std::size_t i = 0; i < 15; ++i) name.push_back(static_cast<char>(info[6 + 2 * i]));
    EXPECT_EQ(name, "AppInfoDataList");
    // Object free space: the object count and the update time in days and milliseconds.
    const auto& space = got["AcDb:ObjFreeSpace"];
    ASSERT_EQ(space.size(), 53u);
    EXPECT_EQ(u32_at(space, 4), 1234u);
    EXPECT_EQ(u32_at(space, 8), 2461000u);
    EXPECT_EQ(u32_at(space, 12), 86400000u / 4);
    EXPECT_EQ(space[20], 4);
}

#include "kit/database.h"
#include "kit/dwg/write/dwg_sections.h"
#include "kit/dwg/write/from_database.h"

TEST(R2007Sections, ADrawingsSectionsComeFromTheObjectEncoder) {
    kit::Database db;
    auto layer = db.add_layer("Layer1", kit::Color::from_rgb(255, 0, 0));
    for (int i = 0; i < 300; ++i) {
        auto l = std::make_unique<kit::Line>();
        l->layer = layer;
        l->start = {i * 1.5, 0, 0};
        l->end = {i * 1.5, 10, 0};
        db.add_entity(std::move(l));
    }
    db.audit(true);
    db.zoom_extents(1.02);
    const auto model = kit::dwg::from_database(db, kit::Version::AC1021);
    const auto bytes = r2007::write_drawing(model);
    const auto f = r2007_test::read_file(bytes);
    ASSERT_EQ(f.error, "");
    std::map<std::string, std::vector<std::uint8_t>> got;
    for (const auto& s : f.sections) got[s.name] = s.data;
    const auto encoded = kit::dwg::encode_objects(model, kit::Version::AC1021);
    // The objects section: its marker, then every object as the encoder gives it, in order.
    const auto& objects = got["AcDb:AcDbObjects"];
    ASSERT_GE(objects.size(), 4u);
    EXPECT_EQ(u32_at(objects, 0), 0x0DCAu);
    std::size_t at = 4;
    for (const auto& [h, data] : encoded.objects) {
        ASSERT_LE(at + data.size(), objects.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), objects.begin() + static_cast<std::ptrdiff_t>(at))) << h;
        at += data.size();
    }
    EXPECT_EQ(at, objects.size());
    EXPECT_TRUE(std::equal(std::begin(kit::dwg::kHeaderBegin), std::end(kit::dwg::kHeaderBegin), got["AcDb:Header"].begin()));
    EXPECT_TRUE(std::equal(std::begin(kit::dwg::kClassesBegin), std::end(kit::dwg::kClassesBegin), got["AcDb:Classes"].begin()));
    EXPECT_FALSE(got["AcDb:Handles"].empty());
    EXPECT_EQ(got["AcDb:Template"], kit::dwg::template_section(model, kit::Version::AC1021));
}

// Files of many pages, whose page maps take more or less room than a typical file's: every page
// still stands where the page map says and every section reads back whole.
TEST(R2007File, ManyPagesStandWhereThePageMapSays) {
    struct Case {
        const char* name;
        std::size_t size, page_size;
        bool random;  // incompressible pages, or pages of one repeated pattern
    };
    const Case cases[] = {{"47 patterned pages", 47 * 0x100, 0x100, false},
                          {"300 random pages", 300 * 0x100, 0x100, true},
                          {"150 patterned pages", 150 * 0x100 - 5, 0x100, false},
                          {"700 random pages", 700 * 0x80 + 3, 0x80, true}};
    std::mt19937 rng(7);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> data(c.size);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(c.random ? rng() : i % 7);
        std::vector<r2007::Section> sections;
        sections.push_back({"AcDb:SummaryInfo", patterned(76, 1), false, 0x80});
        sections.push_back({"AcDb:AcDbObjects", data, true, static_cast<std::uint32_t>(c.page_size)});
        sections.push_back({"AcDb:Header", patterned(800, 6), true, 0x800});
        const auto layout = r2007::write_file(sections, {});
        const auto f = r2007_test::read_file(layout.file);
        expect_sections(f, sections);
        ASSERT_EQ(f.pages.size(), layout.pages.size() + 4);
        for (std::size_t i = 0; i < layout.pages.size(); ++i) {
            EXPECT_EQ(f.pages[i + 2].offset, layout.pages[i].file_offset);
            EXPECT_EQ(f.pages[i + 2].size, layout.pages[i].file_size);
        }
        EXPECT_EQ(u32_at(layout.file, 0x20), layout.pages[0].file_offset);
    }
    // Pages of many different sizes, one a section: a page map of few entries that compresses
    // poorly.
    std::vector<r2007::Section> sections;
    for (int i = 0; i < 40; ++i) {
        std::vector<std::uint8_t> data(1 + rng() % 20000);
        for (auto& b : data) b = static_cast<std::uint8_t>(rng());
        sections.push_back({"S" + std::to_string(i), data, i % 3 != 0, 0x8000});
    }
    const auto layout = r2007::write_file(sections, {});
    expect_sections(r2007_test::read_file(layout.file), sections);
}

#include "kit/dwg/read/read_dwg.h"

// A drawing of tens of thousands of entities: its model space block lists them all, a run of
// handles that fills whole pages. Written with the shortest handles it hardly compresses, and a
// page that does not shrink is one readers take apart differently; the drawing reads back whole
// in the kit and in both readers, without an error.
TEST(R2007File, TensOfThousandsOfEntitiesReadBackWhole) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::path(LINNET_BINARY_DIR) / "r2007_large";
    fs::create_directories(dir);
    constexpr int kSquares = 42025;  // a 205 x 205 grid: its second objects page does not compress
    kit::Database db;
    const auto layer = db.add_layer("Layer1", kit::Color::from_rgb(10, 200, 130));
    for (int i = 0; i < kSquares; ++i) {
        auto pl = std::make_unique<kit::Polyline>();
        pl->layer = layer;
        const double x = (i % 205) * 8.0, y = (i / 205) * 8.0;
        pl->vertices = {{x, y}, {x + 4, y}, {x + 4, y + 4}, {x, y + 4}};
        pl->set_closed(true);
        db.add_entity(std::move(pl));
    }
    db.audit(true);
    db.zoom_extents(1.02);
    const fs::path p = dir / "squares.dwg";
    kit::save(db, p.string(), kit::FileType::Dwg, kit::Version::AC1021);
    std::ifstream in(p, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Every coded page of more than one codeword's data gets smaller, the whole pages of the
    // model space's list of entities too, which readers would otherwise take apart differently.
    const auto f = r2007_test::read_file(bytes);
    ASSERT_EQ(f.error, "");
    int whole_pages = 0;
    for (const auto& s : f.sections) {
        if (s.encoding != 4) continue;
        for (const auto& pg : s.pages) {
            if (pg.uncompressed > 248) {
                EXPECT_LT(pg.compressed, pg.uncompressed) << s.name << " page " << pg.id;
            }
            if (pg.uncompressed == 0xF800) ++whole_pages;
        }
    }
    EXPECT_GT(whole_pages, 1) << "the drawing no longer fills several pages";

    const auto back = kit::dwg::read_file(p.string());
    const auto entities = back->entities(back->model_space());
    ASSERT_EQ(entities.size(), static_cast<std::size_t>(kSquares));
    const auto* last = dynamic_cast<const kit::Polyline*>(entities.back());
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->vertices.size(), 4u);
    EXPECT_EQ(last->vertices[2].x, (204 * 8.0) + 4);
    EXPECT_EQ(last->vertices[2].y, (204 * 8.0) + 4);

    for (auto reader : {readers::Reader::Libdxfrw, readers::Reader::Libredwg}) {
        const auto r = readers::read(reader, p.string());
        SCOPED_TRACE(r.reader + ": " + r.raw.substr(0, 1000));
        ASSERT_TRUE(r.ran);
        EXPECT_EQ(r.version, "AC1021");
        ASSERT_EQ(r.layers.size(), 2u);
        EXPECT_EQ(r.count("LWPOLYLINE"), kSquares);
        EXPECT_EQ(r.total_entities(), kSquares);
        if (reader == readers::Reader::Libdxfrw) {
            // From R2004 libdxfrw reports BAD_READ_OBJECTS for genuine files too, after reading all.
            for (const auto& e : r.errors) EXPECT_EQ(e, "read: BAD_READ_OBJECTS");
        } else {
            EXPECT_TRUE(r.errors.empty()) << r.raw.substr(0, 1000);
        }
    }
}

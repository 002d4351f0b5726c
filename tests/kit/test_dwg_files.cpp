// DWG files of the kit's database are read back by two independent readers, which must find the
// layers, colours and entities that were written, the same as in the DXF of the same database.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/error.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/dwg/write/from_database.h"
#include "kit/save.h"
#include "kit/dwg_fixtures.h"
#include "kit/non_ascii_names.h"
#include "kit/traced_like_drawing.h"
#include "readers/readers.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_dwg_test_files";
  fs::create_directories(d);
  return d;
}

// Names read from DWG by libdxfrw end with a stray NUL.
std::string clean(std::string s) {
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

using kit_test::Expected;
using kit_test::traced_like;

// From R2004 libdxfrw reports BAD_READ_OBJECTS for genuine files as well, after reading
// everything; for those versions that one error is no fault of ours (the counts below still are).
bool tolerated(const readers::Result& r, const std::string& version, const std::string& error) {
  return r.reader == "libdxfrw" && version >= "AC1018" && error == "read: BAD_READ_OBJECTS";
}

bool read_cleanly(const readers::Result& r, const std::string& version) {
  if (!r.ran) return false;
  for (const auto& e : r.errors)
    if (!tolerated(r, version, e)) return false;
  return true;
}

void expect_read(const readers::Result& r, const char* version, const Expected& x) {
  SCOPED_TRACE(r.reader + " " + version + ": " + r.raw.substr(0, 2000));
  ASSERT_TRUE(r.ran);
  EXPECT_TRUE(read_cleanly(r, version));
  for (const auto& e : r.errors)
    if (!tolerated(r, version, e)) ADD_FAILURE() << e;
  EXPECT_EQ(r.version, version);
  const bool true_colors = std::string(version) >= "AC1018";
  EXPECT_EQ(r.layers.size(), x.layers.size());
  for (const auto& [name, index] : x.layers) {
    const readers::Layer* found = nullptr;
    for (const auto& l : r.layers)
      if (clean(l.name) == name) found = &l;
    ASSERT_NE(found, nullptr) << name;
    const auto rgb = x.rgb.find(name);
    if (true_colors && rgb != x.rgb.end()) {
      // A true-colour layer: LibreDWG reads the RGB (and an index only where the RGB is one of
      // the palette's); libdxfrw reads no true colour and reports such a layer as 256.
      if (r.reader == "libredwg") {
        EXPECT_EQ(found->rgb, rgb->second) << name;
      } else {
        EXPECT_EQ(found->color, 256) << name;
      }
    } else {
      EXPECT_EQ(found->color, index) << name;
      if (r.reader == "libredwg") {
        EXPECT_EQ(found->rgb, -1) << name;
      }
    }
  }
  EXPECT_EQ(r.count("LWPOLYLINE"), x.polylines);
  EXPECT_EQ(r.count("ARC"), x.arcs);
  EXPECT_EQ(r.count("LINE"), x.lines);
  EXPECT_EQ(r.total_entities(), x.polylines + x.arcs + x.lines);
}

std::vector<char> read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class DwgVersions : public ::testing::TestWithParam<kit::Version> {};

TEST_P(DwgVersions, EmptyNewDrawingReadsCleanly) {
  kit::Database db;
  db.audit(true);
  db.zoom_extents(1.02);
  const auto name = kit::version_name(GetParam());
  fs::path p = temp_dir() / (std::string("empty_") + name + ".dwg");
  kit::save(db, p.string(), kit::FileType::Dwg, GetParam());
  Expected x;
  x.layers = {{"0", 7}};
  expect_read(readers::read(readers::Reader::Libredwg, p.string()), name, x);
  expect_read(readers::read(readers::Reader::Libdxfrw, p.string()), name, x);
}

TEST_P(DwgVersions, TracedDrawingKeepsLayersColoursAndEntitiesAsTheDxfDoes) {
  Expected x;
  auto db = traced_like(x);
  const auto name = kit::version_name(GetParam());
  fs::path dwg = temp_dir() / (std::string("traced_") + name + ".dwg");
  fs::path dxf = temp_dir() / (std::string("traced_") + name + ".dxf");
  kit::save(*db, dwg.string(), kit::FileType::Dwg, GetParam());
  kit::save(*db, dxf.string(), kit::FileType::Dxf, GetParam());
  expect_read(readers::read(readers::Reader::Libredwg, dwg.string()), name, x);
  const auto from_dwg = readers::read(readers::Reader::Libdxfrw, dwg.string());
  expect_read(from_dwg, name, x);
  // The same reader finds the same in the DXF of the same database.
  const auto from_dxf = readers::read(readers::Reader::Libdxfrw, dxf.string());
  EXPECT_EQ(from_dxf.entities, from_dwg.entities);
  for (const auto& l : from_dxf.layers) {
    const readers::Layer* same = nullptr;
    for (const auto& m : from_dwg.layers)
      if (clean(m.name) == clean(l.name)) same = &m;
    ASSERT_NE(same, nullptr) << l.name;
    if (name < std::string("AC1018") || !x.rgb.count(clean(l.name))) {
      EXPECT_EQ(same->color, l.color) << l.name;
    }
  }
  // From R2004 the DXF carries the layers' true colours (group 420), as the DWG does.
  if (name >= std::string("AC1018")) {
    const auto dxf_layers = readers::read(readers::Reader::Ezdxf, dxf.string());
    for (const auto& [layer, rgb] : x.rgb) {
      const auto* l = dxf_layers.layer(layer);
      ASSERT_NE(l, nullptr) << layer << dxf_layers.raw;
      EXPECT_EQ(l->rgb, rgb) << layer;
    }
  }
}

// A changed byte of the header variables, the classes or an object is refused by the kit's
// reader and reported as a wrong checksum by LibreDWG. The drawing is written from a fixed clock,
// so that the changed byte falls on the same data at every run.
TEST_P(DwgVersions, AFlippedByteFailsTheReadersChecksum) {
  // The paged files of R2004 on are damaged page by page in test_dwg_pages.cpp.
  if (GetParam() >= kit::Version::AC1018) GTEST_SKIP();
  Expected x;
  auto db = traced_like(x);
  db->header().fix_clock(2460311.0);  // 1 January 2024, 0:00 universal time
  const auto name = kit::version_name(GetParam());
  fs::path good = temp_dir() / (std::string("flip_") + name + ".dwg");
  kit::save(*db, good.string(), kit::FileType::Dwg, GetParam());
  const auto bytes = read_all(good);
  ASSERT_GT(bytes.size(), 0x19u + 9 * 3);
  // The file header's locators: record number, RL offset, RL size, from offset 0x19.
  auto locator = [&](int record) {
    std::uint32_t at = 0;
    for (int k = 0; k < 4; ++k)
      at |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0x19 + 9 * record + 1 + k])) << (8 * k);
    return static_cast<std::size_t>(at);
  };
  struct Case {
    const char* what;
    std::size_t offset;
    const char* refused;  // a part of the kit's reason
  };
  const Case cases[] = {
      {"header variables", locator(0) + 16 + 4 + 12, "header"},  // past the sentinel and the size
      {"classes", locator(1) + 16 + 4 + 3, "classes"},
      {"last object", locator(2) - 5, "object"},  // inside the data of the object before the object map
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LT(c.offset, bytes.size());
    auto flipped = bytes;
    flipped[c.offset] = static_cast<char>(flipped[c.offset] ^ 0x10);
    // The kit's reader refuses the file at once, by the checksum of what was changed.
    try {
      const std::vector<std::uint8_t> data(flipped.begin(), flipped.end());
      kit::dwg::read_drawing(data);
      ADD_FAILURE() << "the damaged file was read";
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
      const std::string why = e.text();
      EXPECT_NE(why.find("checksum"), std::string::npos) << why;
      EXPECT_NE(why.find(c.refused), std::string::npos) << why;
    }
    fs::path bad = temp_dir() / (std::string("flipped_") + name + ".dwg");
    write_all(bad, flipped);
    // LibreDWG goes on decoding what fails its checksum; on these bytes it reports at once.
    const auto r = readers::read(readers::Reader::Libredwg, bad.string());
    ASSERT_TRUE(r.ran) << r.raw;
    EXPECT_FALSE(r.ok) << r.raw;
    // Bit 1 of the reader's error set is a wrong checksum.
    const auto at = r.raw.find("\"error\":");
    ASSERT_NE(at, std::string::npos) << r.raw;
    EXPECT_EQ(std::stoi(r.raw.substr(at + 8)) & 1, 1) << r.raw;
  }
}

TEST_P(DwgVersions, SolidHatchAndBlockReferenceAreRead) {
  kit::Database db;
  auto red = db.add_layer("Layer1", kit::Color::from_rgb(255, 0, 0));
  // A solid fill bounded by three lines and a half circle.
  auto h = std::make_unique<kit::Hatch>();
  h->layer = red;
  kit::Hatch::Loop loop;
  const kit::Point2 corners[] = {{4, 3}, {0, 3}, {0, 0}, {4, 0}};
  for (int i = 0; i < 3; ++i) {
    kit::Hatch::Edge e;
    e.start = corners[i + 1];
    e.end = corners[(i + 2) % 4];
    loop.edges.push_back(e);
  }
  kit::Hatch::Edge arc;
  arc.kind = kit::Hatch::Edge::Kind::Arc;
  arc.center = {2, 3};
  arc.radius = 2;
  arc.start_angle = 0;
  arc.end_angle = kit::kPi;
  loop.edges.push_back(arc);
  h->loops.push_back(loop);
  db.add_entity(std::move(h));
  // A block of one line, inserted twice.
  auto block = db.add_block("B1");
  auto l = std::make_unique<kit::Line>();
  l->layer = red;
  l->end = {1, 1, 0};
  db.add_entity(std::move(l), block);
  for (double scale : {1.0, 2.5}) {
    auto ref = std::make_unique<kit::BlockReference>();
    ref->layer = red;
    ref->block = block;
    ref->position = {5, 5 * scale, 0};
    ref->scale = {scale, scale, scale};
    db.add_entity(std::move(ref));
  }
  db.audit(true);
  db.zoom_extents(1.02);
  const auto name = kit::version_name(GetParam());
  fs::path p = temp_dir() / (std::string("hatch_block_") + name + ".dwg");
  kit::save(db, p.string(), kit::FileType::Dwg, GetParam());
  for (auto reader : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
    const auto r = readers::read(reader, p.string());
    SCOPED_TRACE(r.raw.substr(0, 2000));
    ASSERT_TRUE(r.ran);
    EXPECT_TRUE(read_cleanly(r, name));
    EXPECT_EQ(r.version, name);
    EXPECT_EQ(r.count("HATCH"), 1);
    EXPECT_EQ(r.count("INSERT"), 2);
    EXPECT_EQ(r.total_entities(), 3);
  }
}

// Circles are written as circles (not as arcs all the way round), and each hatch with its
// pattern, its gradient (from 2004; a solid fill before) and its paths as written.
TEST_P(DwgVersions, CirclesAndHatchesOfEveryFillAreReadAsWritten) {
  const auto db = kit_test::rounds_and_fills();
  const auto name = kit::version_name(GetParam());
  fs::path p = temp_dir() / (std::string("fills_") + name + ".dwg");
  kit::save(*db, p.string(), kit::FileType::Dwg, GetParam());
  const readers::Result r = readers::read(readers::Reader::Libredwg, p.string());
  SCOPED_TRACE(r.raw.substr(0, 3000));
  ASSERT_TRUE(r.ran);
  EXPECT_TRUE(read_cleanly(r, name));
  EXPECT_EQ(r.count("CIRCLE"), 1);
  EXPECT_EQ(r.count("ARC"), 1);
  const std::string gradient = GetParam() >= kit::Version::AC1018 ? "CYLINDER" : "";
  EXPECT_EQ(r.hatches, (std::vector<std::string>{"ANSI31|0|1||P", "_USER|0|2||EP", "SOLID|1|0|" + gradient + "|P"}));
  ASSERT_EQ(r.hatch_values.size(), 3u);
  EXPECT_EQ(r.hatch_values[0], "15|2|0,0.5,0,0");
  const readers::Result other = readers::read(readers::Reader::Libdxfrw, p.string());
  SCOPED_TRACE(other.raw.substr(0, 2000));
  EXPECT_TRUE(read_cleanly(other, name));
  EXPECT_EQ(other.count("CIRCLE"), 1);
  EXPECT_EQ(other.count("HATCH"), 3);
}

// Layer names beyond ASCII are read as the UTF-8 the database holds: from the UTF-16 of R2007 on,
// from the code page and its \U+XXXX escapes before. LibreDWG's reading of files before R2007
// decodes the escapes but hands the code page's own bytes on as if they were UTF-8, so it is
// asked only for the names without such bytes there.
TEST_P(DwgVersions, NonAsciiLayerNamesAreReadAsWritten) {
  kit::Database db;
  for (const auto& n : kit_test::non_ascii_layer_names()) db.add_layer(n.written, kit::Color::from_index(3));
  const auto name = kit::version_name(GetParam());
  fs::path p = temp_dir() / (std::string("layer_names_") + name + ".dwg");
  kit::save(db, p.string(), kit::FileType::Dwg, GetParam());
  for (readers::Reader reader : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
    const auto r = readers::read(reader, p.string());
    SCOPED_TRACE(r.reader + ": " + r.raw.substr(0, 3000));
    ASSERT_TRUE(read_cleanly(r, name));
    for (const auto& n : kit_test::non_ascii_layer_names()) {
      if (r.reader == "libredwg" && GetParam() < kit::Version::AC1021 && n.code_page_bytes) continue;
      bool found = false;
      for (const auto& l : r.layers) found = found || clean(l.name) == n.read;
      EXPECT_TRUE(found) << n.read;
    }
  }
}

// The standard records carry the names genuine files of the version give them: R14 in capitals,
// every paper space's record *Paper_Space, the multiline style STANDARD; the dimension-style table
// lists its styles a second time. An independent reader finds them so; the kit's reader gives
// the database's names back (ByLayer, *Paper_Space0, ...), and finds its records by them.
TEST_P(DwgVersions, StandardRecordsHaveTheNamesOfGenuineFilesAndReadBackAsTheDatabasesOwn) {
  const kit::Version v = GetParam();
  const bool r14 = v == kit::Version::AC1014;
  kit::Database db;
  db.audit(true);
  const auto name = kit::version_name(v);
  const fs::path p = temp_dir() / (std::string("names_") + name + ".dwg");
  kit::save(db, p.string(), kit::FileType::Dwg, v);

  struct Want {
    const char* field;
    const char* r14;
    const char* later;
  };
  const Want wanted[] = {
      {"OBJECTS/BLOCK_HEADER/name", "*MODEL_SPACE|*PAPER_SPACE", "*Model_Space|*Paper_Space|*Paper_Space"},
      {"OBJECTS/LTYPE/name", "BYBLOCK|BYLAYER|CONTINUOUS", "ByBlock|ByLayer|Continuous"},
      {"OBJECTS/STYLE/name", "STANDARD", "Standard"},
      {"OBJECTS/DIMSTYLE/name", "STANDARD", "Standard"},
      {"OBJECTS/VPORT/name", "*ACTIVE", "*Active"},
      {"OBJECTS/LAYER/name", "0", "0"},
      {"OBJECTS/MLINESTYLE/name", "STANDARD", "STANDARD"},
      {"OBJECTS/DIMSTYLE_CONTROL/num_morehandles", "0", "1"},  // R14 counts none
  };
  std::vector<std::string> names;
  for (const Want& w : wanted) names.push_back(w.field);
  names.push_back("unknown_8");
  const auto r = readers::read_values(readers::Reader::Libredwg, p.string(), names);
  ASSERT_TRUE(r.ran) << r.raw;
  EXPECT_TRUE(r.ok) << r.raw;
  for (const Want& w : wanted) EXPECT_EQ(r.value(w.field).text, r14 ? w.r14 : w.later) << w.field;
  EXPECT_EQ(r.value("unknown_8").numbers, std::vector<double>{0});

  const auto back = kit::dwg::read_file(p.string());
  const auto& s = db.standard();
  const std::pair<kit::Handle, const char*> records[] = {
      {s.model_space, "*Model_Space"}, {s.paper_space, "*Paper_Space"},      {s.ltype_byblock, "ByBlock"},
      {s.ltype_bylayer, "ByLayer"},    {s.ltype_continuous, "Continuous"},   {s.text_style_standard, "Standard"},
      {s.dimstyle_standard, "Standard"}, {s.active_viewport, "*Active"},
      {r14 ? kit::Handle{0} : s.paper_space1, "*Paper_Space0"}};
  for (const auto& [h, want] : records) {
    if (h == 0) continue;
    const auto* rec = back->get<kit::SymbolRecord>(h);
    ASSERT_NE(rec, nullptr) << want;
    EXPECT_EQ(rec->name, want);
  }
  EXPECT_EQ(back->find_record(kit::TableKind::Linetype, "BYLAYER"), s.ltype_bylayer);
  EXPECT_EQ(back->at<kit::MLineStyle>(back->standard().standard_mlinestyle).name, "STANDARD");
}

INSTANTIATE_TEST_SUITE_P(WrittenVersions, DwgVersions,
                         ::testing::Values(kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018,
                                           kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

// Reads the bit-coded values of a DWG stream, most significant bit first, as the readers do.
class BitReader {
 public:
  BitReader(const std::vector<char>& bytes, std::size_t at) : bytes_(bytes), bit_(at * 8) {}
  unsigned bits(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i) {
      if (bit_ / 8 >= bytes_.size()) throw std::out_of_range("read past the end");
      v = (v << 1) | ((static_cast<unsigned char>(bytes_[bit_ / 8]) >> (7 - bit_ % 8)) & 1u);
      ++bit_;
    }
    return v;
  }
  unsigned rc() { return bits(8); }
  unsigned rs() { return rc() | rc() << 8; }
  std::uint32_t rl() { return rs() | static_cast<std::uint32_t>(rs()) << 16; }
  unsigned bs() {
    switch (bits(2)) {
      case 0: return rs();
      case 1: return rc();
      case 2: return 0;
      default: return 256;
    }
  }
  std::uint32_t bl() {
    switch (bits(2)) {
      case 0: return rl();
      case 1: return rc();
      case 2: return 0;
      default: throw std::runtime_error("bit long code 11");
    }
  }
  std::size_t byte() const { return (bit_ + 7) / 8; }

 private:
  const std::vector<char>& bytes_;
  std::size_t bit_;
};

std::uint32_t le32(const std::vector<char>& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
  return v;
}

// The second header of an R2000 file repeats the file header's bytes and section locators and
// names the tables' handles; decoded field by field on a drawing of thousands of layers and
// entities (so that addresses and handles need their full widths), it must agree with the file.
TEST(DwgSecondHeader, RepeatsTheFileHeaderAndTheRealSectionAddresses) {
  kit::Database db;
  std::vector<kit::Handle> layers;
  for (int i = 0; i < 3000; ++i)
    layers.push_back(db.add_layer("Layer" + std::to_string(i + 1),
                                  kit::Color::from_rgb(i % 256, (i * 7) % 256, (i * 13) % 256)));
  for (int i = 0; i < 3100; ++i) {
    auto pl = std::make_unique<kit::Polyline>();
    pl->layer = layers[i % layers.size()];
    for (int k = 0; k < 6; ++k) pl->vertices.push_back({i + 0.5 * k, 0.25 * k * k + i * 0.001});
    pl->set_closed(true);
    db.add_entity(std::move(pl));
  }
  db.audit(true);
  db.zoom_extents(1.02);
  const fs::path p = temp_dir() / "second_header_AC1015.dwg";
  kit::save(db, p.string(), kit::FileType::Dwg, kit::Version::AC1015);
  const auto bytes = read_all(p);
  ASSERT_GT(bytes.size(), 300000u);

  const unsigned char begin[16] = {0xD4, 0x7B, 0x21, 0xCE, 0x28, 0x93, 0x9F, 0xBF,
                                   0x53, 0x24, 0x40, 0x09, 0x12, 0x3C, 0xAA, 0x01};
  const auto found = std::search(bytes.begin(), bytes.end(), std::begin(begin), std::end(begin),
                                 [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
  ASSERT_NE(found, bytes.end());
  const auto at = static_cast<std::size_t>(found - bytes.begin());

  BitReader r(bytes, at + 16);
  const std::uint32_t size = r.rl();
  EXPECT_EQ(r.bl(), at);
  std::string version;
  for (int i = 0; i < 11; ++i) version.push_back(static_cast<char>(r.rc()));
  EXPECT_EQ(version, std::string("AC1015\0\0\0\0\0", 11));
  EXPECT_EQ(r.rc(), static_cast<unsigned char>(bytes[11]));  // maintenance release
  EXPECT_EQ(r.rc(), static_cast<unsigned char>(bytes[12]));
  const unsigned versions = r.bs();  // the writing program's version and maintenance release
  EXPECT_EQ(versions & 0xFF, static_cast<unsigned char>(bytes[0x11]));
  EXPECT_EQ(versions >> 8, static_cast<unsigned char>(bytes[0x12]));
  EXPECT_EQ(versions & 0xFF, 0x17u);
  EXPECT_EQ(r.rs(), le32(bytes, 0x13) & 0xFFFF);  // code page
  const unsigned sections = r.bs();
  ASSERT_EQ(sections, le32(bytes, 0x15));
  ASSERT_EQ(sections, 6u);
  for (unsigned i = 0; i < sections; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r.rc(), i);
    const std::uint32_t address = r.bl(), length = r.bl();
    const std::size_t locator = 0x19 + 9 * i;
    if (i == 3 || i == 4) {  // free space and template are not repeated
      EXPECT_EQ(address, 0u);
      EXPECT_EQ(length, 0u);
    } else {
      EXPECT_EQ(address, le32(bytes, locator + 1));
      EXPECT_EQ(length, le32(bytes, locator + 5));
      EXPECT_GT(length, 0u);
      EXPECT_LE(std::size_t{address} + length, bytes.size());
    }
  }
  // The object map is large in this drawing: its address needs a full bit long.
  EXPECT_GT(le32(bytes, 0x19 + 9 * 2 + 1), 0xFFFFu);

  const auto dwg = kit::dwg::from_database(db, kit::Version::AC1015);
  const auto& hv = dwg.header;
  kit::dwg::Handle max_handle = 0;
  for (const auto& o : dwg.objects) max_handle = std::max(max_handle, kit::dwg::handle_of(o));
  const kit::dwg::Handle expected[14] = {max_handle + 1,   hv.block_control,    hv.layer_control, hv.style_control,
                                         hv.ltype_control, hv.view_control,     hv.ucs_control,   hv.vport_control,
                                         hv.appid_control, hv.dimstyle_control, hv.vx_control,    hv.dict_named,
                                         hv.dict_mlinestyle, hv.dict_group};
  ASSERT_EQ(r.bs(), 14u);
  for (unsigned i = 0; i < 14; ++i) {
    SCOPED_TRACE(i);
    const unsigned count = r.rc();
    ASSERT_LE(count, 8u);
    EXPECT_EQ(r.rc(), i);
    kit::dwg::Handle value = 0;
    for (unsigned k = 0; k < count; ++k) value = value << 8 | r.rc();
    EXPECT_EQ(value, expected[i]);
  }
  EXPECT_GT(max_handle, 0xFFu);  // handles of more than one byte
  // The checksum over the size and the fields, then eight bytes, then the end sentinel.
  const std::size_t crc_at = r.byte();
  std::vector<std::uint8_t> covered(bytes.begin() + static_cast<std::ptrdiff_t>(at + 16),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(crc_at));
  const unsigned crc = static_cast<unsigned char>(bytes[crc_at]) | static_cast<unsigned char>(bytes[crc_at + 1]) << 8;
  EXPECT_EQ(crc, kit::dwg::crc16(covered, kit::dwg::kCrc16SectionSeed));
  EXPECT_EQ(size, crc_at + 2 + 8 - (at + 16));
  EXPECT_EQ(static_cast<unsigned char>(bytes[crc_at + 10]), 0x2Bu);

  for (auto reader : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
    const auto read = readers::read(reader, p.string());
    SCOPED_TRACE(read.raw.substr(0, 500));
    EXPECT_TRUE(read.ok);
    EXPECT_EQ(read.layers.size(), layers.size() + 1);
    EXPECT_EQ(read.count("LWPOLYLINE"), 3100);
  }
}

TEST(DwgModel, LineweightsMapToTheStandardCodes) {
  const std::pair<int, int> cases[] = {{-1, 29}, {-2, 30}, {-3, 31}, {0, 0}, {5, 1},  {35, 9},
                                       {36, 10}, {211, 23}, {250, 23}, {1, 1}, {100, 17}};
  for (const auto& [weight, code] : cases) EXPECT_EQ(kit::dwg::lineweight_code(weight), code) << weight;
}

TEST(DwgSave, AFailedSaveKeepsTheExistingFile) {
  fs::path dir = temp_dir() / "keep";
  fs::create_directories(dir);
  fs::path p = dir / "existing.dwg";
  write_all(p, {'o', 'l', 'd'});
  kit::Database db;
  // A target in a folder that does not exist cannot be written; the other file stays.
  EXPECT_THROW(kit::save(db, (dir / "missing" / "x.dwg").string(), kit::FileType::Dwg, kit::Version::AC1015),
               kit::Error);
  EXPECT_EQ(read_all(p), (std::vector<char>{'o', 'l', 'd'}));
  // Saving over it replaces it completely and leaves no temporary file behind.
  kit::save(db, p.string(), kit::FileType::Dwg, kit::Version::AC1015);
  const auto bytes = read_all(p);
  ASSERT_GT(bytes.size(), 6u);
  EXPECT_EQ(std::string(bytes.data(), 6), "AC1015");
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST(DwgWriter, RepeatedOrMissingHandlesAreRefused) {
  kit::Database db;
  const auto d = kit::dwg::from_database(db, kit::Version::AC1015);
  auto twice = d;
  twice.objects.push_back(twice.objects.front());
  EXPECT_THROW(kit::dwg::write_dwg(twice, kit::Version::AC1015), kit::dwg::DwgWriteError);
  auto zero = d;
  kit::dwg::Line l;
  zero.objects.push_back(l);
  EXPECT_THROW(kit::dwg::write_dwg(zero, kit::Version::AC1015), kit::dwg::DwgWriteError);
}

}  // namespace

namespace {

// The DWG model keeps the database's handles, so a DWG and a DXF of one database name the same
// objects; what a version does not carry is left out with every reference to it.
// A new drawing numbers its first objects as drawings made from scratch are numbered; the handles
// between stay free, 0xB for the table of viewport entity headers that R14 and R2000 files hold
// (later versions leave it free).
TEST(DwgModel, TheFirstHandlesAreThoseOfANewDrawingOfOtherWriters) {
  kit::Database db;
  const auto& s = db.standard();
  const std::pair<kit::Handle, kit::Handle> at[] = {
      {s.table(kit::TableKind::BlockRecord), 0x1}, {s.table(kit::TableKind::Layer), 0x2},
      {s.table(kit::TableKind::TextStyle), 0x3},   {s.table(kit::TableKind::Linetype), 0x5},
      {s.table(kit::TableKind::View), 0x6},        {s.table(kit::TableKind::Ucs), 0x7},
      {s.table(kit::TableKind::Viewport), 0x8},    {s.table(kit::TableKind::AppId), 0x9},
      {s.table(kit::TableKind::DimStyle), 0xA},    {s.named_objects, 0xC},
      {s.group_dict, 0xD},                         {s.plotstyle_dict, 0xE},
      {s.normal_plot_style, 0xF},                  {s.layer0, 0x10},
      {s.text_style_standard, 0x11},               {s.appid_acad, 0x12},
      {s.ltype_byblock, 0x14},                     {s.ltype_bylayer, 0x15},
      {s.ltype_continuous, 0x16},                  {s.mlinestyle_dict, 0x17},
      {s.standard_mlinestyle, 0x18},               {s.plotsettings_dict, 0x19},
      {s.layout_dict, 0x1A},                       {s.model_space, 0x1F},
      {s.layout_model, 0x22},                      {s.dimstyle_standard, 0x27},
  };
  for (const auto& [h, want] : at) EXPECT_EQ(h, want);
  EXPECT_EQ(db.at<kit::BlockRecord>(s.model_space).block_begin, 0x20u);
  EXPECT_EQ(db.at<kit::BlockRecord>(s.model_space).block_end, 0x21u);
  for (kit::Handle free : {0x4, 0xB, 0x13, 0x1B, 0x1E, 0x23, 0x26}) EXPECT_EQ(db.object(free), nullptr) << free;
  // What is added later comes above them all.
  EXPECT_GT(db.add_layer("Layer1", kit::Color::from_index(1)), 0x27u);

  for (kit::Version v : {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1027}) {
    SCOPED_TRACE(kit::version_name(v));
    const auto d = kit::dwg::from_database(db, v);
    const bool vx = v < kit::Version::AC1018;
    EXPECT_EQ(d.header.vx_control, vx ? 0xBu : 0u);
    bool at_b = false;
    kit::Handle last = 0;
    for (const auto& o : d.objects) {
      const kit::Handle h = kit::dwg::handle_of(o);
      EXPECT_GT(h, last) << "the objects in the order of their handles";
      last = h;
      if (h == 0xB) {
        at_b = true;
        const auto* t = std::get_if<kit::dwg::TableControl>(&o);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, kit::dwg::ControlKind::Vx);
      }
    }
    EXPECT_EQ(at_b, vx);
    EXPECT_EQ(d.header.dict_named, 0xCu);
  }
  // A drawing whose 0xB is taken puts the table above every handle.
  kit::Database taken(kit::Database::Blank{});
  auto t = std::make_unique<kit::Table>(kit::TableKind::Layer);
  t->handle = 0xB;
  taken.insert_object(std::move(t));
  taken.complete_standard_objects();
  const auto d = kit::dwg::from_database(taken, kit::Version::AC1015);
  EXPECT_GE(d.header.vx_control, taken.handle_seed());
}

TEST(DwgModel, KeepsTheDatabasesHandlesAndDropsWhatTheVersionLacks) {
  Expected x;
  auto db = traced_like(x);
  std::set<kit::Handle> in_db;
  for (const kit::Object* o : db->objects_in_order()) in_db.insert(o->handle);

  struct Case {
    kit::Version version;
    bool has_layouts;
    bool has_color_dictionary;  // ACAD_COLOR, from R2004; the table of viewport entity headers until R2000
  };
  for (const Case c : {Case{kit::Version::AC1014, false, false}, Case{kit::Version::AC1015, true, false},
                       Case{kit::Version::AC1018, true, true}, Case{kit::Version::AC1021, true, true},
                       Case{kit::Version::AC1024, true, true}, Case{kit::Version::AC1027, true, true}}) {
    SCOPED_TRACE(kit::version_name(c.version));
    const auto d = kit::dwg::from_database(*db, c.version);
    std::set<kit::Handle> in_file;
    int layouts = 0, extra = 0;
    for (const auto& o : d.objects) {
      const auto h = kit::dwg::handle_of(o);
      EXPECT_TRUE(in_file.insert(h).second) << "handle twice: " << h;
      if (!in_db.count(h)) ++extra;  // only the empty viewport-entity table (until R2000) is the writer's own
      if (kit::dwg::holds<kit::dwg::Layout>(o)) ++layouts;
    }
    EXPECT_EQ(extra, c.has_color_dictionary ? 0 : 1);
    EXPECT_EQ(layouts > 0, c.has_layouts);
    // Every reference a dictionary or table holds names an object of the file.
    for (const auto& o : d.objects) {
      if (const auto* dict = std::get_if<kit::dwg::Dictionary>(&o)) {
        for (const auto& [name, h] : dict->items) EXPECT_TRUE(in_file.count(h)) << name;
      }
      if (const auto* t = std::get_if<kit::dwg::TableControl>(&o)) {
        for (kit::Handle h : t->entries) EXPECT_TRUE(in_file.count(h)) << h;
      }
    }
    bool color_dictionary = false;
    for (const auto& o : d.objects)
      if (const auto* dict = std::get_if<kit::dwg::Dictionary>(&o); dict && dict->c.handle == d.header.dict_named)
        for (const auto& [name, h] : dict->items) color_dictionary = color_dictionary || name == "ACAD_COLOR";
    EXPECT_EQ(color_dictionary, c.has_color_dictionary);
    EXPECT_EQ(d.header.model_space, db->model_space());
    EXPECT_EQ(in_file.count(d.header.clayer), 1u);
    // Layer colours: true colours become their nearest index, as the DXF of these versions has it.
    for (const auto& o : d.objects) {
      if (const auto* l = std::get_if<kit::dwg::Layer>(&o); l && l->e.name == "Layer3") {
        EXPECT_EQ(l->color, kit::nearest_color_index(10, 200, 130));
      }
    }
  }
}

// From R2004 a true colour goes into the DWG with the index of the nearest palette colour beside
// it: the index the DXF of the same drawing gives in group 62 (as ezdxf reads it), for layers
// and entities alike. (LibreDWG shows an index for an R2004 colour only where the RGB is one of
// the palette's, so the DWG's index is read here by the kit's strict reader.)
TEST(DwgTrueColours, CarryTheNearestIndexTheDxfGives) {
  struct Case {
    const char* layer;
    std::uint8_t r, g, b;
    int nearest;
  };
  const Case cases[] = {
      {"Grey", 0x2D, 0x2D, 0x2D, 250}, {"Blue", 0, 0, 255, 5}, {"Orange", 200, 100, 30, 32}, {"White", 255, 255, 255, 7}};
  kit::Database db;
  for (const Case& c : cases) {
    const kit::Handle layer = db.add_layer(c.layer, kit::Color::from_rgb(c.r, c.g, c.b));
    auto line = std::make_unique<kit::Line>();
    line->layer = layer;
    line->color = kit::Color::from_rgb(c.b, c.g, c.r);  // the entity's own, another true colour
    line->end = {1, 1, 0};
    db.add_entity(std::move(line));
  }
  db.audit(true);
  for (kit::Version version : {kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027}) {
    SCOPED_TRACE(kit::version_name(version));
    const fs::path dwg = temp_dir() / (std::string("true_colours_") + kit::version_name(version) + ".dwg");
    const fs::path dxf = temp_dir() / (std::string("true_colours_") + kit::version_name(version) + ".dxf");
    kit::save(db, dwg.string(), kit::FileType::Dwg, version);
    kit::save(db, dxf.string(), kit::FileType::Dxf, version);
    const auto from_dxf = readers::read(readers::Reader::Ezdxf, dxf.string());
    kit::dwg::DwgReadOptions strict;
    strict.strict = true;
    const std::vector<char> bytes = read_all(dwg);
    const auto file = kit::dwg::read_drawing(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), strict);
    std::map<std::string, const kit::dwg::Layer*> layers;
    std::map<kit::Handle, const kit::dwg::Line*> lines_by_layer;
    for (const auto& o : file.drawing.objects) {
      if (const auto* l = std::get_if<kit::dwg::Layer>(&o)) layers[l->e.name] = l;
      if (const auto* l = std::get_if<kit::dwg::Line>(&o)) lines_by_layer[l->c.layer] = l;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.layer);
      const int nearest = kit::nearest_color_index(c.r, c.g, c.b);
      EXPECT_EQ(nearest, c.nearest);
      const readers::Layer* in_dxf = from_dxf.layer(c.layer);
      ASSERT_NE(in_dxf, nullptr) << from_dxf.raw;
      EXPECT_EQ(in_dxf->color, nearest);
      EXPECT_EQ(in_dxf->rgb, (long{c.r} << 16) | (c.g << 8) | c.b);
      ASSERT_TRUE(layers.count(c.layer));
      const kit::dwg::Layer& in_dwg = *layers[c.layer];
      EXPECT_EQ(in_dwg.color, nearest);
      EXPECT_EQ(in_dwg.rgb, (std::uint32_t{c.r} << 16) | (c.g << 8) | c.b);
      ASSERT_TRUE(lines_by_layer.count(in_dwg.e.c.handle));
      const kit::dwg::Line& line = *lines_by_layer[in_dwg.e.c.handle];
      EXPECT_EQ(line.c.color, kit::nearest_color_index(c.b, c.g, c.r));
      EXPECT_EQ(line.c.rgb, (std::uint32_t{c.b} << 16) | (c.g << 8) | c.r);
    }
  }
}

}  // namespace

// Every DXF version the kit writes is read back by two independent readers, which must find the
// layers, colours and entities that were written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "kit/database.h"
#include "kit/dxf/dxf_reader.h"
#include "kit/dwg_fixtures.h"
#include "kit/non_ascii_names.h"
#include "kit/save.h"
#include "readers/readers.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_test_files";
  fs::create_directories(d);
  return d;
}

struct WrittenLayer {
  std::string name;
  int index;
  long rgb;  // -1 for an index colour
};

// A drawing shaped like a traced image: polylines on layers of true colours, a shared colour-7
// layer for black and white, and arcs on the layers of their paths.
struct TracedLike {
  std::unique_ptr<kit::Database> db = std::make_unique<kit::Database>();
  std::vector<WrittenLayer> layers{{"0", 7, -1}};
  int polylines = 0, arcs = 0;

  TracedLike() {
    auto red = db->add_layer("Layer1", kit::Color::from_rgb(255, 0, 0));
    layers.push_back({"Layer1", 1, 0xFF0000});
    auto bw = db->add_layer("Layer2", kit::Color::from_index(7));
    layers.push_back({"Layer2", 7, -1});
    auto teal = db->add_layer("Layer3", kit::Color::from_rgb(10, 200, 130));
    layers.push_back({"Layer3", kit::nearest_color_index(10, 200, 130), 0x0AC882});
    kit::Handle on[] = {red, bw, teal, bw, red};
    for (int i = 0; i < 5; ++i) {
      auto pl = std::make_unique<kit::Polyline>();
      pl->layer = on[i];
      for (int k = 0; k < 4; ++k) pl->vertices.push_back({10.0 * i + k * 0.1, 3.25 * k + 1.0 / 3.0});
      db->add_entity(std::move(pl));
      ++polylines;
    }
    for (int i = 0; i < 3; ++i) {
      auto a = std::make_unique<kit::Arc>();
      a->layer = on[i];
      a->center = {100.5 + i, 50.25, 0};
      a->radius = 12.125;
      a->start_angle = kit::Arc::normalize_angle(-0.001);
      a->end_angle = kit::kPi / 2;
      db->add_entity(std::move(a));
      ++arcs;
    }
    db->audit(true);
    db->zoom_extents(1.02);
  }
};

void expect_read(const readers::Result& r, kit::Version v, const std::vector<WrittenLayer>& layers,
                 int polylines, int arcs) {
  SCOPED_TRACE(r.reader + " " + kit::version_name(v) + ": " + r.raw.substr(0, 2000));
  ASSERT_TRUE(r.ran);
  EXPECT_TRUE(r.ok);
  for (const auto& e : r.errors) ADD_FAILURE() << e;
  EXPECT_EQ(r.version, kit::version_name(v));
  // ezdxf makes the "Defpoints" layer while loading, as CAD programs do; nothing else may appear.
  for (const readers::Layer& l : r.layers) {
    bool written = false;
    for (const WrittenLayer& w : layers) written = written || w.name == l.name;
    EXPECT_TRUE(written || (r.reader == "ezdxf" && l.name == "Defpoints")) << "unexpected layer " << l.name;
  }
  bool true_colours = v >= kit::Version::AC1018;
  for (const WrittenLayer& w : layers) {
    const readers::Layer* l = r.layer(w.name);
    ASSERT_NE(l, nullptr) << w.name;
    EXPECT_EQ(l->color, w.index) << w.name;
    EXPECT_EQ(l->rgb, true_colours ? w.rgb : -1) << w.name;
  }
  EXPECT_EQ(r.count("LWPOLYLINE"), polylines);
  EXPECT_EQ(r.count("ARC"), arcs);
  EXPECT_EQ(r.total_entities(), polylines + arcs);
}

class DxfVersions : public ::testing::TestWithParam<kit::Version> {};

TEST_P(DxfVersions, EmptyNewDrawingReadsCleanly) {
  kit::Database db;
  db.audit(true);
  db.zoom_extents(1.02);
  fs::path p = temp_dir() / (std::string("empty_") + kit::version_name(GetParam()) + ".dxf");
  kit::save(db, p.string(), kit::FileType::Dxf, GetParam());
  std::vector<WrittenLayer> layers{{"0", 7, -1}};
  expect_read(readers::read(readers::Reader::Ezdxf, p.string()), GetParam(), layers, 0, 0);
  expect_read(readers::read(readers::Reader::Libdxfrw, p.string()), GetParam(), layers, 0, 0);
}

TEST_P(DxfVersions, TracedDrawingKeepsLayersColoursAndEntities) {
  TracedLike d;
  fs::path p = temp_dir() / (std::string("traced_") + kit::version_name(GetParam()) + ".dxf");
  kit::save(*d.db, p.string(), kit::FileType::Dxf, GetParam());
  expect_read(readers::read(readers::Reader::Ezdxf, p.string()), GetParam(), d.layers, d.polylines, d.arcs);
  expect_read(readers::read(readers::Reader::Libdxfrw, p.string()), GetParam(), d.layers, d.polylines, d.arcs);
}

TEST_P(DxfVersions, BlocksReferencesAndSolidHatchesRead) {
  kit::Database db;
  kit::Handle block = db.add_block("Mark");
  auto line = std::make_unique<kit::Line>();
  line->end = {1, 1, 0};
  db.add_entity(std::move(line), block);
  auto ref = std::make_unique<kit::BlockReference>();
  ref->block = block;
  ref->position = {5, 5, 0};
  ref->rotation = kit::kPi / 6;
  db.add_entity(std::move(ref));
  auto hatch = std::make_unique<kit::Hatch>();
  kit::Hatch::Loop loop;
  kit::Hatch::Edge a, b;
  a.start = {0, 0};
  a.end = {10, 0};
  b.kind = kit::Hatch::Edge::Kind::Arc;
  b.center = {5, 0};
  b.radius = 5;
  b.start_angle = 0;
  b.end_angle = kit::kPi;
  loop.edges = {a, b};
  hatch->loops.push_back(loop);
  db.add_entity(std::move(hatch));
  db.audit(true);
  db.zoom_extents();
  fs::path p = temp_dir() / (std::string("blocks_") + kit::version_name(GetParam()) + ".dxf");
  kit::save(db, p.string(), kit::FileType::Dxf, GetParam());
  for (readers::Reader rd : {readers::Reader::Ezdxf, readers::Reader::Libdxfrw}) {
    readers::Result r = readers::read(rd, p.string());
    SCOPED_TRACE(r.raw.substr(0, 2000));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count("INSERT"), 1);
    EXPECT_EQ(r.count("HATCH"), 1);
    EXPECT_EQ(r.total_entities(), 2);
  }
}

// Circles are written as circles, and each hatch with its pattern lines, its gradient (from
// 2004; a solid fill before) and its paths of polylines or edges as written; the auditor has
// nothing to fix.
TEST_P(DxfVersions, CirclesAndHatchesOfEveryFillAreReadAsWritten) {
  const auto db = kit_test::rounds_and_fills();
  fs::path p = temp_dir() / (std::string("fills_") + kit::version_name(GetParam()) + ".dxf");
  kit::save(*db, p.string(), kit::FileType::Dxf, GetParam());
  const readers::Result r = readers::read(readers::Reader::Ezdxf, p.string());
  SCOPED_TRACE(r.raw.substr(0, 2000));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.fixes, 0);
  EXPECT_EQ(r.count("CIRCLE"), 1);
  EXPECT_EQ(r.count("ARC"), 1);
  const std::string gradient = GetParam() >= kit::Version::AC1018 ? "CYLINDER" : "";
  EXPECT_EQ(r.hatches, (std::vector<std::string>{"ANSI31|0|1||P", "_USER|0|2||EP", "SOLID|1|0|" + gradient + "|P"}));
  const readers::Result other = readers::read(readers::Reader::Libdxfrw, p.string());
  SCOPED_TRACE(other.raw.substr(0, 2000));
  EXPECT_EQ(other.count("CIRCLE"), 1);
  EXPECT_EQ(other.count("HATCH"), 3);
}

// Names beyond ASCII: files before 2007 hold the code page they name (ANSI_1252, other characters
// as \\U+XXXX escapes), later ones UTF-8. The kit and ezdxf both read back the names written.
TEST_P(DxfVersions, NonAsciiLayerNamesComeBack) {
  kit::Database db;
  for (const auto& n : kit_test::non_ascii_layer_names()) db.add_layer(n.written, kit::Color::from_index(3));
  db.audit(true);
  db.zoom_extents(1.02);
  fs::path p = temp_dir() / (std::string("names_") + kit::version_name(GetParam()) + ".dxf");
  kit::save(db, p.string(), kit::FileType::Dxf, GetParam());
  const auto back = kit::dxf::read_file(p.string());
  const readers::Result r = readers::read(readers::Reader::Ezdxf, p.string());
  SCOPED_TRACE(r.raw.substr(0, 2000));
  ASSERT_TRUE(r.ran);
  for (const auto& n : kit_test::non_ascii_layer_names()) {
    EXPECT_NE(back->find_record(kit::TableKind::Layer, n.read), 0u) << n.read;
    // ezdxf keeps the \\U+XXXX escapes of old files' table names as they stand; the code page's
    // characters it decodes. Characters beyond the BMP come through the readers' bridge as
    // surrogate escapes, which it does not join, so they are not compared here.
    const bool beyond_ascii = std::any_of(n.read.begin(), n.read.end(), [](char c) { return (c & 0x80) != 0; });
    const bool beyond_bmp = std::any_of(n.read.begin(), n.read.end(), [](char c) { return (c & 0xF8) == 0xF0; });
    const bool escaped = GetParam() < kit::Version::AC1021 && !n.code_page_bytes && beyond_ascii;
    if (!escaped && !beyond_bmp) {
      EXPECT_NE(r.layer(n.read), nullptr) << n.read;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, DxfVersions, ::testing::ValuesIn(kit::kAllVersions),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

}  // namespace

namespace {

// The readers must catch a damaged file, or the tests above prove nothing.
TEST(DxfReaders, TruncatedFileIsReported) {
  TracedLike d;
  fs::path p = temp_dir() / "truncated.dxf";
  kit::save(*d.db, p.string(), kit::FileType::Dxf, kit::Version::AC1021);
  std::string text;
  {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    text = ss.str();
  }
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << text.substr(0, text.size() * 9 / 10);
  }
  readers::Result r = readers::read(readers::Reader::Ezdxf, p.string());
  EXPECT_TRUE(r.ran) << r.raw;
  EXPECT_FALSE(r.ok) << r.raw;
}

}  // namespace

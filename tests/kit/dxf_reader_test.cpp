// The DXF reader: drawings the kit writes, in every version, read back into an equal database;
// files of another writer (ezdxf) read with the entities the kit models and the others counted;
// damaged files give the kit's error.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/dxf/dxf_reader.h"
#include "kit/dwg/read/read_dwg.h"
#include "kit/dxf/dxf_writer.h"
#include "kit/save.h"
#include "readers/readers.h"

#include "database_compare.h"
#include "dwg_fixtures.h"

namespace {

namespace fs = std::filesystem;

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_reader_files";
  fs::create_directories(d);
  return d;
}

// When LINNET_DXF_CORPUS names a folder, every drawing these tests read is left there too, as
// seeds for the fuzz target.
void add_to_seed_corpus(const std::string& bytes, const std::string& name) {
  const char* dir = std::getenv("LINNET_DXF_CORPUS");
  if (!dir) return;
  std::ofstream(fs::path(dir) / name, std::ios::binary) << bytes;
}

std::string write_dxf(const kit::Database& db, kit::Version v) {
  std::FILE* f = std::tmpfile();
  kit::dxf::write(db, v, f);
  std::string s;
  std::rewind(f);
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

// A drawing with every entity kind the kit models, on layers of its own, in a block too.
std::unique_ptr<kit::Database> sample() {
  auto db = std::make_unique<kit::Database>();
  auto red = db->add_layer("Red", kit::Color::from_rgb(255, 0, 0));
  auto blue = db->add_layer("Blue", kit::Color::from_index(5));
  auto pl = std::make_unique<kit::Polyline>();
  pl->layer = red;
  pl->vertices = {{0, 0}, {1.0 / 3, 2, 0.5}, {4, 4.25}};
  pl->set_closed(true);
  db->add_entity(std::move(pl));
  auto wpl = std::make_unique<kit::Polyline>();
  wpl->layer = blue;
  wpl->vertices = {{0, 0, 0, 0.5, 0.25}, {7, 1}};
  db->add_entity(std::move(wpl));
  auto arc = std::make_unique<kit::Arc>();
  arc->layer = blue;
  arc->center = {10, 20, 0};
  arc->radius = 2.5;
  arc->start_angle = 0.25;
  arc->end_angle = 4;
  arc->color = kit::Color::from_index(3);
  db->add_entity(std::move(arc));
  auto line = std::make_unique<kit::Line>();
  line->start = {1, 2, 3};
  line->end = {-4, 5.5, 0};
  line->lineweight = 50;
  db->add_entity(std::move(line));
  auto hatch = std::make_unique<kit::Hatch>();
  hatch->layer = red;
  kit::Hatch::Loop loop;
  kit::Hatch::Edge e1;
  e1.start = {0, 0};
  e1.end = {5, 0};
  kit::Hatch::Edge e2;
  e2.kind = kit::Hatch::Edge::Kind::Arc;
  e2.center = {5, 2.5};
  e2.radius = 2.5;
  e2.start_angle = -kit::kPi / 2;
  e2.end_angle = kit::kPi / 2;
  loop.edges = {e1, e2};
  hatch->loops.push_back(loop);
  db->add_entity(std::move(hatch));
  auto block = db->add_block("Mark", {1, 1, 0});
  auto inner = std::make_unique<kit::Line>();
  inner->end = {1, 1, 0};
  db->add_entity(std::move(inner), block);
  auto ref = std::make_unique<kit::BlockReference>();
  ref->block = block;
  ref->position = {3, 4, 0};
  ref->scale = {2, 2, 1};
  ref->rotation = 0.5;
  db->add_entity(std::move(ref));
  db->header().set("$LTSCALE", 2.5);
  db->current_layer = blue;
  db->zoom_extents();
  return db;
}

void expect_same_entities(const kit::Database& a, const kit::Database& b, kit::Handle sa, kit::Handle sb) {
  auto ea = a.entities(sa), eb = b.entities(sb);
  ASSERT_EQ(ea.size(), eb.size());
  for (size_t i = 0; i < ea.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ea[i]->type(), eb[i]->type());
    EXPECT_EQ(a.at<kit::SymbolRecord>(ea[i]->layer).name, b.at<kit::SymbolRecord>(eb[i]->layer).name);
    EXPECT_EQ(ea[i]->color.method(), eb[i]->color.method());
    EXPECT_EQ(ea[i]->color.index(), eb[i]->color.index());
    if (a.version() >= kit::Version::AC1015 && b.version() >= kit::Version::AC1015) {
      EXPECT_EQ(ea[i]->lineweight, eb[i]->lineweight);  // Release 14 has no lineweights
    }
    // Writing the read drawing again gives the same text for this entity: geometry compared field
    // by field through the writer's exact real formatting.
    auto ext_a = ea[i]->extents(), ext_b = eb[i]->extents();
    EXPECT_EQ(ext_a.min.x, ext_b.min.x);
    EXPECT_EQ(ext_a.max.y, ext_b.max.y);
    if (auto* pa = dynamic_cast<const kit::Polyline*>(ea[i])) {
      auto* pb = static_cast<const kit::Polyline*>(eb[i]);
      ASSERT_EQ(pa->vertices.size(), pb->vertices.size());
      for (size_t k = 0; k < pa->vertices.size(); ++k) {
        EXPECT_EQ(pa->vertices[k].x, pb->vertices[k].x);
        EXPECT_EQ(pa->vertices[k].y, pb->vertices[k].y);
        EXPECT_EQ(pa->vertices[k].bulge, pb->vertices[k].bulge);
        EXPECT_EQ(pa->vertices[k].start_width, pb->vertices[k].start_width);
      }
      EXPECT_EQ(pa->closed(), pb->closed());
    }
    if (auto* ra = dynamic_cast<const kit::Arc*>(ea[i])) {
      auto* rb = static_cast<const kit::Arc*>(eb[i]);
      EXPECT_EQ(ra->radius, rb->radius);
      EXPECT_NEAR(ra->start_angle, rb->start_angle, 1e-12);
      EXPECT_NEAR(ra->end_angle, rb->end_angle, 1e-12);
    }
    if (auto* la = dynamic_cast<const kit::Line*>(ea[i])) {
      auto* lb = static_cast<const kit::Line*>(eb[i]);
      EXPECT_EQ(la->start.z, lb->start.z);
      EXPECT_EQ(la->end.x, lb->end.x);
    }
    if (auto* ha = dynamic_cast<const kit::Hatch*>(ea[i])) {
      auto* hb = static_cast<const kit::Hatch*>(eb[i]);
      ASSERT_EQ(ha->loops.size(), hb->loops.size());
      ASSERT_EQ(ha->loops[0].edges.size(), hb->loops[0].edges.size());
      EXPECT_EQ(ha->loops[0].edges[1].kind, hb->loops[0].edges[1].kind);
      EXPECT_EQ(ha->loops[0].edges[1].radius, hb->loops[0].edges[1].radius);
    }
    if (auto* ba = dynamic_cast<const kit::BlockReference*>(ea[i])) {
      auto* bb = static_cast<const kit::BlockReference*>(eb[i]);
      EXPECT_EQ(a.at<kit::SymbolRecord>(ba->block).name, b.at<kit::SymbolRecord>(bb->block).name);
      EXPECT_EQ(ba->scale.x, bb->scale.x);
      EXPECT_NEAR(ba->rotation, bb->rotation, 1e-12);
    }
  }
}

class DxfReaderRoundTrip : public ::testing::TestWithParam<kit::Version> {};

TEST_P(DxfReaderRoundTrip, ReadsBackWhatTheKitWrote) {
  auto db = sample();
  std::string text = write_dxf(*db, GetParam());
  add_to_seed_corpus(text, std::string("sample_") + kit::version_name(GetParam()) + ".dxf");
  kit::dxf::ReadReport report;
  auto back = kit::dxf::read(text, &report);
  EXPECT_EQ(back->version(), GetParam());
  EXPECT_EQ(report.entities_skipped, 0);
  expect_same_entities(*db, *back, db->model_space(), back->model_space());
  auto mark = back->find_record(kit::TableKind::BlockRecord, "Mark");
  ASSERT_NE(mark, 0u);
  expect_same_entities(*db, *back, db->find_record(kit::TableKind::BlockRecord, "Mark"), mark);
  EXPECT_EQ(back->at<kit::BlockRecord>(mark).base_point.x, 1);
  // Layers with their colours, and the current one.
  auto& red = back->at<kit::LayerRecord>(back->find_record(kit::TableKind::Layer, "Red"));
  if (GetParam() >= kit::Version::AC1018) {
    EXPECT_TRUE(red.color.is_true_color());
  }
  EXPECT_EQ(red.color.index(), 1);
  EXPECT_EQ(back->at<kit::SymbolRecord>(back->current_layer).name, "Blue");
  // Every header variable the version carries reads back to the value written.
  for (const kit::HeaderVariable& var : db->header().all()) {
    if (!var.carried_by(GetParam())) continue;
    SCOPED_TRACE(var.name);
    const kit::HeaderVariable* got = nullptr;
    for (const kit::HeaderVariable& v : back->header().all())
      if (v.name == var.name && v.carried_by(GetParam())) got = &v;
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->value, var.value);
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, DxfReaderRoundTrip, ::testing::ValuesIn(kit::kAllVersions),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

// A drawing with a record of its own in every table, a paper layout current, raster variables,
// an associative hatch and entities in paper space.
std::unique_ptr<kit::Database> every_table() {
  auto db = sample();
  auto dashed = std::make_unique<kit::LinetypeRecord>();
  dashed->name = "Dashed";
  dashed->description = "__ __";
  dashed->dashes = {0.5, -0.25};
  kit::Handle lt = db->add_record(kit::TableKind::Linetype, std::move(dashed));
  kit::Handle doors = db->add_layer("Doors", kit::Color::from_index(4));
  auto& layer = db->at<kit::LayerRecord>(doors);
  layer.linetype = lt;
  layer.off = true;
  layer.lineweight = 35;
  layer.plot = false;
  auto style = std::make_unique<kit::TextStyleRecord>();
  style->name = "Notes";
  style->font = "romans.shx";
  style->width_factor = 0.8;
  db->current_text_style = db->add_record(kit::TableKind::TextStyle, std::move(style));
  auto view = std::make_unique<kit::ViewRecord>();
  view->name = "Front";
  view->center = {3, 4};
  view->height = 12.5;
  db->add_record(kit::TableKind::View, std::move(view));
  auto ucs = std::make_unique<kit::UcsRecord>();
  ucs->name = "Tilted";
  ucs->origin = {1, 2, 3};
  ucs->x_axis = {0, 1, 0};
  ucs->y_axis = {-1, 0, 0};
  db->add_record(kit::TableKind::Ucs, std::move(ucs));
  auto vp = std::make_unique<kit::ViewportRecord>();
  vp->name = "Split";
  vp->upper_right = {0.5, 1};
  vp->grid_on = 1;
  db->add_record(kit::TableKind::Viewport, std::move(vp));
  auto app = std::make_unique<kit::AppIdRecord>();
  app->name = "LINNET";
  db->add_record(kit::TableKind::AppId, std::move(app));
  auto dim = std::make_unique<kit::DimStyleRecord>();
  dim->name = "Metric";
  dim->dimscale = 10;
  dim->dimdec = 2;
  dim->text_style = db->current_text_style;
  db->current_dimstyle = db->add_record(kit::TableKind::DimStyle, std::move(dim));
  db->current_linetype = lt;
  db->set_system_variable("IMAGEFRAME", std::int16_t{0});
  // An associative hatch bounded by a line of its own.
  auto edge = std::make_unique<kit::Line>();
  edge->end = {5, 0, 0};
  edge->linetype = lt;
  kit::Handle source = db->add_entity(std::move(edge));
  auto hatch = std::make_unique<kit::Hatch>();
  kit::Hatch::Loop loop;
  kit::Hatch::Edge a, b, c;
  a.end = {5, 0};
  b.start = {5, 0};
  b.end = {0, 5};
  c.start = {0, 5};
  loop.edges = {a, b, c};
  loop.sources = {source};
  hatch->loops = {loop};
  hatch->associative = true;
  db->add_entity(std::move(hatch));
  db->set_current_layout("Layout1");
  auto note = std::make_unique<kit::Line>();
  note->end = {8, 11, 0};
  db->add_entity(std::move(note), db->paper_space());
  return db;
}

// A new drawing with a layer whose plot style and material are objects of handles above 2^32.
std::unique_ptr<kit::Database> large_layer_links() {
  auto db = std::make_unique<kit::Database>();
  const kit::StandardObjects& s = db->standard();
  auto style = std::make_unique<kit::PlaceHolder>();
  style->handle = 0x100000010ull;
  style->since = kit::Version::AC1015;
  const kit::Handle style_h = db->insert_object(std::move(style));
  db->add_dictionary_entry(s.plotstyle_dict, "Far", style_h);
  auto material = std::make_unique<kit::Material>();
  material->handle = 0xFFFFFFFFull;
  material->name = "Far";
  material->since = kit::Version::AC1021;
  const kit::Handle material_h = db->insert_object(std::move(material));
  db->add_dictionary_entry(s.material_dict, "Far", material_h);
  auto& layer = db->at<kit::LayerRecord>(db->add_layer("Far", kit::Color::from_index(2)));
  layer.set_plot_style(style_h);
  layer.set_material(material_h);
  return db;
}

class DxfReaderSameDatabase : public ::testing::TestWithParam<kit::Version> {};

// Every drawing written and read back is the database written: objects by handle with their
// owners and fields, header variables, the handle seed.
TEST_P(DxfReaderSameDatabase, ReadBackEqualsTheDatabaseWritten) {
  struct Case {
    const char* name;
    std::unique_ptr<kit::Database> db;
  };
  Case cases[] = {{"new", std::make_unique<kit::Database>()},
                  {"metric", std::make_unique<kit::Database>(kit::Measurement::Metric)},
                  {"sample", sample()},
                  {"tables", every_table()},
                  {"large layer links", large_layer_links()},
                  {"circles and fills", kit_test::rounds_and_fills()}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = write_dxf(*c.db, GetParam());
    add_to_seed_corpus(text, std::string(c.name) + "_" + kit::version_name(GetParam()) + ".dxf");
    kit::dxf::ReadReport report;
    auto back = kit::dxf::read(text, &report);
    EXPECT_EQ(report.entities_skipped, 0);
    EXPECT_EQ(kit_test::first_difference(*c.db, *back, GetParam()), "");
    // The read drawing writes the same file again, but for the seed of versions that lack some
    // of the objects a drawing holds.
    auto without_seed = [](std::string t) {
      size_t at = t.find("$HANDSEED\n  5\n");
      if (at != std::string::npos) t.erase(at, t.find('\n', at + 15) - at);
      return t;
    };
    EXPECT_TRUE(without_seed(write_dxf(*back, GetParam())) == without_seed(text)) << "the read drawing writes another file";
    if (GetParam() >= kit::Version::AC1021) {
      EXPECT_EQ(back->handle_seed(), c.db->handle_seed());
    }
    EXPECT_EQ(back->audit(false).errors_found, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AllVersions, DxfReaderSameDatabase, ::testing::ValuesIn(kit::kAllVersions),
                         [](const auto& info) { return std::string(kit::version_name(info.param)); });

// R14 files spell the standard records' names in capitals, later ones as the database does; the
// multiline style calls itself STANDARD in every version, its dictionary entry and $CMLSTYLE
// "Standard". Read back, the database has its own names.
TEST(DxfNames, StandardRecordsAreSpelledAsGenuineFilesOfTheVersionSpellThem) {
  auto value_of = [](const std::string& text, const std::string& code, const std::string& value) {
    return text.find("\n" + code + "\n" + value + "\n") != std::string::npos;
  };
  const kit::Database db;
  struct Case {
    kit::Version version;
    std::vector<std::string> names;  // as the file spells them, after group code 2
  };
  const Case cases[] = {
      {kit::Version::AC1014, {"*MODEL_SPACE", "*PAPER_SPACE", "BYBLOCK", "BYLAYER", "CONTINUOUS", "STANDARD", "*ACTIVE"}},
      {kit::Version::AC1015, {"*Model_Space", "*Paper_Space", "*Paper_Space0", "ByBlock", "ByLayer", "Continuous", "Standard", "*Active"}},
      {kit::Version::AC1027, {"*Model_Space", "*Paper_Space", "*Paper_Space0", "ByBlock", "ByLayer", "Continuous", "Standard", "*Active"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kit::version_name(c.version));
    const std::string text = write_dxf(db, c.version);
    for (const auto& n : c.names) EXPECT_TRUE(value_of(text, "  2", n)) << n;
    const bool r14 = c.version == kit::Version::AC1014;
    EXPECT_EQ(value_of(text, "  2", "ByLayer"), !r14);
    EXPECT_EQ(value_of(text, "$CELTYPE\n  6", "BYLAYER"), r14);
    EXPECT_TRUE(value_of(text, "  2", "STANDARD"));     // the multiline style
    // Its dictionary entry is "Standard"; R14 names it in capitals, as genuine R14 files do.
    EXPECT_TRUE(value_of(text, "$CMLSTYLE\n  2", r14 ? "STANDARD" : "Standard"));

    const auto back = kit::dxf::read(text);
    const auto& s = db.standard();
    EXPECT_EQ(back->at<kit::LinetypeRecord>(s.ltype_bylayer).name, "ByLayer");
    EXPECT_EQ(back->at<kit::LinetypeRecord>(s.ltype_continuous).name, "Continuous");
    EXPECT_EQ(back->at<kit::BlockRecord>(s.model_space).name, "*Model_Space");
    EXPECT_EQ(back->at<kit::ViewportRecord>(s.active_viewport).name, "*Active");
    EXPECT_EQ(back->at<kit::TextStyleRecord>(s.text_style_standard).name, "Standard");
    EXPECT_EQ(back->current_mlinestyle, s.standard_mlinestyle);
  }
}

TEST(DxfReaderDamaged, TruncatedAndCorruptedFilesGiveTheKitError) {
  std::string text = write_dxf(*sample(), kit::Version::AC1015);
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string bad_code = text;
  bad_code.replace(bad_code.find("  8\n"), 4, "x8\n");
  std::string bad_real = text;
  bad_real.replace(bad_real.find(" 40\n") + 4, 1, "z");
  std::string bad_version = text;
  bad_version.replace(bad_version.find("AC1015"), 6, "AC1009");
  std::string huge_count = text;
  huge_count.replace(huge_count.find(" 91\n1\n"), 6, " 91\n99999999\n");
  std::string twice = text;  // a line under the handle of the block-record table
  size_t line_at = twice.find("\nLINE\n  5\n") + 11;
  twice.replace(line_at, twice.find('\n', line_at) - line_at, "1");
  std::string no_handle = text;
  size_t arc_at = no_handle.find("\nARC\n  5\n") + 5;
  no_handle.erase(arc_at, no_handle.find('\n', arc_at + 4) + 1 - arc_at);
  std::string loop;  // a block that places itself
  {
    auto db = sample();
    auto self = std::make_unique<kit::BlockReference>();
    const kit::Handle mark = db->find_record(kit::TableKind::BlockRecord, "Mark");
    self->block = mark;
    db->add_entity(std::move(self), mark);
    loop = write_dxf(*db, kit::Version::AC1015);
  }
  std::string bad_seed = text;
  bad_seed.replace(bad_seed.find("$HANDSEED\n  5\n") + 15, 1, "G");
  std::vector<Case> cases = {{"empty", ""},
                             {"two objects of one handle", twice},
                             {"an entity without a handle", no_handle},
                             {"a block that places itself", loop},
                             {"a handle seed that is no number", bad_seed},
                             {"half", text.substr(0, text.size() / 2)},
                             {"no end marker", text.substr(0, text.rfind("EOF"))},
                             {"cut after a code", text.substr(0, text.find("LAYER") - 1)},
                             {"bad group code", bad_code},
                             {"bad real", bad_real},
                             {"unknown version", bad_version},
                             {"huge hatch loop count", huge_count},
                             {"binary", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "xx"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    add_to_seed_corpus(c.bytes, std::string("damaged_") + std::to_string(&c - cases.data()) + ".dxf");
    try {
      kit::dxf::read(c.bytes);
      ADD_FAILURE() << "read without an error";
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
      EXPECT_NE(std::string(e.text()).find("cannot read the drawing"), std::string::npos) << e.text();
    }
  }
  // Every prefix of a small file either reads or gives the error.
  for (size_t n = 0; n < text.size(); n += 97) {
    try {
      kit::dxf::read(std::string_view(text).substr(0, n));
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
    }
  }
}

// A file whose layouts name spaces it does not hold (its tables section unreadable, its layout
// dictionary named in another letter case) reads into a drawing whose every layout shows a space
// it holds, and what is saved of it names no missing space either.
TEST(DxfReaderDamaged, LayoutsOfSpacesTheFileLacksAreDroppedAndTheSpacesGetTheirOwn) {
  const std::string text = write_dxf(*sample(), kit::Version::AC1021);
  auto without_tables = [](std::string t) {
    t.replace(t.find("\nTABLES\n"), 8, "\nTABLEX\n");
    return t;
  };
  std::string lower_case = without_tables(text);
  lower_case.replace(lower_case.find("\nACAD_LAYOUT\n"), 13, "\nACAD_LAYoUT\n");
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {{"no tables", without_tables(text)}, {"no tables, the layouts' entry in another case", lower_case}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    add_to_seed_corpus(c.bytes, std::string("spaceless_") + std::to_string(&c - cases) + ".dxf");
    auto db = kit::dxf::read(c.bytes);
    ASSERT_FALSE(db->layouts().empty());
    for (kit::Handle h : db->layouts())
      EXPECT_NE(db->get<kit::BlockRecord>(db->at<kit::Layout>(h).block_record), nullptr) << db->at<kit::Layout>(h).name;
    EXPECT_EQ(db->at<kit::Layout>(db->current_layout).block_record, db->standard().model_space);
    const kit::AuditResult audit = db->audit(false);
    EXPECT_EQ(audit.errors_found, 0) << (audit.messages.empty() ? "" : audit.messages.front());
    // Saved and read again, it holds the same layouts.
    auto again = kit::dxf::read(write_dxf(*db, kit::Version::AC1021));
    EXPECT_EQ(again->layouts().size(), db->layouts().size());
    EXPECT_EQ(again->audit(false).errors_found, 0);
  }
}

TEST(DxfReaderDamaged, MissingFileIsAFileError) {
  try {
    kit::dxf::read_file((temp_dir() / "no such drawing.dxf").string());
    ADD_FAILURE();
  } catch (const kit::Error& e) {
    EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
  }
}

// What a drawing's circles and hatches hold, in drawing order: a circle's centre and radius, a
// hatch's pattern, fill, pattern lines, gradient and the kinds of its paths with their bulges.
std::string rounds_and_fills_of(const kit::Database& db) {
  std::ostringstream out;
  for (const kit::Entity* e : db.entities(db.model_space())) {
    if (const auto* a = dynamic_cast<const kit::Arc*>(e)) {
      out << (a->is_circle() ? "circle " : "arc ") << a->center.x << ',' << a->center.y << ' ' << a->radius << '\n';
    } else if (const auto* h = dynamic_cast<const kit::Hatch*>(e)) {
      out << "hatch " << h->pattern << " solid " << h->solid << " angle " << std::lround(h->pattern_angle * 180 / kit::kPi)
          << " scale " << h->pattern_scale << " lines " << h->pattern_lines.size();
      if (h->gradient_fill) out << " gradient " << h->gradient.name << ' ' << h->gradient.colors.size();
      for (const auto& loop : h->loops) {
        out << (loop.is_polyline() ? " P" : " E") << loop.edges.size() + loop.vertices.size();
        for (const auto& v : loop.vertices) out << ' ' << v.bulge;
      }
      out << '\n';
    }
  }
  return out.str();
}

// Drawings of ezdxf with a circle and hatches of a pattern bounded by a polyline with a bulge, of
// a pattern bounded by lines and an arc, and (from 2004) of a gradient are read with all of it,
// and keep it through a save in every version of both formats and a read again: DXF files that
// ezdxf reads without a fix, DWG files that LibreDWG reads as written. (A gradient is a solid fill
// to the files before 2004.)
TEST(DxfReaderOtherWriters, EzdxfCirclesAndHatchesSurviveASaveInEveryVersionAndFormat) {
  for (const char* ver : {"R2000", "R2013"}) {
    SCOPED_TRACE(ver);
    const bool gradient = std::string(ver) != "R2000";
    fs::path out = temp_dir() / (std::string("ezdxf_fills_") + ver + ".dxf");
    std::string script =
        "import ezdxf,sys\n"
        "d=ezdxf.new('" + std::string(ver) + "')\n"
        "m=d.modelspace()\n"
        "m.add_circle((5,5),2)\n"
        "h=m.add_hatch(color=2)\n"
        "h.paths.add_polyline_path([(0,0,0),(4,0,0.5),(4,4,0),(0,4,0)],is_closed=True)\n"
        "h.set_pattern_fill('ANSI31',scale=2,angle=15)\n"
        "e=m.add_hatch(color=3)\n"
        "p=e.paths.add_edge_path()\n"
        "p.add_line((10,0),(14,0))\n"
        "p.add_line((14,0),(14,4))\n"
        "p.add_arc((12,4),2,0,180)\n"
        "p.add_line((10,4),(10,0))\n"
        "e.set_pattern_fill('ANSI37')\n" +
        (gradient ? "g=m.add_hatch()\n"
                    "g.paths.add_polyline_path([(0,6),(6,6),(6,8),(0,8)])\n"
                    "g.set_gradient((255,0,0),(0,0,255),rotation=30,name='CYLINDER')\n"
                  : "") +
        "d.saveas(sys.argv[1])\n";
    std::string cmd = "/usr/bin/python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const auto db = kit::dxf::read_file(out.string());
    const std::string read = rounds_and_fills_of(*db);
    EXPECT_EQ(read, std::string("circle 5,5 2\n"
                                "hatch ANSI31 solid 0 angle 15 scale 2 lines 1 P4 0 0.5 0 0\n"
                                "hatch ANSI37 solid 0 angle 0 scale 1 lines 2 E4\n") +
                        (gradient ? "hatch SOLID solid 1 angle 0 scale 1 lines 0 gradient CYLINDER 2 P4 0 0 0 0\n" : ""));
    // The saves of each type, with their versions, for the independent readers.
    std::vector<std::string> saves[2];
    std::vector<kit::Version> versions[2];
    for (kit::Version v : kit::kAllVersions) {
      for (kit::FileType type : {kit::FileType::Dxf, kit::FileType::Dwg}) {
        const bool dxf = type == kit::FileType::Dxf;
        SCOPED_TRACE(std::string(kit::version_name(v)) + (dxf ? " DXF" : " DWG"));
        const fs::path saved = temp_dir() / (std::string("ezdxf_fills_") + ver + "_" + kit::version_name(v) + (dxf ? ".dxf" : ".dwg"));
        kit::save(*db, saved.string(), type, v);
        const auto back = dxf ? kit::dxf::read_file(saved.string()) : kit::dwg::read_file(saved.string());
        std::string expected = read;
        if (v < kit::Version::AC1018) {
          const size_t at = expected.find(" gradient CYLINDER 2");
          if (at != std::string::npos) expected.erase(at, std::string(" gradient CYLINDER 2").size());
        }
        EXPECT_EQ(rounds_and_fills_of(*back), expected);
        saves[dxf ? 0 : 1].push_back(saved.string());
        versions[dxf ? 0 : 1].push_back(v);
      }
    }
    if (!gradient) continue;  // the independent readers once, for the newer drawing
    // Each reader reads all of its type's saves in one run.
    for (const bool dxf : {true, false}) {
      const auto& paths = saves[dxf ? 0 : 1];
      const auto results = readers::read_each(dxf ? readers::Reader::Ezdxf : readers::Reader::Libredwg, paths);
      ASSERT_EQ(results.size(), paths.size());
      for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        SCOPED_TRACE(paths[i]);
        SCOPED_TRACE(r.raw.substr(0, 2000));
        EXPECT_TRUE(r.ok);
        if (dxf) {
          EXPECT_EQ(r.fixes, 0);
        }
        EXPECT_EQ(r.count("CIRCLE"), 1);
        const std::string g = versions[dxf ? 0 : 1][i] >= kit::Version::AC1018 ? "CYLINDER" : "";
        EXPECT_EQ(r.hatches, (std::vector<std::string>{"ANSI31|0|1||P", "ANSI37|0|2||E", "SOLID|1|0|" + g + "|P"}));
      }
    }
  }
}

// Files written by ezdxf: the modelled entities are read, the others counted.
TEST(DxfReaderOtherWriters, EzdxfFilesOfSeveralVersions) {
  for (const char* ver : {"R2000", "R2004", "R2007", "R2010", "R2013"}) {
    SCOPED_TRACE(ver);
    fs::path out = temp_dir() / (std::string("ezdxf_") + ver + ".dxf");
    std::string script =
        "import ezdxf,sys\n"
        "d=ezdxf.new('" + std::string(ver) + "')\n"
        "d.linetypes.add('Dotty',pattern=[1.0,0.5,-0.5])\n"
        "d.layers.add('Walls',color=3,linetype='Dotty')\n"
        "d.styles.add('Notes',font='romans.shx')\n"
        "m=d.modelspace()\n"
        "l=m.add_line((0,0),(10,5),dxfattribs={'layer':'Walls'})\n"
        "m.add_arc((1,2),3,30,120)\n"
        "m.add_lwpolyline([(0,0),(1,0),(1,1)],close=True)\n"
        "m.add_circle((5,5),2)\n"
        "m.add_text('hello')\n"
        "m.add_mtext('world')\n"
        "m.add_spline([(0,0),(1,1),(2,0),(3,1)])\n"
        "m.add_3dface([(0,0,0),(1,0,0),(1,1,0)])\n"
        "b=d.blocks.new('Box')\n"
        "b.add_line((0,0),(1,1))\n"
        "b.add_circle((0,0),1)\n"
        "m.add_blockref('Box',(4,4))\n"
        "h=m.add_hatch(color=2)\n"
        "h.paths.add_polyline_path([(0,0),(4,0),(4,4)])\n"
        "s=d.layouts.new('Sheet')\n"
        "s.add_line((0,0),(2,3))\n"
        "d.saveas(sys.argv[1])\n"
        "open(sys.argv[1]+'.handle','w').write(l.dxf.handle)\n";
    std::string cmd = "/usr/bin/python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + out.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    add_to_seed_corpus(ss.str(), out.filename().string());
    std::ifstream handle_file(out.string() + ".handle");
    std::string line_handle;
    handle_file >> line_handle;
    kit::dxf::ReadReport report;
    auto db = kit::dxf::read_file(out.string(), &report);
    auto ents = db->entities(db->model_space());
    ASSERT_EQ(ents.size(), 6u);
    EXPECT_EQ(ents[0]->type(), kit::ObjectType::Line);
    EXPECT_EQ(ents[0]->handle, std::stoull(line_handle, nullptr, 16));  // the file's handle
    auto& walls = db->at<kit::LayerRecord>(ents[0]->layer);
    EXPECT_EQ(walls.name, "Walls");
    EXPECT_EQ(walls.color.index(), 3);
    EXPECT_EQ(db->at<kit::LinetypeRecord>(walls.linetype).name, "Dotty");
    EXPECT_EQ(db->at<kit::LinetypeRecord>(walls.linetype).dashes, (std::vector<double>{0.5, -0.5}));
    EXPECT_EQ(ents[1]->type(), kit::ObjectType::Arc);
    EXPECT_NEAR(static_cast<const kit::Arc*>(ents[1])->end_angle, 120 * kit::kPi / 180, 1e-12);
    EXPECT_EQ(ents[2]->type(), kit::ObjectType::Polyline);
    EXPECT_TRUE(static_cast<const kit::Polyline*>(ents[2])->closed());
    // The circle: an arc all the way round that stays a circle.
    ASSERT_EQ(ents[3]->type(), kit::ObjectType::Arc);
    const auto& circle = static_cast<const kit::Arc&>(*ents[3]);
    EXPECT_TRUE(circle.is_circle());
    EXPECT_FALSE(static_cast<const kit::Arc*>(ents[1])->is_circle());
    EXPECT_EQ(circle.center.x, 5);
    EXPECT_EQ(circle.center.y, 5);
    EXPECT_EQ(circle.radius, 2);
    EXPECT_EQ(circle.start_angle, 0);
    EXPECT_EQ(circle.end_angle, 0);
    EXPECT_EQ(ents[4]->type(), kit::ObjectType::BlockReference);
    EXPECT_EQ(ents[5]->type(), kit::ObjectType::Hatch);
    // Its polyline path stays a polyline of three vertices.
    const auto& path = static_cast<const kit::Hatch*>(ents[5])->loops.at(0);
    EXPECT_TRUE(path.is_polyline());
    EXPECT_EQ(path.vertices.size(), 3u);
    EXPECT_TRUE(path.closed);
    for (const kit::Entity* e : ents) EXPECT_EQ(e->owner, db->model_space());
    auto box = db->find_record(kit::TableKind::BlockRecord, "Box");
    ASSERT_NE(box, 0u);
    EXPECT_EQ(db->entities(box).size(), 2u);
    EXPECT_EQ(report.skipped_by_kind.count("CIRCLE"), 0u);
    EXPECT_EQ(report.skipped_by_kind["TEXT"], 1);
    EXPECT_EQ(report.skipped_by_kind["MTEXT"], 1);
    EXPECT_EQ(report.skipped_by_kind["SPLINE"], 1);
    EXPECT_EQ(report.skipped_by_kind["3DFACE"], 1);
    EXPECT_NE(db->find_record(kit::TableKind::TextStyle, "Notes"), 0u);
    // The file's layouts, in tab order, each with its space; the new one holds its line.
    std::vector<std::string> names;
    for (kit::Handle h : db->layouts()) names.push_back(db->at<kit::Layout>(h).name);
    EXPECT_EQ(names, (std::vector<std::string>{"Model", "Layout1", "Sheet"}));
    kit::Handle sheet = db->at<kit::Layout>(db->find_layout("Sheet")).block_record;
    ASSERT_NE(db->get<kit::BlockRecord>(sheet), nullptr);
    EXPECT_EQ(db->entities(sheet).size(), 1u);
    EXPECT_EQ(db->at<kit::BlockRecord>(sheet).layout, db->find_layout("Sheet"));
    EXPECT_EQ(db->standard().layout_dict, db->named_objects().find("ACAD_LAYOUT"));
    EXPECT_GT(db->handle_seed(), db->objects_in_order().back()->handle);
  }
}

// Other writers may name model and paper space as anonymous blocks ("*U") in a file of R14, with
// the real name in extended data of the block record: the spaces are found by that name.
TEST(DxfReaderOtherWriters, SpacesNamedAsAnonymousBlocksAreFoundByTheirRealNames) {
  kit::Database db;
  auto line = std::make_unique<kit::Line>();
  line->end = {1, 1, 0};
  db.add_entity(std::move(line));
  auto arc = std::make_unique<kit::Arc>();
  arc->radius = 2;
  arc->end_angle = 1;
  db.add_entity(std::move(arc));
  const std::string text = write_dxf(db, kit::Version::AC1014);
  for (const char* app : {"ACDBDYNAMICBLOCKTRUENAME2", "AcDbDynamicBlockTrueName"}) {
    SCOPED_TRACE(app);
    std::string changed = text;
    // The block records and their blocks are all "*U"; the records give the real names (R14
    // files spell the spaces in capitals).
    for (const char* space : {"*MODEL_SPACE", "*PAPER_SPACE"}) {
      const std::string name = std::string("  2\n") + space + "\n";
      const size_t at = changed.find(name);
      ASSERT_NE(at, std::string::npos);
      // The real name goes in as a mark while the other mentions of the name become "*U".
      changed.replace(at, name.size(), "  2\n*U\n1001\n" + std::string(app) + "\n1000\n@" + (space + 1) + "\n");
    }
    for (size_t at; (at = changed.find(std::string("\n*MODEL_SPACE\n"))) != std::string::npos;) changed.replace(at, 14, "\n*U\n");
    for (size_t at; (at = changed.find(std::string("\n*PAPER_SPACE\n"))) != std::string::npos;) changed.replace(at, 14, "\n*U\n");
    for (size_t at; (at = changed.find("\n@")) != std::string::npos;) changed[at + 1] = '*';
    add_to_seed_corpus(changed, std::string("anonymous_spaces_") + app + ".dxf");
    const auto back = kit::dxf::read(changed);
    EXPECT_EQ(back->model_space(), db.model_space());
    EXPECT_EQ(back->paper_space(), db.paper_space());
    const auto ents = back->entities(back->model_space());
    ASSERT_EQ(ents.size(), 2u);
    EXPECT_EQ(ents[0]->type(), kit::ObjectType::Line);
    EXPECT_EQ(ents[1]->type(), kit::ObjectType::Arc);
  }
  // A "*U" whose real name is another block's stays anonymous.
  std::string other = text;
  other.replace(other.find("  2\n*PAPER_SPACE\n"), 17, "  2\n*U\n1001\nACDBDYNAMICBLOCKTRUENAME2\n1000\nDoor\n");
  const auto back = kit::dxf::read(other);
  EXPECT_EQ(back->find_record(kit::TableKind::BlockRecord, "Door"), 0u);
  EXPECT_NE(back->find_record(kit::TableKind::BlockRecord, "*U"), 0u);
}

// A DWG file handed to the DXF reader is told apart by its version code, which the error names,
// whatever its version.
TEST(DxfReaderOtherWriters, DwgFilesAreToldApartByTheirVersionCode) {
  for (const char* code : {"AC1009", "AC1006", "AC2.10", "AC1.50", "MC0.0", "AC1027"}) {
    try {
      kit::dxf::read(std::string(code) + std::string(40, '\0'));
      ADD_FAILURE() << code << " read";
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
      EXPECT_NE(std::string(e.text()).find(std::string("DWG drawing of version ") + code + ","), std::string::npos) << e.text();
    }
  }
}

// A binary DXF file, as ezdxf writes one, is named as such rather than taken for a damaged ASCII
// one.
TEST(DxfReaderOtherWriters, ABinaryDxfFileIsNamedAsSuch) {
  const fs::path out = temp_dir() / "ezdxf_binary.dxf";
  const std::string cmd = "/usr/bin/python3 -c \"import ezdxf,sys; d=ezdxf.new('R2000'); "
                          "d.modelspace().add_line((0,0),(1,1)); d.saveas(sys.argv[1], fmt='bin')\" '" +
                          out.string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  try {
    kit::dxf::read_file(out.string());
    ADD_FAILURE() << "read without an error";
  } catch (const kit::Error& e) {
    EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
    EXPECT_NE(std::string(e.text()).find("binary DXF"), std::string::npos) << e.text();
  }
}

}  // namespace

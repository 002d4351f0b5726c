// The drawing database: colours, records, audit with fixing, zoom to extents, layouts, system
// variables, real formatting and saving.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <ctime>

#include <charconv>
#include <clocale>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/dxf/dxf_writer.h"
#include "kit/save.h"
#include "kit/time_zone.h"

namespace {

namespace fs = std::filesystem;

TEST(Color, PaletteAndNearestIndex) {
  const auto& p = kit::color_palette();
  struct Case {
    int index;
    std::uint32_t rgb;
  };
  const Case known[] = {{1, 0xFF0000}, {7, 0xFFFFFF}, {8, 0x808080}, {10, 0xFF0000}, {11, 0xFF7F7F},
                        {13, 0xCC6666}, {19, 0x4C2626}, {20, 0xFF3F00}, {21, 0xFF9F7F}, {40, 0xFFBF00},
                        {60, 0xBFFF00}, {140, 0x00BFFF}, {250, 0x333333}, {255, 0xFFFFFF}};
  for (const Case& c : known) EXPECT_EQ(p[c.index], c.rgb) << c.index;
  EXPECT_EQ(kit::nearest_color_index(255, 255, 255), 7);  // the lowest index on a tie
  EXPECT_EQ(kit::nearest_color_index(255, 0, 0), 1);
  EXPECT_EQ(kit::nearest_color_index(250, 250, 250), 7);
  EXPECT_EQ(kit::nearest_color_index(0, 190, 255), 140);
  auto c = kit::Color::from_rgb(10, 20, 30);
  EXPECT_TRUE(c.is_true_color());
  EXPECT_EQ(c.rgb(), 0x0A141Eu);
  EXPECT_EQ(c.index(), kit::nearest_color_index(10, 20, 30));
  EXPECT_FALSE(c == kit::Color::from_index(c.index()));
  EXPECT_THROW(kit::Color::from_index(0), kit::Error);
  EXPECT_THROW(kit::Color::from_index(256), kit::Error);
}

TEST(Database, NewDrawingHoldsTheStandardObjects) {
  kit::Database db;
  const auto& s = db.standard();
  EXPECT_EQ(db.at<kit::LayerRecord>(s.layer0).name, "0");
  EXPECT_EQ(db.current_layer, s.layer0);
  EXPECT_EQ(db.find_record(kit::TableKind::Linetype, "CONTINUOUS"), s.ltype_continuous);
  EXPECT_EQ(db.at<kit::ViewportRecord>(s.active_viewport).name, "*Active");
  std::vector<std::string> names;
  for (kit::Handle h : db.layouts()) names.push_back(db.at<kit::Layout>(h).name);
  EXPECT_EQ(names, (std::vector<std::string>{"Model", "Layout1", "Layout2"}));
  EXPECT_EQ(db.at<kit::BlockRecord>(s.model_space).layout, s.layout_model);
  EXPECT_EQ(db.at<kit::Layout>(s.layout1).block_record, s.paper_space);
  // Every object but the tables and the named-object dictionary has an owner that exists.
  kit::Handle highest = 0;
  for (const kit::Object* o : db.objects_in_order()) {
    highest = std::max(highest, o->handle);
    if (o->type() == kit::ObjectType::Table || o->handle == s.named_objects) continue;
    EXPECT_NE(db.object(o->owner), nullptr) << kit::dxf_name(o->type()) << " " << o->handle;
  }
  EXPECT_GT(db.handle_seed(), highest);
  EXPECT_EQ(db.header().get_int16("$TILEMODE"), 1);
  EXPECT_EQ(db.header().get_int16("$MEASUREMENT"), 0);
  EXPECT_EQ(db.version(), kit::Version::AC1027);
}

// Typed look-ups tell a kind nothing derives from by its type and the others by their class: both
// must find exactly what a dynamic_cast finds, for every object and kind.
TEST(Database, TypedLookUpsFindWhatTheirClassIs) {
  kit::Database db;
  db.add_layer("Walls", kit::Color::from_index(1));
  db.add_entity(std::make_unique<kit::Polyline>(), db.model_space());
  db.add_entity(std::make_unique<kit::Line>(), db.model_space());
  db.add_entity(std::make_unique<kit::Arc>(), db.model_space());
  db.add_entity(std::make_unique<kit::Hatch>(), db.model_space());
  int found = 0;
  const auto same = [&]<class T>(kit::Handle h) {
    T* typed = db.get<T>(h);
    EXPECT_EQ(typed, dynamic_cast<T*>(db.object(h))) << h;
    found += typed != nullptr;
  };
  for (const kit::Object* o : db.objects_in_order())
    for (const kit::Handle h : {o->handle, o->handle + 100000}) {
      same.operator()<kit::Table>(h);
      same.operator()<kit::BlockRecord>(h);
      same.operator()<const kit::LayerRecord>(h);
      same.operator()<kit::Layout>(h);
      same.operator()<kit::Polyline>(h);
      same.operator()<kit::Line>(h);
      same.operator()<kit::Arc>(h);
      same.operator()<kit::Hatch>(h);
      same.operator()<kit::BlockReference>(h);
      same.operator()<kit::Dictionary>(h);
      same.operator()<kit::SymbolRecord>(h);
      same.operator()<kit::Entity>(h);
    }
  EXPECT_GT(found, 20);
}

TEST(Database, RecordNamesAreCheckedAndUnique) {
  kit::Database db;
  db.add_layer("Walls", kit::Color::from_index(3));
  const char* bad[] = {"", "walls", "a<b", "x|y", " lead", "a/b"};
  for (const char* n : bad) EXPECT_THROW(db.add_layer(n, kit::Color::from_index(1)), kit::Error) << n;
  EXPECT_THROW(db.add_layer("ok", kit::Color::by_layer()), kit::Error);
  try {
    db.add_layer("WALLS", kit::Color::from_index(1));
    FAIL();
  } catch (const kit::Error& e) {
    EXPECT_EQ(e.code(), kit::ErrorCode::InvalidArgument);
  }
}

TEST(Database, RecordsAreFoundByNameAmongMany) {
  kit::Database db;
  std::vector<kit::Handle> made;
  for (int i = 0; i < 2000; ++i)
    made.push_back(db.add_layer("Layer" + std::to_string(i + 1), kit::Color::from_index(1 + i % 255)));
  EXPECT_EQ(db.find_record(kit::TableKind::Layer, "layer1"), made[0]);
  EXPECT_EQ(db.find_record(kit::TableKind::Layer, "LAYER2000"), made[1999]);
  EXPECT_EQ(db.find_record(kit::TableKind::Layer, "Layer2001"), 0u);
  EXPECT_EQ(db.find_record(kit::TableKind::Layer, "0"), db.standard().layer0);
  // Tables keep their own names: a layer's name is no line type's.
  EXPECT_EQ(db.find_record(kit::TableKind::Linetype, "Layer7"), 0u);
  EXPECT_THROW(db.add_layer("LAYER42", kit::Color::from_index(5)), kit::Error);
}

TEST(Database, AuditFindsAndFixes) {
  kit::Database db;
  auto pl = std::make_unique<kit::Polyline>();
  pl->vertices = {{0, 0}, {1, 1}};
  kit::Handle ok = db.add_entity(std::move(pl));
  auto bad = std::make_unique<kit::Line>();
  bad->end = {1, 1, 0};
  kit::Handle lost = db.add_entity(std::move(bad));
  db.at<kit::Entity>(lost).layer = 999999;     // a layer that does not exist
  db.at<kit::Entity>(lost).linetype = 999998;  // likewise the line type
  auto nan_arc = std::make_unique<kit::Arc>();
  nan_arc->radius = std::numeric_limits<double>::quiet_NaN();
  kit::Handle broken = db.add_entity(std::move(nan_arc));
  db.at<kit::Dictionary>(db.standard().group_dict).entries.push_back({"GONE", 777777});

  kit::AuditResult check = db.audit(false);
  EXPECT_EQ(check.errors_found, 4);
  EXPECT_EQ(check.errors_fixed, 0);
  EXPECT_EQ(db.at<kit::Entity>(lost).layer, 999999u);  // nothing changed without fixing

  kit::AuditResult fixed = db.audit(true);
  EXPECT_EQ(fixed.errors_found, 4);
  EXPECT_EQ(fixed.errors_fixed, 4);
  EXPECT_EQ(db.at<kit::Entity>(lost).layer, db.standard().layer0);
  EXPECT_EQ(db.at<kit::Entity>(lost).linetype, db.standard().ltype_bylayer);
  EXPECT_EQ(db.object(broken), nullptr);
  EXPECT_NE(db.object(ok), nullptr);
  EXPECT_EQ(db.at<kit::Dictionary>(db.standard().group_dict).find("GONE"), 0u);
  EXPECT_EQ(db.audit(true).errors_found, 0);
}

// A cancel asked for ends the audit, and the zoom to the extents, where it comes: an audit
// cancelled before its pass over the entities mends none of them, one cancelled within that pass
// mends only those it reached, and a zoom cancelled midway changes nothing. The save of a large
// drawing runs both first, and a stop must not wait for them.
TEST(Database, AuditAndZoomEndWhereTheyAreCancelled) {
  constexpr int kCount = 20000;
  const auto drawing = [] {
    auto db = std::make_unique<kit::Database>();
    for (int i = 0; i < kCount; ++i) {
      auto line = std::make_unique<kit::Line>();
      line->start = {double(i), 0, 0};
      line->end = {double(i), 1, 0};
      const kit::Handle h = db->add_entity(std::move(line));
      db->at<kit::Entity>(h).layer = 999999;  // a layer that does not exist
    }
    return db;
  };
  const auto on_missing_layer = [](const kit::Database& db) {
    int n = 0;
    for (const kit::Entity* e : db.entities(db.model_space())) n += e->layer == 999999;
    return n;
  };
  // Cancelled at its first ask, and at its second.
  for (const int at : {1, 2}) {
    SCOPED_TRACE(at);
    std::unique_ptr<kit::Database> db = drawing();
    int asked = 0;
    const kit::AuditResult r = db->audit(true, [&] { return ++asked >= at; });
    EXPECT_EQ(asked, at);
    if (at == 1) {
      EXPECT_EQ(r.errors_found, 0);
      EXPECT_EQ(on_missing_layer(*db), kCount);
    } else {
      EXPECT_GT(r.errors_found, 0);
      EXPECT_LT(r.errors_found, kCount);
      EXPECT_EQ(on_missing_layer(*db), kCount - r.errors_found);
    }
    // Not cancelled, it mends the rest.
    const int left = on_missing_layer(*db);
    EXPECT_EQ(db->audit(true, [] { return false; }).errors_fixed, left);
    EXPECT_EQ(on_missing_layer(*db), 0);
  }

  std::unique_ptr<kit::Database> db = drawing();
  const kit::Point3 before = std::get<kit::Point3>(db->header().find("$EXTMAX")->value);
  db->zoom_extents(1.02, [] { return true; });
  EXPECT_EQ(std::get<kit::Point3>(db->header().find("$EXTMAX")->value).x, before.x);
  db->zoom_extents(1.02, [] { return false; });
  EXPECT_EQ(std::get<kit::Point3>(db->header().find("$EXTMAX")->value).x, double(kCount - 1));
}

// Objects no owner ties to the drawing: one whose owner is not held, one owned by that one, two
// that own each other; and references that name nothing. Without fixing nothing changes, the order
// of a dictionary's entries included; fixing drops them all, and what is tied stays.
TEST(Database, AuditFindsAndDropsObjectsNoOwnerTiesToTheDrawing) {
  kit::Database db;
  const kit::Handle nod = db.standard().named_objects;
  const kit::Handle lost = db.add_object(std::make_unique<kit::Dictionary>(), 888888);
  const kit::Handle inner = db.add_object(std::make_unique<kit::Dictionary>(), lost);
  const kit::Handle loop_a = db.add_object(std::make_unique<kit::Dictionary>(), 0);
  const kit::Handle loop_b = db.add_object(std::make_unique<kit::Dictionary>(), loop_a);
  db.object(loop_a)->owner = loop_b;
  const kit::Handle no_owner = db.add_object(std::make_unique<kit::PlaceHolder>(), 0);
  // Tied: a dictionary of a layer, and one in that.
  const kit::Handle layer = db.add_layer("Walls", kit::Color::from_index(3));
  const kit::Handle kept = db.add_object(std::make_unique<kit::Dictionary>(), layer);
  const kit::Handle kept_inner = db.add_object(std::make_unique<kit::Dictionary>(), kept);
  db.at<kit::LayerRecord>(layer).set_xdictionary(kept);
  db.at<kit::Dictionary>(kept).entries = {{"Z", kept_inner}, {"GONE", 777777}, {"A", lost}};
  db.at<kit::LayerRecord>(db.standard().layer0).set_xdictionary(666666);
  db.object(kept_inner)->set_reactors({kept, lost});
  const auto entries = db.at<kit::Dictionary>(kept).entries;

  EXPECT_EQ(db.unowned_objects(), (std::vector<kit::Handle>{lost, inner, loop_a, loop_b, no_owner}));
  const kit::AuditResult check = db.audit(false);
  EXPECT_EQ(check.errors_found, 7);  // five objects, an entry, an extension dictionary
  EXPECT_EQ(check.errors_fixed, 0);
  EXPECT_EQ(db.at<kit::Dictionary>(kept).entries, entries);
  EXPECT_NE(db.object(inner), nullptr);

  const kit::AuditResult fixed = db.audit(true);
  EXPECT_EQ(fixed.errors_found, 7);
  EXPECT_EQ(fixed.errors_fixed, 7);
  for (kit::Handle h : {lost, inner, loop_a, loop_b, no_owner}) EXPECT_EQ(db.object(h), nullptr);
  EXPECT_EQ(db.at<kit::Dictionary>(kept).entries, (std::vector<std::pair<std::string, kit::Handle>>{{"Z", kept_inner}}));
  EXPECT_EQ(db.object(kept_inner)->reactors(), std::vector<kit::Handle>{kept});
  EXPECT_EQ(db.at<kit::LayerRecord>(db.standard().layer0).xdictionary(), 0u);
  EXPECT_EQ(db.at<kit::LayerRecord>(layer).xdictionary(), kept);
  EXPECT_NE(db.get<kit::Dictionary>(nod), nullptr);
  EXPECT_EQ(db.audit(true).errors_found, 0);
}

// A layout that shows a space the drawing lacks: the audit tells it, and fixing drops it with what
// it owns.
TEST(Database, AuditFindsAndDropsALayoutThatShowsNoSpace) {
  kit::Database db;
  const kit::Handle layout = db.standard().layout1;
  const kit::Handle xdict = db.add_object(std::make_unique<kit::Dictionary>(), layout);
  db.at<kit::Layout>(layout).set_xdictionary(xdict);
  db.at<kit::Layout>(layout).block_record = 999999;
  const kit::AuditResult check = db.audit(false);
  ASSERT_EQ(check.errors_found, 1);
  EXPECT_NE(check.messages[0].find("layout Layout1 shows a missing space"), std::string::npos) << check.messages[0];
  EXPECT_NE(db.object(layout), nullptr);

  EXPECT_EQ(db.audit(true).errors_fixed, 1);
  EXPECT_EQ(db.object(layout), nullptr);
  EXPECT_EQ(db.object(xdict), nullptr);
  // The other layouts stay as they were.
  std::vector<kit::Handle> spaces;
  for (kit::Handle h : db.layouts()) spaces.push_back(db.at<kit::Layout>(h).block_record);
  EXPECT_EQ(spaces, (std::vector<kit::Handle>{db.standard().model_space, db.standard().paper_space1}));
  EXPECT_EQ(db.audit(true).errors_found, 0);
}

// An object comes no earlier than its owner: a dictionary of a layout is of R2000 as the layout
// is, and an R14 file leaves it out.
TEST(Database, AnObjectTakesTheFirstVersionOfItsOwner) {
  kit::Database db;
  const kit::Handle layout = db.standard().layout1;
  const kit::Handle xdict = db.add_object(std::make_unique<kit::Dictionary>(), layout);
  db.at<kit::Layout>(layout).set_xdictionary(xdict);
  const kit::Handle inner = db.add_object(std::make_unique<kit::Dictionary>(), xdict);
  db.at<kit::Dictionary>(xdict).entries.push_back({"INNER", inner});
  db.complete_standard_objects();
  EXPECT_EQ(db.object(xdict)->since, kit::Version::AC1015);
  EXPECT_EQ(db.object(inner)->since, kit::Version::AC1015);
  EXPECT_EQ(db.object(db.standard().group_dict)->since, kit::Version::AC1014);
}

TEST(Database, ZoomExtentsWithMargin) {
  kit::Database db;
  auto pl = std::make_unique<kit::Polyline>();
  pl->vertices = {{10, 20}, {110, 20}, {110, 70}};
  db.add_entity(std::move(pl));
  auto arc = std::make_unique<kit::Arc>();
  arc->center = {0, 0, 0};
  arc->radius = 5;
  arc->start_angle = 0;
  arc->end_angle = kit::kPi;  // the top half reaches y = 5 and x = -5
  db.add_entity(std::move(arc));
  db.zoom_extents(1.02);
  auto mn = db.header().get_point3("$EXTMIN");
  auto mx = db.header().get_point3("$EXTMAX");
  EXPECT_DOUBLE_EQ(mn.x, -5);
  EXPECT_NEAR(mn.y, 0, 1e-12);
  EXPECT_DOUBLE_EQ(mx.x, 110);
  EXPECT_DOUBLE_EQ(mx.y, 70);
  auto& vp = db.at<kit::ViewportRecord>(db.standard().active_viewport);
  EXPECT_DOUBLE_EQ(vp.center.x, 52.5);
  EXPECT_DOUBLE_EQ(vp.center.y, 35);
  // 115 wide at aspect 1.5 needs a height of 115 / 1.5, more than the 70 of the extents.
  EXPECT_DOUBLE_EQ(vp.height, std::max(70 * 1.02, 115 * 1.02 / vp.aspect_ratio));

  kit::Database empty;
  empty.zoom_extents(1.02);
  auto& evp = empty.at<kit::ViewportRecord>(empty.standard().active_viewport);
  EXPECT_DOUBLE_EQ(evp.center.x, 6);  // the limits, 12 by 9
  EXPECT_DOUBLE_EQ(evp.center.y, 4.5);
  EXPECT_EQ(empty.header().get_point3("$EXTMIN").x, 1e20);
}

TEST(Database, CurrentLayoutByName) {
  kit::Database db;
  auto line = std::make_unique<kit::Line>();
  kit::Handle in_layout1 = db.add_entity(std::move(line), db.paper_space());
  EXPECT_TRUE(db.at<kit::Entity>(in_layout1).in_paper_space);
  db.set_current_layout("Layout2");
  EXPECT_EQ(db.header().get_int16("$TILEMODE"), 0);
  EXPECT_EQ(db.current_layout, db.standard().layout2);
  // Layout2's block is now *Paper_Space; Layout1's content moved to the other block name.
  EXPECT_EQ(db.at<kit::BlockRecord>(db.paper_space()).name, "*Paper_Space");
  // The swapped names find their new records.
  EXPECT_EQ(db.find_record(kit::TableKind::BlockRecord, "*paper_space"), db.paper_space());
  EXPECT_EQ(db.find_record(kit::TableKind::BlockRecord, "*Paper_Space0"), db.standard().paper_space1);
  EXPECT_EQ(db.at<kit::Layout>(db.standard().layout2).block_record, db.paper_space());
  EXPECT_FALSE(db.at<kit::Entity>(in_layout1).in_paper_space);
  db.set_current_layout("model");
  EXPECT_EQ(db.header().get_int16("$TILEMODE"), 1);
  try {
    db.set_current_layout("Layout9");
    FAIL();
  } catch (const kit::Error& e) {
    EXPECT_EQ(e.code(), kit::ErrorCode::NotFound);
  }
}

TEST(Database, SystemVariables) {
  kit::Database db;
  EXPECT_EQ(std::get<std::int16_t>(db.system_variable("IMAGEFRAME")), 1);
  db.set_system_variable("IMAGEFRAME", std::int16_t{0});
  EXPECT_EQ(std::get<std::int16_t>(db.system_variable("imageframe")), 0);
  EXPECT_NE(db.named_objects().find("ACAD_IMAGE_VARS"), 0u);
  db.set_system_variable("LTSCALE", 2.5);
  EXPECT_EQ(db.header().get_double("$LTSCALE"), 2.5);
  EXPECT_THROW(db.set_system_variable("LTSCALE", std::string("x")), kit::Error);
  EXPECT_THROW(db.set_system_variable("NOSUCHVAR", 1.0), kit::Error);
  EXPECT_THROW(db.set_system_variable("IMAGEFRAME", std::int16_t{7}), kit::Error);
  EXPECT_THROW(db.set_system_variable("TILEMODE", std::int32_t{70000}), kit::Error);
}

// Dates are Julian days counted from midnight (1970-01-01 00:00 is 2440588.0): the local time in
// $TDCREATE and $TDUPDATE, the universal time in their twins; a new drawing is created now.
TEST(Database, DatesAreJulianDaysFromMidnightInLocalAndUniversalTime) {
  kit_test::ZoneForTheTest zone;
  constexpr std::time_t k2000 = 946684800;  // 2000-01-01 00:00 UTC
  constexpr std::time_t kJuly = 1782907200;  // 2026-07-01 12:00 UTC, summer time in Europe
  struct Case {
    const char* tz;
    std::time_t t;
    double universal, local;
  } cases[] = {
      {"UTC0", 0, 2440588.0, 2440588.0},
      {"UTC0", k2000, 2451545.0, 2451545.0},
      {"UTC0", k2000 + 43200, 2451545.5, 2451545.5},  // noon
      {"CET-1", k2000, 2451545.0, 2451545.0 + 1.0 / 24},  // one hour east of Greenwich
      {"EST5", k2000, 2451545.0, 2451545.0 - 5.0 / 24},   // the local date is the day before
      {"CET-1CEST,M3.5.0,M10.5.0/3", kJuly, 2461223.5, 2461223.5 + 2.0 / 24},
      {"CET-1CEST,M3.5.0,M10.5.0/3", k2000, 2451545.0, 2451545.0 + 1.0 / 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.t));
    zone.set(c.tz);
    EXPECT_NEAR(kit::universal_julian_date_of(c.t), c.universal, 1e-9);
    EXPECT_NEAR(kit::julian_date_of(c.t), c.local, 1e-9);
    // And back, the way readers of a file that holds one of the two make the other.
    EXPECT_NEAR(kit::local_julian_date(c.universal), c.local, 1e-9);
    EXPECT_NEAR(kit::universal_julian_date(c.local), c.universal, 1e-9);
  }
  // Values no calendar date has come back as they are.
  for (double odd : {-1.0, 0.0, 1e300, std::nan(""), HUGE_VAL}) {
    if (std::isnan(odd)) {
      EXPECT_TRUE(std::isnan(kit::local_julian_date(odd)));
      EXPECT_TRUE(std::isnan(kit::universal_julian_date(odd)));
    } else {
      EXPECT_EQ(kit::local_julian_date(odd), odd);
      EXPECT_EQ(kit::universal_julian_date(odd), odd);
    }
  }

  // A new drawing: both dates now, the pair one moment.
  zone.set("JST-9");
  const std::time_t before = std::time(nullptr);
  kit::Database db;
  const std::time_t after = std::time(nullptr);
  for (const char* name : {"$TDUCREATE", "$TDUUPDATE"}) {
    EXPECT_GE(db.header().get_double(name), kit::universal_julian_date_of(before)) << name;
    // To the millisecond: within the second `after` began.
    EXPECT_LE(db.header().get_double(name), kit::universal_julian_date_of(after + 1)) << name;
  }
  EXPECT_NEAR(db.header().get_double("$TDCREATE") - db.header().get_double("$TDUCREATE"), 9.0 / 24, 1e-9);
  EXPECT_NEAR(db.header().get_double("$TDUPDATE") - db.header().get_double("$TDUUPDATE"), 9.0 / 24, 1e-9);
}

TEST(DxfReal, RoundTripAndLocaleIndependent) {
  const double values[] = {0.0, -0.0, 1.0, -2.5, 0.1, 1.0 / 3.0, 123456789.125, 1e20, -1e-20, 2461390.5};
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma, where installed
  for (double v : values) {
    std::string s = kit::dxf::format_real(v);
    EXPECT_EQ(s.find(','), std::string::npos) << s;
    EXPECT_NE(s.find_first_of(".e"), std::string::npos) << s;
    double back = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), back);
    EXPECT_EQ(r.ec, std::errc()) << s;
    EXPECT_EQ(back, v) << s;
  }
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(kit::dxf::format_real(-0.0), "0.0");
  EXPECT_EQ(kit::dxf::format_real(3), "3.0");
}

fs::path temp_dir() {
  fs::path d = fs::path(LINNET_BINARY_DIR) / "kit_test_files" / "save";
  fs::create_directories(d);
  return d;
}

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Save, FailuresKeepTheOldFileAndLeaveNothingBehind) {
  fs::path dir = temp_dir() / "keep";
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::path target = dir / "drawing.dxf";
  { std::ofstream(target) << "precious"; }
  kit::Database db;
  // A DWG version the build cannot write is refused before anything is written.
  for (kit::Version v : kit::kAllVersions) {
    fs::path dwg = dir / "drawing.dwg";
    { std::ofstream(dwg) << "precious"; }
    try {
      kit::save(db, dwg.string(), kit::FileType::Dwg, v);
      EXPECT_EQ(slurp(dwg).substr(0, 6), kit::version_name(v));
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), kit::ErrorCode::NotAvailable);
      EXPECT_EQ(std::string(e.what()), std::string("DWG ") + kit::version_name(v) + " writing is not available");
      EXPECT_EQ(slurp(dwg), "precious");
    }
    fs::remove(dwg);
  }
  try {
    kit::save(db, (dir / "missing" / "x.dxf").string(), kit::FileType::Dxf, kit::Version::AC1015);
    FAIL();
  } catch (const kit::Error& e) {
    EXPECT_EQ(e.code(), kit::ErrorCode::FileError);
  }
  kit::save(db, target.string(), kit::FileType::Dxf, kit::Version::AC1015);
  std::string text = slurp(target);
  EXPECT_EQ(text.substr(text.size() - 8), "  0\nEOF\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A file-size limit (ulimit -f) makes a write fail like a full disk: the save reports it, the old
// file stays, and the process is not ended by the signal such a write raises.
TEST(Save, AFileSizeLimitFailsTheSaveInsteadOfEndingTheProcess) {
  fs::path dir = temp_dir() / "size_limit";
  fs::remove_all(dir);
  fs::create_directories(dir);
  kit::Database db;
  for (int i = 0; i < 200; ++i) db.add_layer("Layer" + std::to_string(i), kit::Color::from_index(1 + i % 200));
  for (kit::FileType type : {kit::FileType::Dxf, kit::FileType::Dwg}) {
    const fs::path target = dir / (type == kit::FileType::Dxf ? "drawing.dxf" : "drawing.dwg");
    SCOPED_TRACE(target.filename().string());
    { std::ofstream(target) << "precious"; }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const struct rlimit limit {2048, 2048};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
      try {
        kit::save(db, target.string(), type, kit::Version::AC1015);
      } catch (const kit::Error& e) {
        _exit(std::string(e.what()).find(std::strerror(EFBIG)) != std::string::npos ? 0 : 2);
      }
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save succeeded, 2: another error, 3: no limit";
    EXPECT_EQ(slurp(target), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove(target);
  }
}

// Both formats go through a fresh, exclusively created temporary name: a file of the user's that
// happens to sit beside the target under a name a writer might pick is never touched.
TEST(Save, LeavesNeighbouringFilesAlone) {
  fs::path dir = temp_dir() / "neighbours";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::vector<std::string> neighbours = {"drawing.dwg.tmp-dwg", "drawing.dwg.tmp", ".drawing.dwg.tmp",
                                               "drawing.dxf.tmp"};
  for (const std::string& n : neighbours) std::ofstream(dir / n) << "precious";
  kit::Database db;
  kit::save(db, (dir / "drawing.dwg").string(), kit::FileType::Dwg, kit::Version::AC1015);
  kit::save(db, (dir / "drawing.dxf").string(), kit::FileType::Dxf, kit::Version::AC1015);
  for (const std::string& n : neighbours) EXPECT_EQ(slurp(dir / n), "precious") << n;
  EXPECT_EQ(slurp(dir / "drawing.dwg").substr(0, 6), "AC1015");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            static_cast<std::ptrdiff_t>(neighbours.size() + 2));
}

TEST(Save, OlderVersionsLeaveOutWhatTheyDoNotCarry) {
  kit::Database db;
  db.add_layer("Tc", kit::Color::from_rgb(1, 2, 3));
  fs::path r14 = temp_dir() / "r14.dxf", r2004 = temp_dir() / "r2004.dxf", r2007 = temp_dir() / "r2007.dxf";
  kit::save(db, r14.string(), kit::FileType::Dxf, kit::Version::AC1014);
  kit::save(db, r2004.string(), kit::FileType::Dxf, kit::Version::AC1018);
  kit::save(db, r2007.string(), kit::FileType::Dxf, kit::Version::AC1021);
  std::string a = slurp(r14), b = slurp(r2004), c = slurp(r2007);
  EXPECT_EQ(a.find("LAYOUT"), std::string::npos);
  EXPECT_EQ(a.find("\n420\n"), std::string::npos);  // no true colours before R2004
  EXPECT_NE(b.find("\nLAYOUT\n"), std::string::npos);
  EXPECT_NE(b.find("\n420\n66051\n"), std::string::npos);
  EXPECT_EQ(b.find("\nMATERIAL\n"), std::string::npos);
  EXPECT_NE(c.find("\nMATERIAL\n"), std::string::npos);
}

}  // namespace

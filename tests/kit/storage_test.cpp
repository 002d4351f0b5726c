// How the database keeps what it holds: polyline vertices with bulges and widths only where set,
// the rarely set properties of objects apart from them, objects by handle however the handles
// lie, and records found by name among hundreds of thousands.
#include <gtest/gtest.h>

#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "kit/database.h"
#include "kit/hash_slots.h"

namespace {

using kit::Polyline;

std::vector<Polyline::Vertex> read_all(const kit::VertexList& list) {
  std::vector<Polyline::Vertex> out;
  for (const Polyline::Vertex& v : list) out.push_back(v);
  return out;
}

void expect_vertex(const Polyline::Vertex& v, double x, double y, double bulge, double sw, double ew, const char* what) {
  EXPECT_EQ(v.x, x) << what;
  EXPECT_EQ(v.y, y) << what;
  EXPECT_EQ(v.bulge, bulge) << what;
  EXPECT_EQ(v.start_width, sw) << what;
  EXPECT_EQ(v.end_width, ew) << what;
}

TEST(VertexStorage, PlainVerticesKeepNeitherBulgesNorWidths) {
  kit::VertexList list{{1, 2}, {3.5, -4}, {1.0 / 3.0, 1e300}};
  EXPECT_FALSE(list.keeps_bulges());
  EXPECT_FALSE(list.keeps_widths());
  ASSERT_EQ(list.size(), 3u);
  expect_vertex(list[2], 1.0 / 3.0, 1e300, 0, -1, -1, "third");
  EXPECT_EQ(list.points()[1], (kit::Point2{3.5, -4}));
  // Setting the defaults keeps nothing either.
  list.set_bulge(1, 0);
  list.set_widths(0, -1, -1);
  list.push_back({5, 6, 0, -1, -1});
  EXPECT_FALSE(list.keeps_bulges());
  EXPECT_FALSE(list.keeps_widths());
}

TEST(VertexStorage, ABulgeOrWidthAnywhereReadsBackWithDefaultsElsewhere) {
  struct Case {
    const char* what;
    int set_at;  // the vertex given the bulge and widths, of five
  };
  for (const Case c : {Case{"first", 0}, Case{"middle", 2}, Case{"last", 4}}) {
    kit::VertexList list;
    for (int i = 0; i < 5; ++i) {
      Polyline::Vertex v{double(i), double(-i)};
      if (i == c.set_at) v = {double(i), double(-i), 0.5, 2, 3};
      list.push_back(v);
    }
    // Vertices added later still read with the defaults.
    list.push_back({9, 9});
    ASSERT_EQ(list.size(), 6u) << c.what;
    EXPECT_TRUE(list.keeps_bulges());
    EXPECT_TRUE(list.keeps_widths());
    const auto all = read_all(list);
    for (int i = 0; i < 6; ++i) {
      if (i == c.set_at)
        expect_vertex(all[i], i, -i, 0.5, 2, 3, c.what);
      else if (i < 5)
        expect_vertex(all[i], i, -i, 0, -1, -1, c.what);
      else
        expect_vertex(all[i], 9, 9, 0, -1, -1, c.what);
    }
  }
}

TEST(VertexStorage, ChangesAndCopiesStayApart) {
  Polyline p;
  p.vertices = {{0, 0}, {1, 0}, {1, 1}};
  p.vertices.set_bulge(1, -1);
  p.vertices.set_point(2, {7, 8});
  Polyline copy = p;
  copy.vertices.set_bulge(1, 0.25);
  copy.vertices.set(0, {4, 4, 0, 1, 1});
  expect_vertex(p.vertices[1], 1, 0, -1, -1, -1, "original");
  expect_vertex(p.vertices[0], 0, 0, 0, -1, -1, "original");
  expect_vertex(p.vertices[2], 7, 8, 0, -1, -1, "original");
  EXPECT_FALSE(p.vertices.keeps_widths());
  expect_vertex(copy.vertices[1], 1, 0, 0.25, -1, -1, "copy");
  expect_vertex(copy.vertices[0], 4, 4, 0, 1, 1, "copy");
  EXPECT_TRUE(copy.has_widths());
  EXPECT_FALSE(p.has_widths());
  copy.vertices.clear();
  EXPECT_TRUE(copy.vertices.empty());
  EXPECT_FALSE(copy.vertices.keeps_bulges());
  EXPECT_EQ(p.vertices.size(), 3u);
}

// Lists moved, copied, assigned over and grown past the room reserved, with and without bulges
// and widths: each reads back every vertex it was given, and the one moved from is empty (the
// sanitizer build sees a block freed twice or lost).
TEST(VertexStorage, MovedCopiedAndGrownListsKeepTheirVertices) {
  struct Case {
    const char* what;
    bool with_extras;
    std::size_t reserved, count;
  };
  const Case cases[] = {{"plain, room exact", false, 5, 5},
                        {"plain, grown past its room", false, 2, 40},
                        {"bulges, room exact", true, 5, 5},
                        {"bulges, grown past its room", true, 3, 70},
                        {"bulges set on an empty room", true, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto vertex = [&c](std::size_t i) -> Polyline::Vertex {
      const double b = c.with_extras && i % 3 == 1 ? 0.5 + double(i) : 0.0;
      const double w = c.with_extras && i % 4 == 2 ? double(i) : -1.0;
      return {double(i), -double(i) / 7, b, w, w};
    };
    kit::VertexList made;
    made.reserve(c.reserved);
    for (std::size_t i = 0; i < c.count; ++i) made.push_back(vertex(i));
    auto expect_all = [&](const kit::VertexList& list, const char* which) {
      ASSERT_EQ(list.size(), c.count) << which;
      for (std::size_t i = 0; i < c.count; ++i) {
        const Polyline::Vertex v = vertex(i);
        expect_vertex(list[i], v.x, v.y, v.bulge, v.start_width, v.end_width, which);
      }
    };
    expect_all(made, "made");
    kit::VertexList copy(made);
    expect_all(copy, "copy");
    kit::VertexList moved(std::move(made));
    expect_all(moved, "moved");
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(made.keeps_bulges());
    kit::VertexList assigned{{1, 1, 0.25, 3, 3}};
    assigned = copy;
    expect_all(assigned, "assigned");
    const kit::VertexList& same = assigned;
    assigned = same;
    expect_all(assigned, "assigned to itself");
    kit::VertexList taken{{2, 2}};
    taken = std::move(copy);
    expect_all(taken, "moved over another");
    // A bulge set later on a plain list makes room for it without losing a point.
    taken.set_bulge(0, 0.75);
    EXPECT_EQ(taken[0].bulge, 0.75);
    EXPECT_EQ(taken[c.count - 1].x, double(c.count - 1));
    made.push_back({3, 4});
    EXPECT_EQ(made.back().y, 4);
  }
}

TEST(RareProperties, DefaultsUntilSetAndCopiedWithTheObject) {
  Polyline p;
  EXPECT_TRUE(p.reactors().empty());
  EXPECT_EQ(p.xdictionary(), 0u);
  EXPECT_EQ(p.linetype_scale(), 1);
  EXPECT_EQ(p.constant_width(), 0);
  EXPECT_EQ(p.elevation(), 0);
  EXPECT_EQ(p.thickness(), 0);
  EXPECT_EQ(p.normal(), (kit::Point3{0, 0, 1}));

  p.edit_reactors().push_back(0x20);
  p.set_xdictionary(0x21);
  p.set_linetype_scale(2.5);
  p.set_constant_width(0.75);
  p.set_elevation(-3);
  p.set_thickness(4);
  p.set_normal({0, 0, -1});
  Polyline copy = p;
  copy.edit_reactors().push_back(0x22);
  copy.set_elevation(0);
  EXPECT_EQ(p.reactors(), (std::vector<kit::Handle>{0x20}));
  EXPECT_EQ(copy.reactors(), (std::vector<kit::Handle>{0x20, 0x22}));
  EXPECT_EQ(p.elevation(), -3);
  EXPECT_EQ(copy.elevation(), 0);
  EXPECT_EQ(copy.xdictionary(), 0x21u);
  EXPECT_EQ(copy.linetype_scale(), 2.5);
  EXPECT_EQ(copy.constant_width(), 0.75);
  EXPECT_EQ(copy.thickness(), 4);
  EXPECT_EQ(copy.normal(), (kit::Point3{0, 0, -1}));

  copy.clear_links();
  EXPECT_TRUE(copy.reactors().empty());
  EXPECT_EQ(copy.xdictionary(), 0u);
  EXPECT_EQ(copy.thickness(), 4);  // the other properties stay
  EXPECT_EQ(p.reactors().size(), 1u);
}

TEST(RareProperties, LayerLinksOfAnyHandleReadBack) {
  // Four bytes of the record hold a handle below 2^32 - 1; the side record any larger one.
  const kit::Handle handles[] = {0, 0x1F, 0xFFFFFFFEull, 0xFFFFFFFFull, 0x100000000ull, 0xFFFFFFFFFFFFFFFFull};
  for (kit::Handle style : handles)
    for (kit::Handle material : handles) {
      kit::LayerRecord layer;
      layer.set_plot_style(style);
      layer.set_material(material);
      const kit::LayerRecord copy = layer;
      EXPECT_EQ(copy.plot_style(), style);
      EXPECT_EQ(copy.material(), material);
      // A small handle after a large one takes its place again.
      layer.set_plot_style(0x20);
      EXPECT_EQ(layer.plot_style(), 0x20u);
      EXPECT_EQ(layer.material(), material);
      EXPECT_EQ(copy.plot_style(), style);
    }
}

template <class T>
std::unique_ptr<T> with_handle(kit::Handle h) {
  auto o = std::make_unique<T>();
  o->handle = h;
  return o;
}

TEST(ObjectsByHandle, HandlesFarApartAreKeptFoundAndWalkedInOrder) {
  kit::Database db(kit::Database::Blank{});
  const kit::Handle handles[] = {0x123456789, 1, 0x40, 0x2000, 5, 0xFFFFFFFFFFFFull};
  for (kit::Handle h : handles) db.insert_object(with_handle<kit::Line>(h));
  for (kit::Handle h : handles) {
    ASSERT_NE(db.get<kit::Line>(h), nullptr) << h;
    EXPECT_EQ(db.object(h)->handle, h);
    EXPECT_THROW(db.insert_object(with_handle<kit::Arc>(h)), kit::Error) << h;
  }
  EXPECT_EQ(db.object(2), nullptr);
  EXPECT_EQ(db.object(0x123456788), nullptr);
  EXPECT_EQ(db.handle_seed(), 0x1000000000000ull);
  // Enough objects that the dense part grows past 0x2000: that one is still found once, in order.
  for (kit::Handle h = 0x41; h < 0x3000; ++h)
    if (h != 0x2000) db.insert_object(with_handle<kit::Arc>(h));
  EXPECT_NE(db.get<kit::Line>(0x2000), nullptr);
  std::vector<kit::Handle> walked;
  for (const kit::Object* o : db.objects_in_order()) walked.push_back(o->handle);
  ASSERT_EQ(walked.size(), 6u + (0x3000 - 0x41 - 1));
  for (size_t i = 1; i < walked.size(); ++i) ASSERT_LT(walked[i - 1], walked[i]);
  EXPECT_EQ(walked.back(), 0xFFFFFFFFFFFFull);
  EXPECT_THROW(db.set_handle_seed(0xFFFFFFFFFFFFull), kit::Error);
}

TEST(ObjectsByHandle, AnErasedEntityIsGoneAndItsHandleNotGivenAgain) {
  kit::Database db;
  auto line = std::make_unique<kit::Line>();
  line->end = {1, 1, 0};
  const kit::Handle first = db.add_entity(std::move(line));
  const kit::Handle last = db.add_entity(std::make_unique<kit::Line>());
  db.erase_entity(last);
  EXPECT_EQ(db.object(last), nullptr);
  EXPECT_NE(db.object(first), nullptr);
  EXPECT_EQ(db.entities(db.model_space()).size(), 1u);
  EXPECT_GT(db.add_entity(std::make_unique<kit::Line>()), last);
  EXPECT_EQ(db.audit(true).errors_found, 0);
}

TEST(RecordsByName, ManyLayersFoundByNameInAnyCase) {
  kit::Database db;
  const int n = 200000;
  std::vector<kit::Handle> made;
  made.reserve(n);
  for (int i = 1; i <= n; ++i) made.push_back(db.add_layer("Layer" + std::to_string(i), kit::Color::from_index(1 + i % 255)));
  for (int i = 1; i <= n; i += 997) {
    EXPECT_EQ(db.find_record(kit::TableKind::Layer, "layer" + std::to_string(i)), made[i - 1]);
    EXPECT_EQ(db.find_record(kit::TableKind::Layer, "LAYER" + std::to_string(i)), made[i - 1]);
  }
  EXPECT_EQ(db.find_record(kit::TableKind::Layer, "Layer" + std::to_string(n + 1)), 0u);
  EXPECT_EQ(db.find_record(kit::TableKind::Layer, "Layer"), 0u);
  EXPECT_THROW(db.add_layer("LAYER17", kit::Color::from_index(3)), kit::Error);
  EXPECT_EQ(db.table(kit::TableKind::Layer).records.size(), size_t(n) + 1);  // and layer 0
}

// The index over values alone: every value is found by its own key however the hashes fall (all
// alike, so that every probe runs across the array's end; or spread), across the growths, and a
// key held by no value finds nothing.
TEST(RecordsByName, HashSlotsFindEveryValueWhateverItsHash) {
  struct Case {
    const char* name;
    std::uint64_t (*hash)(std::uint32_t value);
  };
  const Case cases[] = {
      {"one hash for all", [](std::uint32_t) -> std::uint64_t { return 0xFFFFFFFFFFFFFFFFull; }},
      {"hash in the high bits", [](std::uint32_t v) -> std::uint64_t { return std::uint64_t(v) << 40; }},
      {"hash of the value", [](std::uint32_t v) -> std::uint64_t { return v * 2654435761ull; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kit::HashSlots<std::uint32_t> slots;
    const std::uint32_t n = std::strcmp(c.name, "one hash for all") == 0 ? 300 : 50000;
    for (std::uint32_t v = 1; v <= n; ++v) slots.insert(c.hash(v), v, c.hash);
    for (std::uint32_t v = 1; v <= n; ++v)
      ASSERT_EQ(slots.find(c.hash(v), [v](std::uint32_t held) { return held == v; }), v) << v;
    EXPECT_EQ(slots.find(c.hash(n + 1), [n](std::uint32_t held) { return held == n + 1; }), 0u);
    EXPECT_EQ(slots.size(), n);
    slots.clear();
    EXPECT_EQ(slots.find(c.hash(1), [](std::uint32_t) { return true; }), 0u);
  }
}

TEST(RecordsByName, SwitchedLayoutBlocksAreFoundByTheirNewNames) {
  kit::Database db;
  const kit::Handle first = db.paper_space();
  db.set_current_layout("Layout2");
  const kit::Handle now = db.paper_space();
  ASSERT_NE(now, first);
  EXPECT_EQ(db.find_record(kit::TableKind::BlockRecord, "*PAPER_SPACE"), now);
  EXPECT_EQ(db.find_record(kit::TableKind::BlockRecord, "*Paper_Space0"), first);
}

}  // namespace

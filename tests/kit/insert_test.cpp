// Inserting one drawing into another as a block.
#include <gtest/gtest.h>

#include <string>

#include "kit/database.h"

namespace {

kit::Handle add_polyline(kit::Database& db, kit::Handle layer, double x) {
  auto p = std::make_unique<kit::Polyline>();
  p->vertices = {{x, 0}, {x + 1, 0}, {x + 1, 1}};
  p->set_closed(true);
  p->layer = layer;
  return db.add_entity(std::move(p));
}

}  // namespace

TEST(InsertAsBlock, CopiesModelSpaceMatchingLayersByName) {
  kit::Database source;
  const kit::Handle red = source.add_layer("Layer1", kit::Color::from_index(1));
  const kit::Handle blue = source.add_layer("Blue", kit::Color::from_index(5));
  const kit::Handle first = add_polyline(source, red, 0);
  const kit::Handle second = add_polyline(source, blue, 5);
  auto arc = std::make_unique<kit::Arc>();
  arc->radius = 2;
  arc->layer = blue;
  source.add_entity(std::move(arc));
  // An associative hatch bounded by the first polyline.
  auto hatch = std::make_unique<kit::Hatch>();
  hatch->associative = true;
  hatch->layer = red;
  kit::Hatch::Loop loop;
  loop.sources = {first};
  hatch->loops.push_back(loop);
  const kit::Handle hatch_handle = source.add_entity(std::move(hatch));
  source.at<kit::Entity>(first).edit_reactors().push_back(hatch_handle);
  const size_t source_objects = source.objects_in_order().size();

  kit::Database target;
  const kit::Handle existing = target.add_layer("Layer1", kit::Color::from_index(7));
  const kit::Handle block = target.insert_as_block(source, "Qz_sub_0");
  EXPECT_EQ(target.at<kit::BlockRecord>(block).name, "Qz_sub_0");
  const std::vector<const kit::Entity*> copied = target.entities(block);
  ASSERT_EQ(copied.size(), 4u);
  EXPECT_TRUE(target.entities(target.model_space()).empty());
  // "Layer1" exists already and keeps its colour; "Blue" is added with the source's colour.
  EXPECT_EQ(copied[0]->layer, existing);
  EXPECT_EQ(target.at<kit::LayerRecord>(existing).color, kit::Color::from_index(7));
  const kit::Handle added = target.find_record(kit::TableKind::Layer, "Blue");
  ASSERT_NE(added, 0u);
  EXPECT_EQ(copied[1]->layer, added);
  EXPECT_EQ(target.at<kit::LayerRecord>(added).color, kit::Color::from_index(5));
  EXPECT_EQ(dynamic_cast<const kit::Polyline*>(copied[1])->vertices[0].x, 5);
  EXPECT_EQ(source.at<kit::Polyline>(second).vertices[0].x, 5);
  for (const kit::Entity* e : copied) EXPECT_EQ(e->owner, block);
  // The hatch and its boundary point at each other's copies.
  const auto* hatch_copy = dynamic_cast<const kit::Hatch*>(copied[3]);
  ASSERT_NE(hatch_copy, nullptr);
  ASSERT_EQ(hatch_copy->loops[0].sources.size(), 1u);
  EXPECT_EQ(hatch_copy->loops[0].sources[0], copied[0]->handle);
  ASSERT_EQ(copied[0]->reactors().size(), 1u);
  EXPECT_EQ(copied[0]->reactors()[0], copied[3]->handle);
  // The source is left as it was.
  EXPECT_EQ(source.objects_in_order().size(), source_objects);
  EXPECT_EQ(source.at<kit::Hatch>(hatch_handle).loops[0].sources[0], first);
  EXPECT_EQ(target.audit(false).errors_found, 0);
}

TEST(InsertAsBlock, RefusesAUsedNameAndNestedReferencesAddingNothing) {
  kit::Database source;
  add_polyline(source, source.standard().layer0, 0);
  kit::Database target;
  target.insert_as_block(source, "B");
  const size_t objects = target.objects_in_order().size();
  EXPECT_THROW(target.insert_as_block(source, "b"), kit::Error);
  EXPECT_EQ(target.objects_in_order().size(), objects);

  const kit::Handle inner = source.add_block("Inner");
  auto ref = std::make_unique<kit::BlockReference>();
  ref->block = inner;
  source.add_entity(std::move(ref));
  EXPECT_THROW(target.insert_as_block(source, "C"), kit::Error);
  EXPECT_EQ(target.objects_in_order().size(), objects);
  EXPECT_EQ(target.find_record(kit::TableKind::BlockRecord, "C"), 0u);
}

TEST(InsertAsBlock, ReferencesCountInTheModelExtents) {
  kit::Database source;
  add_polyline(source, source.standard().layer0, 0);  // the square (0, 0) .. (1, 1)
  kit::Database target;
  const kit::Handle block = target.insert_as_block(source, "B");
  for (double x : {0.0, 10.0, 20.0}) {
    auto ref = std::make_unique<kit::BlockReference>();
    ref->block = block;
    ref->position = {x, 3, 0};
    target.add_entity(std::move(ref));
  }
  auto turned = std::make_unique<kit::BlockReference>();
  turned->block = block;
  turned->position = {0, 0, 0};
  turned->scale = {2, 2, 1};
  turned->rotation = kit::kPi / 2;  // the square goes to (-2, 0) .. (0, 2)
  target.add_entity(std::move(turned));
  const kit::Extents e = target.model_extents();
  EXPECT_NEAR(e.min.x, -2, 1e-12);
  EXPECT_NEAR(e.min.y, 0, 1e-12);
  EXPECT_NEAR(e.max.x, 21, 1e-12);
  EXPECT_NEAR(e.max.y, 4, 1e-12);
}

// Twelve blocks, each placing the one below ten times side by side: the extents come from each
// block's box once, not from the trillion placements the nesting stands for.
TEST(InsertAsBlock, DeeplyNestedReferencesHaveTheirExtentsAtOnce) {
  kit::Database db;
  kit::Handle below = db.add_block("B0");
  add_polyline(db, db.standard().layer0, 0);
  auto square = std::make_unique<kit::Polyline>();
  square->vertices = {{0, 0}, {1, 0}, {1, 1}};
  square->layer = db.standard().layer0;
  db.add_entity(std::move(square), below);
  for (int level = 1; level <= 12; ++level) {
    const kit::Handle block = db.add_block("B" + std::to_string(level));
    for (int i = 0; i < 10; ++i) {
      auto ref = std::make_unique<kit::BlockReference>();
      ref->block = below;
      ref->position = {static_cast<double>(i), 0, 0};
      db.add_entity(std::move(ref), block);
    }
    below = block;
  }
  auto top = std::make_unique<kit::BlockReference>();
  top->block = below;
  top->position = {100, 0, 0};
  db.add_entity(std::move(top));
  const kit::Extents e = db.model_extents();
  EXPECT_NEAR(e.min.x, 0, 1e-9);
  EXPECT_NEAR(e.max.x, 100 + 1 + 9 * 12, 1e-9);
  EXPECT_NEAR(e.max.y, 1, 1e-9);
}

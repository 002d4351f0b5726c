// Inserting one drawing into another as a block.
#include <cmath>
#include <map>
#include <memory>

#include "kit/database.h"

namespace kit {

namespace {

// A copy of an entity of the kinds a traced drawing holds, without handle, owner or links.
std::unique_ptr<Entity> copy_entity(const Entity& e) {
  std::unique_ptr<Entity> copy;
  if (auto* p = dynamic_cast<const Polyline*>(&e)) {
    copy = std::make_unique<Polyline>(*p);
  } else if (auto* a = dynamic_cast<const Arc*>(&e)) {
    copy = std::make_unique<Arc>(*a);
  } else if (auto* l = dynamic_cast<const Line*>(&e)) {
    copy = std::make_unique<Line>(*l);
  } else if (auto* h = dynamic_cast<const Hatch*>(&e)) {
    copy = std::make_unique<Hatch>(*h);
  } else {
    throw Error(ErrorCode::InvalidArgument,
                std::string("a drawing holding ") + dxf_name(e.type()) + " entities cannot be inserted as a block");
  }
  copy->handle = 0;
  copy->owner = 0;
  copy->set_xdictionary(0);
  return copy;
}

}  // namespace

Handle Database::insert_as_block(const Database& source, const std::string& name) {
  if (find_record(TableKind::BlockRecord, name) != 0)
    throw Error(ErrorCode::InvalidArgument, "a block named \"" + name + "\" exists already");
  // Every entity is copied before anything is added, so that a refused source leaves no trace.
  const std::vector<const Entity*> originals = source.entities(source.model_space());
  std::vector<std::unique_ptr<Entity>> copies;
  copies.reserve(originals.size());
  for (const Entity* e : originals) copies.push_back(copy_entity(*e));

  std::map<Handle, Handle> layers, linetypes;
  auto layer_for = [&](Handle theirs) -> Handle {
    if (auto it = layers.find(theirs); it != layers.end()) return it->second;
    const auto* record = source.get<LayerRecord>(theirs);
    Handle ours = std_.layer0;
    if (record != nullptr) {
      ours = find_record(TableKind::Layer, record->name);
      if (ours == 0) {
        ours = add_layer(record->name, record->color);
        auto& added = at<LayerRecord>(ours);
        added.off = record->off;
        added.flags = record->flags;
        added.lineweight = record->lineweight;
        added.plot = record->plot;
      }
    }
    layers[theirs] = ours;
    return ours;
  };
  auto linetype_for = [&](Handle theirs) -> Handle {
    if (auto it = linetypes.find(theirs); it != linetypes.end()) return it->second;
    const auto* record = source.get<LinetypeRecord>(theirs);
    Handle ours = record != nullptr ? find_record(TableKind::Linetype, record->name) : 0;
    if (ours == 0) ours = std_.ltype_bylayer;
    linetypes[theirs] = ours;
    return ours;
  };

  const Handle block = add_block(name);
  std::map<Handle, Handle> handles;  // source entity -> its copy
  for (size_t i = 0; i < copies.size(); ++i) {
    Entity& e = *copies[i];
    e.layer = layer_for(originals[i]->layer);
    e.linetype = linetype_for(originals[i]->linetype);
    std::vector<Handle> reactors = e.reactors();
    e.clear_links();
    Entity* kept = copies[i].get();
    handles[originals[i]->handle] = add_entity(std::move(copies[i]), block);
    if (!reactors.empty()) kept->set_reactors(std::move(reactors));
  }
  // Links between the copied entities (an associative hatch and its boundary) point to the
  // copies; links to anything else are dropped.
  auto remap = [&](std::vector<Handle>& list) {
    std::vector<Handle> mapped;
    for (Handle h : list)
      if (auto it = handles.find(h); it != handles.end()) mapped.push_back(it->second);
    list = std::move(mapped);
  };
  for (const auto& [theirs, ours] : handles) {
    Entity& e = at<Entity>(ours);
    if (!e.reactors().empty()) remap(e.edit_reactors());
    if (auto* hatch = dynamic_cast<Hatch*>(&e))
      for (auto& loop : hatch->loops) remap(loop.sources);
  }
  return block;
}

namespace {

// The box of a block's entities in the block's own coordinates, nested references placed. Each
// block's box is worked out once per call: blocks that each place another block many times would
// otherwise cost the product of their counts, which a small file can make astronomically large.
Extents block_box(const Database& db, const BlockRecord& record, int depth, std::map<Handle, Extents>& boxes);

Extents placed_box(const Database& db, const BlockReference& reference, int depth,
                   std::map<Handle, Extents>& boxes) {
  Extents placed;
  const auto* record = db.get<BlockRecord>(reference.block);
  if (record == nullptr || depth > 16) return placed;
  const Extents inner = block_box(db, *record, depth, boxes);
  if (inner.empty()) return placed;
  // The corners of the block's box, taken from its base point, scaled, rotated and moved.
  const double c = std::cos(reference.rotation), s = std::sin(reference.rotation);
  for (double x : {inner.min.x, inner.max.x}) {
    for (double y : {inner.min.y, inner.max.y}) {
      for (double z : {inner.min.z, inner.max.z}) {
        const double bx = (x - record->base_point.x) * reference.scale.x;
        const double by = (y - record->base_point.y) * reference.scale.y;
        const double bz = (z - record->base_point.z) * reference.scale.z;
        placed.add(reference.position.x + bx * c - by * s, reference.position.y + bx * s + by * c,
                   reference.position.z + bz);
      }
    }
  }
  return placed;
}

Extents block_box(const Database& db, const BlockRecord& record, int depth, std::map<Handle, Extents>& boxes) {
  if (auto it = boxes.find(record.handle); it != boxes.end()) return it->second;
  Extents inner;
  for (Handle h : record.entities) {
    if (auto* nested = db.get<BlockReference>(h)) {
      inner.add(placed_box(db, *nested, depth + 1, boxes));
    } else if (auto* e = db.get<Entity>(h)) {
      inner.add(e->extents());
    }
  }
  boxes.emplace(record.handle, inner);
  return inner;
}

}  // namespace

Extents Database::reference_extents(const BlockReference& reference, int depth) const {
  std::map<Handle, Extents> boxes;
  return placed_box(*this, reference, depth, boxes);
}

}  // namespace kit

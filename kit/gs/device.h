// The graphics device: draws the active layout of a database (model space, or the space of the
// current paper layout) through its views onto a canvas.
//
// What it draws: lines, arcs, lightweight polylines (bulges as arcs, constant and per-vertex widths
// as filled bands), solid hatches (even-odd fill of their line and arc loops) and block references
// (nested, each with its insertion point, scale, rotation and the block's base point; one whose
// block would cover less than a pixel is a dot in its colour, and past the work limit below one
// is the outline of its block's box). Colours come
// from the entity, its layer, or the enclosing block reference (by block; an entity on layer "0"
// inside a block takes the reference's layer), index colours from the palette of the background.
// Entities on layers that are off or frozen are left out; a frozen layer also hides the block
// references on it with everything inside. Nothing outside the view is drawn: an entity whose
// box lies outside the output (for a block reference, its block's box placed) is skipped before
// it is drawn, and the entities of the space are found through an index of their boxes, so that a
// view of a small part of a large drawing costs that part. A line, an arc or a polyline without
// bulges and widths whose box on screen is less than a pixel wide and less than a pixel high is
// one dot in its colour at the centre of its box.
//
// What the canvas gets comes in few calls: the lines of consecutive entities go to the canvas
// together, each with its colour, in drawing order.
//
// The device holds the database by reference. Layer states and colours are read at every update,
// once per layer, so changes (layers on and off) show at the next update. The index of the space
// is made at the first update (or call of extents) and made again when the space's entities or
// the layer table's records have changed; after changing entities in place, call invalidate. It
// is made for the layout current when it is made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "kit/database.h"
#include "kit/gs/canvas.h"
#include "kit/gs/space_index.h"
#include "kit/gs/view.h"

namespace kit::gs {

using Palette = std::array<std::uint32_t, 256>;

// A background is light when its red, green or blue byte is 128 or more.
bool is_light_background(std::uint32_t rgb);
// The standard colour-index palette for a background: the dark one (entry 0 black, entry 7 white)
// on a dark background, the light one (entry 0 white, entry 7 black) on a light one.
const Palette& palette_for_background(std::uint32_t rgb);

// What the last update drew.
struct UpdateStats {
  std::size_t entities_drawn = 0;
  std::size_t entities_culled = 0;  // outside the view
  std::size_t entities_hidden = 0;  // on a layer that is off or frozen
  std::size_t entities_as_dots = 0;  // smaller than a pixel, shown as a dot (counted as drawn too)
  std::size_t references_as_dots = 0;  // block references smaller than a pixel, shown as a dot
  std::size_t references_outlined = 0;  // met past the work limit, shown as their block's box
};

class Device {
 public:
  // A device for the database's current layout, with one view. The database must outlive it.
  explicit Device(const Database& db);

  // The block record whose entities the device draws (model space or a paper space).
  Handle space() const { return space_; }
  // True when the device shows a paper layout.
  bool paper() const { return space_ != db_.model_space(); }

  std::size_t view_count() const { return views_.size(); }
  View& view(std::size_t i) { return views_.at(i); }
  const View& view(std::size_t i) const { return views_.at(i); }

  // The output rectangle of every view; a zero size is ignored.
  void set_output_size(int width, int height);
  int output_width() const { return views_.front().width(); }
  int output_height() const { return views_.front().height(); }

  std::uint32_t background() const { return background_; }
  void set_background(std::uint32_t rgb) { background_ = rgb; }
  const Palette& palette() const { return *palette_; }
  void set_palette(const Palette& p) { palette_ = &p; }

  // The extents of what the layout draws (frozen layers left out); empty when it draws nothing.
  Extents extents() const;
  // Fits the layout's extents enlarged by `margin` into view i; the layout's limits when the
  // layout draws nothing. False when there is nothing to fit.
  bool zoom_extents(std::size_t i = 0, double margin = 1.02);

  // Draws every view onto the canvas: the background, then the entities in drawing order.
  void update(Canvas& canvas);
  // Draws every view onto a canvas that still shows what this device's last update (or
  // update_reusing) drew there, and nothing else since. When the view has only been moved by whole
  // pixels since then (View::pan_pixels), with the same drawing, layer states, colours, output
  // size and field, the canvas moves its pixels and only the strips that come into view are
  // drawn, each entity clipped to them: the picture is the one update draws, pixel for pixel.
  // Otherwise (also where that cannot be had: a canvas that cannot move its pixels, several
  // views, entities reaching too far out of the view to be drawn the same, block references past
  // the work limit) it is update. The stats are then those of the strips.
  void update_reusing(Canvas& canvas);
  const UpdateStats& last_stats() const { return stats_; }

  // How many entities inside block references one update works through at most. Block
  // references met after that are drawn as the outline of their block's box instead of being
  // expanded, so that a small file of blocks that each place many copies of the next cannot
  // stall the view. Entities of the space itself are always drawn.
  static constexpr std::size_t kDefaultWorkLimit = std::size_t{1} << 22;
  void set_work_limit(std::size_t entities) { work_limit_ = entities; }

  // The colour an entity is drawn in, as update resolves it, outside any block reference.
  std::uint32_t entity_rgb(const Entity& e) const;

  // Forgets the index of the space, for a caller that changed entities in place.
  void invalidate() { space_data_.built = false; }
  // Bytes the device keeps beside the database (its index, layer states and buffers).
  std::size_t memory() const;

 private:
  struct Transform;
  struct Inherited;
  // The entities of the space that may touch `area` of the view's output (the whole output
  // without it), drawn.
  void draw_space(Canvas& canvas, const View& view, const PixelRect* area = nullptr);
  void draw_entity(Canvas& canvas, const View& view, const Entity& e, const Transform& t,
                   const Inherited& in, int depth);
  // A chord of a wide polyline: from a to c, half widths ha and hc at its ends, unit direction
  // (ux, uy); `vertex` when it starts at a vertex of the polyline rather than inside an arc.
  struct WideBand {
    DevicePoint a, c;
    double ha, hc, ux, uy;
    bool vertex;
  };
  void fill_join(Canvas& canvas, const Transform& t, const WideBand& in, const WideBand& out, std::uint32_t rgb);
  // What a block draws, in its own coordinates: the convex hull of its points with its nested
  // references placed (frozen layers and invisible entities left out), the hull's box, and how
  // far wide polylines reach beyond their centre lines. Worked out once per block (per update, or
  // per call of extents), so that blocks placing blocks cost their sizes, not the product of their
  // counts; `done` is false while a block is being worked out.
  struct BlockShape {
    std::vector<Point2> hull;
    Extents box;
    double reach = 0;
    bool done = false;
  };
  using BlockShapes = std::unordered_map<Handle, BlockShape>;
  // The shape of a block; null for a block that is not there or that places itself (directly or
  // through others) while it is being worked out.
  const BlockShape* block_shape(Handle block, BlockShapes& shapes) const;
  // The points an entity other than a block reference covers, in its block's coordinates; the
  // largest half width of a wide polyline in `reach`.
  void entity_points(std::vector<Point2>& out, const Entity& e, double& reach) const;
  bool layer_frozen(Handle layer) const;
  std::uint32_t resolve(const Color& c, Handle layer, const Inherited& in) const;
  // Layer states and colours, read once per layer at every update.
  // Four bytes, so that the states of hundreds of thousands of layers stay in the cache.
  struct LayerState {
    std::uint32_t rgb : 24 = 0;
    bool off : 1 = false;
    bool frozen : 1 = false;
  };
  void read_layers();
  const LayerState& layer_state(Handle layer);
  // The space's entities in drawing order (those that can draw something), each with its layer's
  // slot and what kind of box it has, the boxes in an index, and the layer records by slot; the
  // last slot stands for a layer handle that names no layer.
  // How many handles a list holds and a 64-bit mix of them in order: lists that differ in a
  // handle or its place differ in their prints but for a chance of one in 2^64.
  struct HandlesPrint {
    std::size_t count = 0;
    std::uint64_t mix = 0;
    bool operator==(const HandlesPrint&) const = default;
    static HandlesPrint of(const std::vector<Handle>& handles);
  };
  struct SpaceData {
    bool built = false;
    // What it was made from: a print of the handles of the space's entities and of the layer
    // table's records, in order (handles are never given twice, so the same handles name the
    // same objects).
    HandlesPrint entity_print, layer_print;
    std::vector<const Entity*> entities;
    std::vector<std::uint32_t> slots;
    std::vector<std::uint8_t> flags;
    SpaceIndex index;
    std::vector<const LayerRecord*> layers;
    std::vector<std::pair<Handle, std::uint32_t>> slot_of;  // by handle
    // Slots by handle from slot_base on, when the layers' handles lie close together (as a
    // drawing's own layers do); kNoSlot for a handle of none.
    Handle slot_base = 0;
    std::vector<std::uint32_t> slot_table;
    // What the lines and plain polylines reach, in full precision, for the extents, and how many
    // of them each slot's layer holds: while none of those layers is frozen, the extents need
    // look only at the other entities one by one.
    Extents exact_extents;
    std::vector<std::uint32_t> slot_exact;
  };
  // The space's data, made again when it is out of date.
  const SpaceData& space_data() const;
  std::uint32_t slot_of(Handle layer) const;
  // The lines for the canvas, each with its colour, gathered until a fill, the end of an update or
  // a batch of kBatchPoints points hands them over, in one call.
  void stroke(Canvas& canvas, const DevicePoint* points, std::size_t n, std::uint32_t rgb);
  // Lines for the canvas, each with its colour, in drawing order.
  struct Lines {
    std::vector<DevicePoint> points;
    std::vector<std::size_t> sizes;
    std::vector<std::uint32_t> rgbs;
  };
  // Entity i of the space, when it goes straight to the canvas (a line or a plain polyline, or a
  // dot for one smaller than a pixel), added to `out`, or counted as hidden: true. False for an
  // entity that draw_entity draws.
  bool gather(const SpaceData& d, std::size_t i, const Transform& t, double s, Lines& out, UpdateStats& stats);
  // Asks for the data of the entities `far` (its layer and itself) and `near` (its points) ahead
  // of their turn; an index past the entities asks for nothing.
  void prefetch(const SpaceData& d, std::size_t far, std::size_t near, double s) const;
  void flush(Canvas& canvas);
  // A fill for the canvas, after the lines before it.
  void fill(Canvas& canvas, const DevicePoint* points, const std::size_t* loop_sizes, std::size_t loops, std::uint32_t rgb);
  // What every update starts with: the layers read, the stats and buffers emptied.
  void begin_update();
  // The whole of every view drawn, as update does after begin_update.
  void draw_all(Canvas& canvas);
  // Takes note of the picture just drawn, for update_reusing; `visited` is at least what a
  // whole update of it works through inside block references.
  void remember(std::size_t visited);

  const Database& db_;
  Handle space_ = 0;
  std::vector<View> views_;
  std::uint32_t background_ = 0x000000;
  const Palette* palette_;
  UpdateStats stats_;
  // Scratch buffers reused from entity to entity.
  std::vector<DevicePoint> points_;
  std::vector<std::size_t> loops_;
  std::vector<Hatch::Edge> path_;  // the edges of the hatch loop drawn
  std::vector<WideBand> bands_;
  BlockShapes shapes_;  // of the current update
  std::size_t work_limit_ = kDefaultWorkLimit;
  std::size_t visited_ = 0;  // entities inside block references in the current update
  std::vector<Handle> block_stack_;
  mutable SpaceData space_data_;
  std::vector<LayerState> layer_states_;  // by slot
  Handle last_layer_ = 0;
  const LayerState* last_state_ = nullptr;
  LayerState no_layer_;
  bool layers_changed_ = true;  // by the last read_layers
  Lines batch_;
  // The update under way can be moved by whole pixels and give what an update at the new place
  // gives: nothing it drew reaches so far out of the output that it would be drawn otherwise.
  bool exact_ = true;
  // The last picture drawn, as update_reusing needs to know it.
  struct Drawn {
    bool movable = false;
    View view;
    std::uint32_t background = 0;
    Palette palette{};
    std::size_t work_limit = 0;
    std::uint64_t space_builds = 0;
    long long drift = 0;  // pixels moved by since it was drawn whole
  };
  Drawn drawn_;
  mutable std::uint64_t space_builds_ = 0;  // how often the space's data was made
};

}  // namespace kit::gs

#include "kit/gs/device.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include <sys/mman.h>

#include "kit/color.h"
#include "kit/gs/pixel_lines.h"
#include "kit/parallel.h"

namespace kit::gs {
namespace {

// Block references nested deeper than this are not drawn (a block that inserts itself would
// otherwise never end).
constexpr int kMaxBlockDepth = 32;
// Curves are cut into chords that stray at most this many pixels from them.
constexpr double kChordTolerance = 0.25;
constexpr int kMaxArcSegments = 1024;
// A wide polyline's corner is mitred while the mitre's tip lies within this many half widths of
// the vertex (turns of up to about 150 degrees), cut straight across beyond.
constexpr double kMitreLimit = 4;
// A picture can be moved by whole pixels (update_reusing) while what it draws stays within these
// many pixels of the output: lines within kFarLine, whose pixels the canvases count exactly
// (pixel_lines.h), entities of the index whose boxes are smaller than kFarBox (and meet the
// output, so they lie within kFarLine), fills within kFarFill, which canvases hand on uncut.
constexpr double kFarLine = 1 << 29;
constexpr double kFarBox = 1 << 28;
constexpr double kFarFill = 1 << 19;
// What a picture drew stays within those reaches plus the pixels it was moved by since it was
// drawn whole: at most this many, after which it is drawn whole again. So lines stay within
// kExactReach (2^29 + 2^18 < 2^30), fills within what the image canvas hands on uncut (2^21) and
// what the view's canvas does not pull in (10^6 > 2^19 + 2^18).
constexpr long long kMaxDrift = 1 << 18;
static_assert(kFarLine + kMaxDrift < kExactReach);

// False when a finite point lies further than `reach` from the output's corner.
bool within(const DevicePoint* points, std::size_t n, double reach) {
  for (std::size_t i = 0; i < n; ++i) {
    const DevicePoint& p = points[i];
    if ((std::fabs(p.x) >= reach && std::isfinite(p.x)) || (std::fabs(p.y) >= reach && std::isfinite(p.y))) return false;
  }
  return true;
}

Palette make_light_palette() {
  Palette p = color_palette();
  p[0] = 0xFFFFFF;
  p[7] = 0x000000;
  return p;
}

}  // namespace

bool is_light_background(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) >= 128 || ((rgb >> 8) & 0xFF) >= 128 || (rgb & 0xFF) >= 128;
}

const Palette& palette_for_background(std::uint32_t rgb) {
  static const Palette light = make_light_palette();
  return is_light_background(rgb) ? light : color_palette();
}

// A 2D affine map onto the pixel grid: x' = grid(a x + b y + c) + gx, y' = grid(d x + e y + f) + gy,
// where gx and gy hold the view's moves by whole pixels (see View), so that a move changes every
// point by exactly that many pixels.
struct Device::Transform {
  double a = 1, b = 0, c = 0, d = 0, e = 1, f = 0;
  double gx = 0, gy = 0;
  DevicePoint apply(double x, double y) const {
    return {on_pixel_grid(a * x + b * y + c) + gx, on_pixel_grid(d * x + e * y + f) + gy};
  }
  // A point of the map's output moved by (ox, oy) pixels, on the grid again: the same point
  // wherever the view was moved to by whole pixels.
  DevicePoint offset(const DevicePoint& p, double ox, double oy) const {
    return {on_pixel_grid((p.x - gx) + ox) + gx, on_pixel_grid((p.y - gy) + oy) + gy};
  }
  // This map after `o` (o first, a map without pixel moves).
  Transform after(const Transform& o) const {
    return {a * o.a + b * o.d, a * o.b + b * o.e, a * o.c + b * o.f + c,
            d * o.a + e * o.d, d * o.b + e * o.e, d * o.c + e * o.f + f, gx, gy};
  }
  // How much lengths grow, on average over directions.
  double length_scale() const { return std::sqrt(std::fabs(a * e - b * d)); }
  static Transform of_view(const View& v) {
    const View::Map m = v.map();
    return {m.sx, 0, m.cx, 0, m.sy, m.cy, m.gx, m.gy};
  }
  static Transform of_insert(const BlockReference& r, Point3 base) {
    const double cs = std::cos(r.rotation), sn = std::sin(r.rotation);
    const double sx = r.scale.x, sy = r.scale.y;
    Transform t{cs * sx, -sn * sy, 0, sn * sx, cs * sy, 0};
    t.c = r.position.x - (t.a * base.x + t.b * base.y);
    t.f = r.position.y - (t.d * base.x + t.e * base.y);
    if (r.normal.z < 0) t = Transform{-1, 0, 0, 0, 1, 0}.after(t);
    return t;
  }
};

// What a block reference hands down to the entities of its block: its colour for those drawn by
// block, and its layer for those on layer "0".
struct Device::Inherited {
  std::uint32_t rgb = 0;
  Handle layer = 0;  // 0 at the top level
};

namespace {

// Entities in an object coordinate system whose normal points down are mirrored in x.
double ocs_x(const Point3& normal, double x) { return normal.z < 0 ? -x : x; }

// Points of the arc about (cx, cy) of radius r from angle a0 turning by `sweep` (radians,
// positive counter-clockwise), start and end included, through `t`, appended to `out`. The first
// point is left out when `skip_first`.
template <class T>
void append_arc(std::vector<DevicePoint>& out, const T& t, double cx, double cy, double r, double a0,
                double sweep, bool skip_first) {
  const double device_r = r * t.length_scale();
  int n = 1;
  if (device_r > kChordTolerance) {
    const double step = 2 * std::acos(1 - kChordTolerance / device_r);
    n = static_cast<int>(std::ceil(std::fabs(sweep) / step));
  }
  n = std::clamp(n, 1, kMaxArcSegments);
  for (int k = skip_first ? 1 : 0; k <= n; ++k) {
    const double a = a0 + sweep * k / n;
    out.push_back(t.apply(cx + r * std::cos(a), cy + r * std::sin(a)));
  }
}

// The arc a bulge puts between two vertices: its centre, radius, start angle and sweep.
struct BulgeArc {
  double cx, cy, r, a0, sweep;
};
BulgeArc bulge_arc(double x0, double y0, double x1, double y1, double bulge) {
  const double sweep = 4 * std::atan(bulge);
  const double dx = x1 - x0, dy = y1 - y0;
  const double chord = std::hypot(dx, dy);
  const double r = chord / (2 * std::sin(std::fabs(sweep) / 2));
  // The centre lies on the chord's perpendicular bisector at d = r cos(sweep / 2) from its
  // midpoint, on the left of the chord when the arc turns counter-clockwise.
  const double mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
  const double d = r * std::cos(sweep / 2);
  const double sign = sweep > 0 ? 1 : -1;
  const double ccx = mx - dy / chord * d * sign;
  const double ccy = my + dx / chord * d * sign;
  return {ccx, ccy, r, std::atan2(y0 - ccy, x0 - ccx), sweep};
}

struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void add(const DevicePoint& p) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  // Nothing of it can touch a pixel of a width x height output.
  bool outside(int width, int height, double grow = 1) const {
    return x1 < -grow || y1 < -grow || x0 > width + grow || y0 > height + grow || !(x0 <= x1);
  }
};

Box box_of(const std::vector<DevicePoint>& pts) {
  Box b;
  for (const DevicePoint& p : pts) b.add(p);
  return b;
}

}  // namespace

Device::Device(const Database& db) : db_(db), palette_(&color_palette()) {
  space_ = db.model_space();
  if (const auto* layout = db.get<Layout>(db.current_layout))
    if (layout->block_record && db.get<BlockRecord>(layout->block_record)) space_ = layout->block_record;
  views_.resize(1);
}

void Device::set_output_size(int width, int height) {
  for (View& v : views_) v.set_output_size(width, height);
}

bool Device::layer_frozen(Handle layer) const {
  const auto* l = db_.get<LayerRecord>(layer);
  return l && (l->flags & 1);
}

std::uint32_t Device::resolve(const Color& c, Handle layer, const Inherited& in) const {
  switch (c.method()) {
    case Color::Method::True: return c.rgb();
    case Color::Method::Index: return palette()[c.index() & 0xFF];
    case Color::Method::ByBlock: return in.layer ? in.rgb : palette()[7];
    case Color::Method::ByLayer: break;
  }
  const auto* l = db_.get<LayerRecord>(layer);
  if (!l) return palette()[7];
  if (l->color.method() == Color::Method::True) return l->color.rgb();
  if (l->color.method() == Color::Method::Index) return palette()[l->color.index() & 0xFF];
  return palette()[7];
}

namespace {

// What an entity of the index is: its box is what it draws (a line, an arc, a polyline without
// bulges and widths), so that one smaller than a pixel can be a dot; its colour is its layer's;
// its points are what it adds to the extents and what it draws, straight to the canvas (a line,
// a plain polyline); it is a closed polyline; it is a line.
constexpr std::uint8_t kBoxed = 1, kByLayer = 2, kExact = 4, kClosed = 8, kLine = 16;
// How far ahead of the entity being looked at its successors' data are fetched, as the index is
// made, and as the entities are drawn: further there, where a dot takes far less time than a wait
// for memory.
constexpr std::size_t kAhead = 16;
constexpr std::size_t kDrawAhead = 32;
// How many points the device gathers for the canvas at most before it hands them over.
constexpr std::size_t kBatchPoints = std::size_t{1} << 16;
// How many entities of the space one thread looks at in turn when the index is made.
constexpr std::size_t kPiece = 16384;

// Resizes a vector kept for the drawing's life, of many megabytes for a large drawing, asking the
// system for large pages for it first: a page fault for every 4 KB costs more than the work done
// in those pages where the processor is virtual.
template <class T>
void large_resize(std::vector<T>& v, std::size_t n) {
  v.reserve(n);
  constexpr std::uintptr_t kLarge = std::uintptr_t{1} << 21;
  const auto lo = (reinterpret_cast<std::uintptr_t>(v.data()) + kLarge - 1) & ~(kLarge - 1);
  const auto hi = (reinterpret_cast<std::uintptr_t>(v.data() + n)) & ~(kLarge - 1);
  if (hi > lo) madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_HUGEPAGE);
  v.resize(n);
}

}  // namespace

Device::HandlesPrint Device::HandlesPrint::of(const std::vector<Handle>& handles) {
  HandlesPrint p;
  p.count = handles.size();
  // Each handle through the finaliser of splitmix64, then folded in by its place: into the one of
  // four mixes that its place names, so that four handles are folded in at once rather than each
  // waiting for the one before (this runs at every update, over every entity of the space), and
  // the four mixes in order at the end.
  auto spread = [](Handle h) {
    std::uint64_t z = static_cast<std::uint64_t>(h) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  };
  auto fold = [](std::uint64_t mix, std::uint64_t z) { return (mix ^ z) * 0x100000001B3ull + 0x9E3779B97F4A7C15ull; };
  std::uint64_t mix[4] = {0, 1, 2, 3};
  const std::size_t n = handles.size(), whole = n - n % 4;
  for (std::size_t i = 0; i < whole; i += 4)
    for (std::size_t k = 0; k < 4; ++k) mix[k] = fold(mix[k], spread(handles[i + k]));
  for (std::size_t i = whole; i < n; ++i) mix[i - whole] = fold(mix[i - whole], spread(handles[i]));
  for (std::uint64_t m : mix) p.mix = fold(p.mix, m);
  return p;
}

const Device::SpaceData& Device::space_data() const {
  SpaceData& d = space_data_;
  const auto* br = db_.get<BlockRecord>(space_);
  const std::vector<Handle>& layer_records = db_.table(TableKind::Layer).records;
  static const std::vector<Handle> none;
  const HandlesPrint entity_print = HandlesPrint::of(br ? br->entities : none), layer_print = HandlesPrint::of(layer_records);
  if (d.built && d.layer_print == layer_print && d.entity_print == entity_print) return d;
  // Marked as made only once whole, so that a failure on the way leaves it to be made again.
  d = SpaceData{};
  ++space_builds_;
  d.layer_print = layer_print;
  d.entity_print = entity_print;
  for (Handle h : layer_records) {
    const Object* o = db_.object(h);
    if (!o || o->type() != ObjectType::Layer) continue;
    d.slot_of.emplace_back(h, static_cast<std::uint32_t>(d.layers.size()));
    d.layers.push_back(static_cast<const LayerRecord*>(o));
  }
  std::sort(d.slot_of.begin(), d.slot_of.end());
  if (!d.slot_of.empty()) {
    const Handle lo = d.slot_of.front().first, hi = d.slot_of.back().first;
    if (hi - lo < 8 * static_cast<Handle>(d.slot_of.size()) + 64) {
      d.slot_base = lo;
      d.slot_table.assign(static_cast<std::size_t>(hi - lo) + 1, static_cast<std::uint32_t>(d.layers.size()));
      for (const auto& [h, slot] : d.slot_of) d.slot_table[static_cast<std::size_t>(h - lo)] = slot;
    }
  }
  d.slot_exact.assign(d.layers.size() + 1, 0);
  if (!br) {
    d.built = true;
    return d;
  }
  // The entities are looked at in pieces, a few threads taking the next piece in turn, each piece
  // writing what its entities are from its own first place on. Gaps left by entities that draw
  // nothing are closed at the end, so the result is the same for any number of threads.
  const std::vector<Handle>& handles = br->entities;
  const std::size_t n = handles.size();
  const std::size_t pieces = (n + kPiece - 1) / kPiece;
  const std::size_t threads = threads_for(pieces, 2);
  std::vector<BoxF> boxes;
  large_resize(boxes, n);
  large_resize(d.entities, n);
  large_resize(d.slots, n);
  large_resize(d.flags, n);
  struct Piece {
    Extents extents;  // of the shapes' points
    std::size_t kept = 0;  // entities that can draw something
  };
  std::vector<Piece> piece(pieces);
  // The objects and their points lie all over memory: asked for a little ahead.
  auto prefetch = [&](std::size_t j, std::size_t end) {
    if (j + kAhead < end) __builtin_prefetch(db_.object(handles[j + kAhead]));
    if (j + kAhead / 2 < end)
      if (const Object* next = db_.object(handles[j + kAhead / 2]); next && next->type() == ObjectType::Polyline)
        __builtin_prefetch(static_cast<const Polyline*>(next)->vertices.points().data());
  };
  run_in_parallel(pieces, threads, [&](std::size_t at) {
    Piece& out = piece[at];
    const std::size_t begin = at * kPiece, end = std::min(n, begin + kPiece);
    std::size_t k = begin;
    Handle last_layer = 0;
    std::uint32_t last_slot = 0;
    bool have_slot = false;
    for (std::size_t j = begin; j < end; ++j) {
      prefetch(j, end);
      const Object* o = db_.object(handles[j]);
      if (!o) continue;
      const ObjectType type = o->type();
      if (type != ObjectType::Line && type != ObjectType::Arc && type != ObjectType::Polyline &&
          type != ObjectType::Hatch && type != ObjectType::BlockReference)
        continue;  // draws nothing
      const auto& e = static_cast<const Entity&>(*o);
      if (e.invisible) continue;
      std::uint8_t flags = e.color.method() == Color::Method::ByLayer ? kByLayer : 0;
      BoxF box = BoxF::everywhere();
      bool exact = false;  // its points are its box: the extents take them from it
      double poly_x0 = 0, poly_y0 = 0, poly_x1 = 0, poly_y1 = 0;
      if (type == ObjectType::Line) {
        const auto& l = static_cast<const Line&>(e);
        const double x0 = ocs_x(l.normal, l.start.x), x1 = ocs_x(l.normal, l.end.x);
        box = BoxF::around(std::min(x0, x1), std::min(l.start.y, l.end.y), std::max(x0, x1), std::max(l.start.y, l.end.y));
        flags |= kBoxed | kExact | kLine;
        exact = true;
      } else if (type == ObjectType::Arc) {
        // The box of its whole circle, as it is culled.
        const auto& a = static_cast<const Arc&>(e);
        const double cx = ocs_x(a.normal, a.center.x), r = std::fabs(a.radius);
        box = BoxF::around(cx - r, a.center.y - r, cx + r, a.center.y + r);
        if (a.radius > 0) flags |= kBoxed;
      } else if (type == ObjectType::Polyline) {
        const auto& p = static_cast<const Polyline&>(e);
        bool plain = !p.vertices.empty() && !(p.constant_width() > 0) && !p.has_widths();
        double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
        const Point3 normal = p.normal();
        const bool bulges = p.vertices.keeps_bulges();
        const auto points = p.vertices.points();
        for (std::size_t i = 0; i < points.size(); ++i) {
          if (bulges) plain = plain && p.vertices.bulge(i) == 0;
          const double x = ocs_x(normal, points[i].x);
          x0 = std::min(x0, x), x1 = std::max(x1, x);
          y0 = std::min(y0, points[i].y), y1 = std::max(y1, points[i].y);
        }
        if (plain) {
          box = BoxF::around(x0, y0, x1, y1);
          flags |= kBoxed | kExact | (p.closed() ? kClosed : 0);
          exact = true;
          poly_x0 = x0, poly_y0 = y0, poly_x1 = x1, poly_y1 = y1;
        }
      }
      // Hatches and block references keep the box everywhere: they are culled as they are drawn.
      if (!std::isfinite(box.x0)) {
        flags &= static_cast<std::uint8_t>(~(kBoxed | kExact | kClosed | kLine));
        exact = false;
      }
      if (exact) {
        // The extents take what the points reach, as entity_points gives them: the corners of the
        // box before it was rounded outwards.
        if (type == ObjectType::Line) {
          const auto& l = static_cast<const Line&>(e);
          out.extents.add(ocs_x(l.normal, l.start.x), l.start.y);
          out.extents.add(ocs_x(l.normal, l.end.x), l.end.y);
        } else {
          out.extents.add(poly_x0, poly_y0);
          out.extents.add(poly_x1, poly_y1);
        }
      }
      if (e.layer != last_layer || !have_slot) {
        last_layer = e.layer;
        last_slot = slot_of(e.layer);
        have_slot = true;
      }
      d.entities[k] = &e;
      d.slots[k] = last_slot;
      d.flags[k] = flags;
      boxes[k] = box;
      ++k;
    }
    out.kept = k - begin;
  });
  std::size_t kept = 0;
  for (std::size_t at = 0; at < pieces; ++at) {
    kept += piece[at].kept;
    d.exact_extents.add(piece[at].extents);
  }
  if (kept < n) {
    // Each piece's entities moved down to follow the piece before; a piece never moves up.
    std::size_t to = 0;
    for (std::size_t at = 0; at < pieces; ++at) {
      const std::size_t from = at * kPiece, count = piece[at].kept;
      if (from != to) {
        std::copy_n(d.entities.begin() + static_cast<std::ptrdiff_t>(from), count, d.entities.begin() + static_cast<std::ptrdiff_t>(to));
        std::copy_n(d.slots.begin() + static_cast<std::ptrdiff_t>(from), count, d.slots.begin() + static_cast<std::ptrdiff_t>(to));
        std::copy_n(d.flags.begin() + static_cast<std::ptrdiff_t>(from), count, d.flags.begin() + static_cast<std::ptrdiff_t>(to));
        std::copy_n(boxes.begin() + static_cast<std::ptrdiff_t>(from), count, boxes.begin() + static_cast<std::ptrdiff_t>(to));
      }
      to += count;
    }
    d.entities.resize(kept);
    d.slots.resize(kept);
    d.flags.resize(kept);
    boxes.resize(kept);
    // Kept for the drawing's life: no room to spare.
    d.entities.shrink_to_fit();
    d.slots.shrink_to_fit();
    d.flags.shrink_to_fit();
    boxes.shrink_to_fit();
  }
  for (std::size_t i = 0; i < kept; ++i)
    if (d.flags[i] & kExact) ++d.slot_exact[d.slots[i]];
  if (!d.slot_table.empty()) std::vector<std::pair<Handle, std::uint32_t>>().swap(d.slot_of);
  d.index.build(std::move(boxes));
  d.built = true;
  return d;
}

std::uint32_t Device::slot_of(Handle layer) const {
  const SpaceData& d = space_data_;
  if (!d.slot_table.empty())
    return layer >= d.slot_base && layer - d.slot_base < d.slot_table.size() ? d.slot_table[static_cast<std::size_t>(layer - d.slot_base)]
                                                                          : static_cast<std::uint32_t>(d.layers.size());
  const auto& s = d.slot_of;
  const auto it = std::lower_bound(s.begin(), s.end(), std::pair<Handle, std::uint32_t>(layer, 0));
  return it != s.end() && it->first == layer ? it->second : static_cast<std::uint32_t>(space_data_.layers.size());
}

void Device::read_layers() {
  const SpaceData& d = space_data();
  last_layer_ = 0;
  last_state_ = nullptr;
  no_layer_ = LayerState{palette()[7] & 0xFFFFFF, false, false};
  // Whether any state differs from the last update's, found as they are read.
  bool changed = layer_states_.size() != d.layers.size() + 1;
  layer_states_.resize(d.layers.size() + 1);
  // The records lie all over memory: asked for a little ahead.
  constexpr std::size_t kLayersAhead = 16;
  for (std::size_t i = 0; i < d.layers.size(); ++i) {
    if (i + kLayersAhead < d.layers.size()) {
      const LayerRecord* next = d.layers[i + kLayersAhead];
      __builtin_prefetch(&next->color);
      __builtin_prefetch(&next->flags);
    }
    const LayerRecord& l = *d.layers[i];
    LayerState st;
    st.off = l.off;
    st.frozen = (l.flags & 1) != 0;
    st.rgb = (l.color.method() == Color::Method::True    ? l.color.rgb()
              : l.color.method() == Color::Method::Index ? palette()[l.color.index() & 0xFF]
                                                         : palette()[7]) &
             0xFFFFFF;
    LayerState& was = layer_states_[i];
    changed = changed || was.rgb != st.rgb || was.off != st.off || was.frozen != st.frozen;
    was = st;
  }
  LayerState& none = layer_states_.back();
  changed = changed || none.rgb != no_layer_.rgb;
  none = no_layer_;
  layers_changed_ = changed;
}

const Device::LayerState& Device::layer_state(Handle layer) {
  if (last_state_ && layer == last_layer_) return *last_state_;
  last_layer_ = layer;
  last_state_ = &layer_states_[slot_of(layer)];
  return *last_state_;
}

void Device::stroke(Canvas& canvas, const DevicePoint* points, std::size_t n, std::uint32_t rgb) {
  if (n == 0) return;
  if (exact_ && !within(points, n, kFarLine)) exact_ = false;
  if (batch_.points.size() >= kBatchPoints) flush(canvas);
  batch_.points.insert(batch_.points.end(), points, points + n);
  batch_.sizes.push_back(n);
  batch_.rgbs.push_back(rgb);
}

void Device::fill(Canvas& canvas, const DevicePoint* points, const std::size_t* loop_sizes, std::size_t loops,
                  std::uint32_t rgb) {
  flush(canvas);
  if (exact_) {
    std::size_t n = 0;
    for (std::size_t l = 0; l < loops; ++l) n += loop_sizes[l];
    exact_ = within(points, n, kFarFill);
  }
  canvas.fill(points, loop_sizes, loops, rgb);
}

void Device::flush(Canvas& canvas) {
  if (!batch_.sizes.empty())
    canvas.coloured_polylines(batch_.points.data(), batch_.sizes.data(), batch_.rgbs.data(), batch_.sizes.size());
  batch_.points.clear();
  batch_.sizes.clear();
  batch_.rgbs.clear();
}

std::size_t Device::memory() const {
  const SpaceData& d = space_data_;
  return d.entities.capacity() * sizeof(const Entity*) + d.slots.capacity() * sizeof(std::uint32_t) + d.flags.capacity() +
         d.index.memory() + d.layers.capacity() * sizeof(const LayerRecord*) +
         d.slot_of.capacity() * sizeof(std::pair<Handle, std::uint32_t>) + d.slot_table.capacity() * sizeof(std::uint32_t) +
         d.slot_exact.capacity() * sizeof(std::uint32_t) + layer_states_.capacity() * sizeof(LayerState) +
         batch_.points.capacity() * sizeof(DevicePoint) + batch_.sizes.capacity() * sizeof(std::size_t) +
         batch_.rgbs.capacity() * sizeof(std::uint32_t) +
         points_.capacity() * sizeof(DevicePoint);
}

std::uint32_t Device::entity_rgb(const Entity& e) const { return resolve(e.color, e.layer, Inherited{}); }

namespace {

// The convex hull of the points (Andrew's monotone chain), counter-clockwise, no point twice.
std::vector<Point2> convex_hull(std::vector<Point2> p) {
  std::sort(p.begin(), p.end(), [](const Point2& a, const Point2& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  p.erase(std::unique(p.begin(), p.end()), p.end());
  if (p.size() < 3) return p;
  auto turn = [](const Point2& o, const Point2& a, const Point2& b) {
    return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  };
  std::vector<Point2> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, lower = k + 1; i-- > 0;) {
    while (k >= lower && turn(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

}  // namespace

Extents Device::extents() const {
  Extents out;
  const SpaceData& d = space_data();
  BlockShapes shapes;
  std::vector<Point2> points;
  double reach = 0;
  auto frozen = [&](std::size_t slot) { return slot < d.layers.size() && (d.layers[slot]->flags & 1); };
  // The lines and plain polylines all at once, unless some are on a frozen layer.
  bool exact_whole = true;
  for (std::size_t slot = 0; slot < d.layers.size() && exact_whole; ++slot) exact_whole = !(d.slot_exact[slot] && frozen(slot));
  if (exact_whole && !d.exact_extents.empty()) {
    out.add(d.exact_extents.min.x, d.exact_extents.min.y);
    out.add(d.exact_extents.max.x, d.exact_extents.max.y);
  }
  for (std::size_t i = 0; i < d.entities.size(); ++i) {
    if (((d.flags[i] & kExact) && exact_whole) || frozen(d.slots[i])) continue;
    const Entity* e = d.entities[i];
    if (e->type() == ObjectType::BlockReference) {
      const auto& r = static_cast<const BlockReference&>(*e);
      const BlockShape* shape = block_shape(r.block, shapes);
      if (!shape) continue;
      const Transform t = Transform::of_insert(r, db_.get<BlockRecord>(r.block)->base_point);
      for (const Point2& q : shape->hull) {
        const DevicePoint p = t.apply(q.x, q.y);
        if (std::isfinite(p.x) && std::isfinite(p.y)) out.add(p.x, p.y);
      }
      continue;
    }
    points.clear();
    entity_points(points, *e, reach);
    for (const Point2& q : points) out.add(q.x, q.y);
  }
  return out;
}

void Device::entity_points(std::vector<Point2>& out, const Entity& e, double& reach) const {
  auto add = [&](double x, double y) {
    if (std::isfinite(x) && std::isfinite(y)) out.push_back({x, y});
  };
  constexpr int kSamples = 64;
  auto add_arc = [&](double cx, double cy, double r, double a0, double sweep) {
    for (int k = 0; k <= kSamples; ++k) {
      const double a = a0 + sweep * k / kSamples;
      add(cx + r * std::cos(a), cy + r * std::sin(a));
    }
  };
  switch (e.type()) {
    case ObjectType::Line: {
      const auto& l = static_cast<const Line&>(e);
      add(ocs_x(l.normal, l.start.x), l.start.y);
      add(ocs_x(l.normal, l.end.x), l.end.y);
      break;
    }
    case ObjectType::Arc: {
      const auto& a = static_cast<const Arc&>(e);
      double sweep = a.end_angle - a.start_angle;
      if (sweep <= 0) sweep += 2 * kPi;
      for (int k = 0; k <= kSamples; ++k) {
        const double ang = a.start_angle + sweep * k / kSamples;
        add(ocs_x(a.normal, a.center.x + a.radius * std::cos(ang)), a.center.y + a.radius * std::sin(ang));
      }
      break;
    }
    case ObjectType::Polyline: {
      const auto& p = static_cast<const Polyline&>(e);
      const std::size_t n = p.vertices.size();
      for (std::size_t i = 0; i < n; ++i) {
        const auto& v = p.vertices[i];
        add(ocs_x(p.normal(), v.x), v.y);
        const double half = std::max(v.start_width >= 0 ? v.start_width : p.constant_width(),
                                     v.end_width >= 0 ? v.end_width : p.constant_width()) / 2;
        if (std::isfinite(half)) reach = std::max(reach, half);
        const bool last = i + 1 == n;
        if (v.bulge != 0 && std::isfinite(v.bulge) && (!last || p.closed()) && n > 1) {
          const auto& w = p.vertices[last ? 0 : i + 1];
          if (v.x != w.x || v.y != w.y) {
            BulgeArc arc = bulge_arc(ocs_x(p.normal(), v.x), v.y, ocs_x(p.normal(), w.x), w.y,
                                     p.normal().z < 0 ? -v.bulge : v.bulge);
            add_arc(arc.cx, arc.cy, arc.r, arc.a0, arc.sweep);
          }
        }
      }
      break;
    }
    case ObjectType::Hatch: {
      Extents he = e.extents();
      if (!he.empty()) {
        add(he.min.x, he.min.y);
        add(he.max.x, he.min.y);
        add(he.min.x, he.max.y);
        add(he.max.x, he.max.y);
      }
      break;
    }
    default: break;
  }
}

const Device::BlockShape* Device::block_shape(Handle block, BlockShapes& shapes) const {
  if (auto it = shapes.find(block); it != shapes.end()) return it->second.done ? &it->second : nullptr;
  if (!db_.get<BlockRecord>(block)) return nullptr;
  // Depth first without recursion, so that a long chain of blocks cannot exhaust the stack: a
  // reference to a block not yet worked out puts that block on the stack and is looked at again
  // once the block is done.
  struct Frame {
    Handle block;
    std::size_t next = 0;
    std::vector<Point2> points;
    double reach = 0;
  };
  std::vector<Frame> stack;
  shapes[block];
  stack.push_back({block, 0, {}, 0});
  while (!stack.empty()) {
    Frame& f = stack.back();
    const auto* br = db_.get<BlockRecord>(f.block);
    if (br && f.next < br->entities.size()) {
      const auto* e = db_.get<Entity>(br->entities[f.next++]);
      if (!e || e->invisible || layer_frozen(e->layer)) continue;
      if (e->type() != ObjectType::BlockReference) {
        entity_points(f.points, *e, f.reach);
        continue;
      }
      const auto& r = static_cast<const BlockReference&>(*e);
      const auto* inner = db_.get<BlockRecord>(r.block);
      if (!inner) continue;
      auto it = shapes.find(r.block);
      if (it == shapes.end()) {
        --f.next;
        shapes[r.block];
        stack.push_back({r.block, 0, {}, 0});  // f is not to be used from here on
        continue;
      }
      if (!it->second.done) continue;  // the block places itself: drawn once, its box once
      const Transform t = Transform::of_insert(r, inner->base_point);
      for (const Point2& q : it->second.hull) {
        const DevicePoint d = t.apply(q.x, q.y);
        if (std::isfinite(d.x) && std::isfinite(d.y)) f.points.push_back({d.x, d.y});
      }
      const double grow = std::max(std::fabs(r.scale.x), std::fabs(r.scale.y)) * it->second.reach;
      if (std::isfinite(grow)) f.reach = std::max(f.reach, grow);
      continue;
    }
    BlockShape& shape = shapes[f.block];
    shape.hull = convex_hull(std::move(f.points));
    for (const Point2& q : shape.hull) shape.box.add(q.x, q.y);
    shape.reach = f.reach;
    shape.done = true;
    stack.pop_back();
  }
  return &shapes[block];
}

bool Device::zoom_extents(std::size_t i, double margin) {
  Extents e = extents();
  if (e.empty()) {
    // Nothing drawn: the layout's limits.
    Point2 lo{0, 0}, hi{12, 9};
    if (paper()) {
      if (const auto* br = db_.get<BlockRecord>(space_))
        if (const auto* l = db_.get<Layout>(br->layout)) lo = l->limits_min, hi = l->limits_max;
    } else {
      const auto* a = db_.header().find("$LIMMIN");
      const auto* b = db_.header().find("$LIMMAX");
      if (a && b && std::holds_alternative<Point2>(a->value) && std::holds_alternative<Point2>(b->value)) {
        lo = std::get<Point2>(a->value);
        hi = std::get<Point2>(b->value);
      }
    }
    e.add(lo.x, lo.y);
    e.add(hi.x, hi.y);
  }
  return views_.at(i).zoom_extents(e, margin);
}

void Device::begin_update() {
  stats_ = UpdateStats{};
  batch_.points.clear();
  batch_.sizes.clear();
  batch_.rgbs.clear();
  read_layers();
  shapes_.clear();
  visited_ = 0;
  exact_ = views_.size() == 1;
}

void Device::draw_all(Canvas& canvas) {
  drawn_.movable = false;  // until remembered below
  canvas.clear(background_);
  for (const View& v : views_) draw_space(canvas, v);
  flush(canvas);
  remember(visited_);
}

void Device::remember(std::size_t visited) {
  // Past the work limit, what a picture shows depends on what came before in it.
  drawn_.movable = exact_ && visited < work_limit_;
  drawn_.view = views_.front();
  drawn_.background = background_;
  drawn_.palette = *palette_;
  drawn_.work_limit = work_limit_;
  drawn_.space_builds = space_builds_;
  drawn_.drift = 0;
}

void Device::update(Canvas& canvas) {
  begin_update();
  draw_all(canvas);
}

void Device::update_reusing(Canvas& canvas) {
  begin_update();
  const View& v = views_.front();
  long long dx = 0, dy = 0;
  const bool same = drawn_.movable && !layers_changed_ && views_.size() == 1 && drawn_.space_builds == space_builds_ &&
                    drawn_.background == background_ && drawn_.palette == *palette_ && drawn_.work_limit == work_limit_ &&
                    v.moved_from(drawn_.view, dx, dy);
  if (same && dx == 0 && dy == 0) return;  // the canvas shows it already
  // Until the drawing below is done, the canvas shows no picture the device knows: a draw that
  // throws half way must not leave the last picture to be moved.
  drawn_.movable = false;
  if (!same || std::llabs(dx) >= v.width() || std::llabs(dy) >= v.height() ||
      drawn_.drift + std::llabs(dx) + std::llabs(dy) > kMaxDrift || !canvas.scroll(static_cast<int>(dx), static_cast<int>(dy))) {
    draw_all(canvas);
    return;
  }
  // The columns that came into view, full height, and the rows beside them.
  const int W = v.width(), H = v.height(), mx = static_cast<int>(dx), my = static_cast<int>(dy);
  const PixelRect columns = mx > 0 ? PixelRect{0, 0, mx, H} : PixelRect{W + mx, 0, W, H};
  const PixelRect rows = my > 0 ? PixelRect{std::max(mx, 0), 0, W + std::min(mx, 0), my}
                                : PixelRect{std::max(mx, 0), H + my, W + std::min(mx, 0), H};
  {
    // The canvas draws on the whole output again once the strips are done, also when drawing
    // one of them throws.
    struct Unclip {
      Canvas& canvas;
      ~Unclip() { canvas.set_clip(nullptr); }
    } unclip{canvas};
    for (const PixelRect& strip : {columns, rows}) {
      if (strip.empty()) continue;
      canvas.set_clip(&strip);
      canvas.clear(background_);
      draw_space(canvas, v, &strip);
      flush(canvas);
    }
  }
  // Every block reference in view was worked through in a strip, as a whole update works through
  // it, so the strips' work is at least the whole update's; past the limit, the strips may show
  // what the whole update does not.
  if (visited_ >= work_limit_) {
    begin_update();
    draw_all(canvas);
    return;
  }
  const long long drift = drawn_.drift + std::llabs(dx) + std::llabs(dy);
  remember(visited_);
  drawn_.drift = drift;
}

void Device::prefetch(const SpaceData& d, std::size_t far, std::size_t near, double s) const {
  // A plain polyline's points are asked for once the polyline itself has come.
  auto drawn_whole = [&](std::size_t k) {
    const BoxF& b = d.index.box(k);
    return !(d.flags[k] & kBoxed) || (static_cast<double>(b.x1) - b.x0) * s >= 1 || (static_cast<double>(b.y1) - b.y0) * s >= 1;
  };
  const std::size_t n = d.entities.size();
  if (far < n) {
    __builtin_prefetch(&layer_states_[d.slots[far]]);
    if (drawn_whole(far)) __builtin_prefetch(d.entities[far]);
  }
  if (near < n && (d.flags[near] & (kExact | kLine)) == kExact && drawn_whole(near))
    __builtin_prefetch(static_cast<const Polyline*>(d.entities[near])->vertices.points().data());
}

bool Device::gather(const SpaceData& d, std::size_t i, const Transform& t, double s, Lines& out, UpdateStats& stats) {
  if (!(d.flags[i] & kBoxed)) return false;
  const Entity& e = *d.entities[i];
  const LayerState& ls = layer_states_[d.slots[i]];
  if (ls.off || ls.frozen) {
    ++stats.entities_hidden;
    return true;
  }
  const BoxF& b = d.index.box(i);
  const std::uint32_t rgb = (d.flags[i] & kByLayer) ? ls.rgb : resolve(e.color, e.layer, Inherited{});
  const double box_w = (static_cast<double>(b.x1) - b.x0) * s, box_h = (static_cast<double>(b.y1) - b.y0) * s;
  if (box_w < 1 && box_h < 1) {
    out.points.push_back(t.apply((static_cast<double>(b.x0) + b.x1) / 2, (static_cast<double>(b.y0) + b.y1) / 2));
    out.sizes.push_back(1);
    out.rgbs.push_back(rgb);
    ++stats.entities_drawn;
    ++stats.entities_as_dots;
    return true;
  }
  if (!(d.flags[i] & kExact)) return false;
  if (!(box_w < kFarBox && box_h < kFarBox)) exact_ = false;
  // A line or a plain polyline in view: its points go straight to the lines for the canvas.
  const std::size_t first = out.points.size();
  std::size_t nv;
  if (d.flags[i] & kLine) {
    const auto& l = static_cast<const Line&>(e);
    out.points.push_back(t.apply(ocs_x(l.normal, l.start.x), l.start.y));
    out.points.push_back(t.apply(ocs_x(l.normal, l.end.x), l.end.y));
    nv = 2;
  } else {
    const auto& p = static_cast<const Polyline&>(e);
    const auto points = p.vertices.points();
    nv = points.size();
    out.points.resize(first + nv);
    DevicePoint* to = out.points.data() + first;
    if (p.normal().z < 0)
      for (const Point2& v : points) *to++ = t.apply(-v.x, v.y);
    else
      for (const Point2& v : points) *to++ = t.apply(v.x, v.y);
  }
  if (((d.flags[i] & kClosed) && nv > 2) || nv == 1) out.points.push_back(out.points[first]);
  out.sizes.push_back(out.points.size() - first);
  out.rgbs.push_back(rgb);
  ++stats.entities_drawn;
  return true;
}

void Device::draw_space(Canvas& canvas, const View& view, const PixelRect* area) {
  const Transform t = Transform::of_view(view);
  block_stack_.clear();
  const SpaceData& d = space_data_;  // made current by read_layers
  // The output (or the area), a pixel wider all round as the culling has it, in drawing units.
  const double s = view.scale();
  double qx0, qy0, qx1, qy1;
  if (area) {
    const Point2 lo = view.to_world({area->x0 - 1.0, area->y1 + 1.0}), hi = view.to_world({area->x1 + 1.0, area->y0 - 1.0});
    qx0 = lo.x, qy0 = lo.y, qx1 = hi.x, qy1 = hi.y;
  } else {
    const double half_w = (view.width() / 2.0 + 1) / s, half_h = (view.height() / 2.0 + 1) / s;
    const Point2 c = view.center();
    qx0 = c.x - half_w, qy0 = c.y - half_h, qx1 = c.x + half_w, qy1 = c.y + half_h;
  }
  // The layers and entities a little further on are asked for ahead: they lie all over memory,
  // and waiting for each in turn would cost more than drawing them.
  const std::size_t met = d.index.query(qx0, qy0, qx1, qy1, [&](std::size_t i) {
    prefetch(d, i + 2 * kDrawAhead, i + kDrawAhead, s);
    if (batch_.points.size() >= kBatchPoints) flush(canvas);
    if (gather(d, i, t, s, batch_, stats_)) return;
    const Entity& e = *d.entities[i];
    // Its layer's state, already known from its slot.
    last_layer_ = e.layer;
    last_state_ = &layer_states_[d.slots[i]];
    draw_entity(canvas, view, e, t, Inherited{}, 0);
  });
  stats_.entities_culled += d.index.size() - met;
  if (view.border_visible && views_.size() > 1) {
    const double w = view.width() - 0.5, hgt = view.height() - 0.5;
    const DevicePoint frame[5] = {{0.5, 0.5}, {w, 0.5}, {w, hgt}, {0.5, hgt}, {0.5, 0.5}};
    stroke(canvas, frame, 5, view.border_rgb);
  }
}

void Device::fill_join(Canvas& canvas, const Transform& tr, const WideBand& in, const WideBand& out, std::uint32_t rgb) {
  // The cross product of the two directions says which way the polyline turns; the outside of
  // the turn lies on the other side.
  const double turn = in.ux * out.uy - in.uy * out.ux;
  if (std::fabs(turn) < 1e-9) return;
  const double side = turn > 0 ? -1 : 1;
  const DevicePoint c = out.a;
  const DevicePoint p = tr.offset(c, -in.uy * in.hc * side, in.ux * in.hc * side);
  const DevicePoint q = tr.offset(c, -out.uy * out.ha * side, out.ux * out.ha * side);
  if (out.vertex) {
    // At a vertex the two outer edges are carried on until they meet, unless that point lies
    // far out (a sharp turn), where the corner is cut straight across as inside an arc.
    const double t = ((q.x - p.x) * out.uy - (q.y - p.y) * out.ux) / turn;
    const DevicePoint m = tr.offset(p, in.ux * t, in.uy * t);
    if (t >= 0 && std::hypot(m.x - c.x, m.y - c.y) <= kMitreLimit * std::max(in.hc, out.ha)) {
      const DevicePoint corner[4] = {c, p, m, q};
      const std::size_t four = 4;
      fill(canvas, corner, &four, 1, rgb);
      return;
    }
  }
  const DevicePoint wedge[3] = {c, p, q};
  const std::size_t three = 3;
  fill(canvas, wedge, &three, 1, rgb);
}

void Device::draw_entity(Canvas& canvas, const View& view, const Entity& e, const Transform& t,
                         const Inherited& in, int depth) {
  if (e.invisible) return;
  if (depth > 0) ++visited_;
  // An entity on layer "0" inside a block takes the block reference's layer.
  const Handle layer = (in.layer && e.layer == db_.standard().layer0) ? in.layer : e.layer;
  const LayerState& ls = layer_state(layer);
  const bool frozen = ls.frozen;
  const bool off = ls.off;
  auto colour = [&] { return e.color.method() == Color::Method::ByLayer ? ls.rgb : resolve(e.color, layer, in); };
  if (e.type() == ObjectType::BlockReference) {
    // A reference on a layer that is off still shows what its block has on other layers; a frozen
    // layer hides all of it.
    if (frozen) {
      ++stats_.entities_hidden;
      return;
    }
    const auto& r = static_cast<const BlockReference&>(e);
    const auto* block = db_.get<BlockRecord>(r.block);
    if (!block || depth >= kMaxBlockDepth) return;
    const int W = view.width(), H = view.height();
    if (std::find(block_stack_.begin(), block_stack_.end(), r.block) != block_stack_.end()) return;
    Inherited next;
    next.rgb = colour();
    next.layer = layer;
    const Transform inner = t.after(Transform::of_insert(r, block->base_point));
    if (const BlockShape* shape = block_shape(r.block, shapes_)) {
      if (shape->hull.empty()) return;  // nothing in it draws
      // The block's box placed: its corners through the transform, widened by what wide
      // polylines reach beyond it and by the chords' shortfall from arcs.
      const Extents& box = shape->box;
      const DevicePoint corners[5] = {inner.apply(box.min.x, box.min.y), inner.apply(box.max.x, box.min.y),
                                      inner.apply(box.max.x, box.max.y), inner.apply(box.min.x, box.max.y),
                                      inner.apply(box.min.x, box.min.y)};
      Box b;
      for (const DevicePoint& c : corners) b.add(c);
      const double stretch = std::sqrt(std::max(inner.a * inner.a + inner.d * inner.d, inner.b * inner.b + inner.e * inner.e));
      const double reach = shape->reach * stretch;
      if (b.outside(W, H, 1 + reach + 0.002 * std::max(b.x1 - b.x0, b.y1 - b.y0))) {
        ++stats_.entities_culled;
        return;
      }
      // Smaller than a pixel: what it holds is not worth working through, one dot shows it.
      if (b.x1 - b.x0 + 2 * reach < 1 && b.y1 - b.y0 + 2 * reach < 1) {
        if (!off) {
          const DevicePoint c{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
          const DevicePoint dot[2] = {c, c};
          stroke(canvas, dot, 2, colour());
        }
        ++stats_.references_as_dots;
        return;
      }
      // Past what one update may work through (blocks placing many copies of blocks at a
      // readable size): the reference shows where its block lies rather than what it holds.
      if (visited_ >= work_limit_) {
        if (!off) stroke(canvas, corners, 5, colour());
        ++stats_.references_outlined;
        return;
      }
    }
    block_stack_.push_back(r.block);
    for (Handle h : block->entities)
      if (const auto* child = db_.get<Entity>(h)) draw_entity(canvas, view, *child, inner, next, depth + 1);
    block_stack_.pop_back();
    return;
  }
  if (frozen || off) {
    ++stats_.entities_hidden;
    return;
  }
  const int W = view.width(), H = view.height();
  std::vector<DevicePoint>& pts = points_;
  pts.clear();
  switch (e.type()) {
    case ObjectType::Line: {
      const auto& l = static_cast<const Line&>(e);
      pts.push_back(t.apply(ocs_x(l.normal, l.start.x), l.start.y));
      pts.push_back(t.apply(ocs_x(l.normal, l.end.x), l.end.y));
      if (box_of(pts).outside(W, H)) break;
      stroke(canvas, pts.data(), 2, colour());
      ++stats_.entities_drawn;
      return;
    }
    case ObjectType::Arc: {
      const auto& a = static_cast<const Arc&>(e);
      const Transform m = a.normal.z < 0 ? t.after(Transform{-1, 0, 0, 0, 1, 0}) : t;
      // Culled on the box of its whole circle before it is cut into chords.
      const DevicePoint c = m.apply(a.center.x, a.center.y);
      const double dr = a.radius * m.length_scale();
      Box b;
      b.add({c.x - dr, c.y - dr});
      b.add({c.x + dr, c.y + dr});
      if (b.outside(W, H) || !(a.radius > 0)) break;
      double sweep = a.end_angle - a.start_angle;
      if (sweep <= 0) sweep += 2 * kPi;
      append_arc(pts, m, a.center.x, a.center.y, a.radius, a.start_angle, sweep, false);
      stroke(canvas, pts.data(), pts.size(), colour());
      ++stats_.entities_drawn;
      return;
    }
    case ObjectType::Polyline: {
      const auto& p = static_cast<const Polyline&>(e);
      const std::size_t n = p.vertices.size();
      if (n == 0) break;
      bool bulged = false;
      Box b;
      pts.reserve(n + 1);
      for (std::size_t i = 0; i < n; ++i) {
        const auto& v = p.vertices[i];
        if (v.bulge != 0) bulged = true;
        pts.push_back(t.apply(ocs_x(p.normal(), v.x), v.y));
        b.add(pts.back());
      }
      const bool wide = p.constant_width() > 0 || p.has_widths();
      if (!bulged && !wide) {
        if (b.outside(W, H)) break;
        if (p.closed() && n > 2) pts.push_back(pts.front());
        if (pts.size() == 1) pts.push_back(pts.front());
        stroke(canvas, pts.data(), pts.size(), colour());
        ++stats_.entities_drawn;
        return;
      }
      // Bulges and widths: every segment with its arc, cut into chords, and its two widths.
      const double ls = t.length_scale();
      const std::size_t segments = n < 2 ? 0 : (p.closed() ? n : n - 1);
      std::vector<std::size_t>& starts = loops_;  // where each segment's points begin in pts
      starts.clear();
      pts.clear();
      pts.push_back(t.apply(ocs_x(p.normal(), p.vertices[0].x), p.vertices[0].y));
      double max_w = 0;
      for (std::size_t i = 0; i < segments; ++i) {
        const auto& v = p.vertices[i];
        const auto& w = p.vertices[(i + 1) % n];
        const double x0 = ocs_x(p.normal(), v.x), x1 = ocs_x(p.normal(), w.x);
        max_w = std::max({max_w, v.start_width >= 0 ? v.start_width : p.constant_width(),
                          v.end_width >= 0 ? v.end_width : p.constant_width()});
        starts.push_back(pts.size() - 1);
        if (v.bulge != 0 && std::isfinite(v.bulge) && (x0 != x1 || v.y != w.y)) {
          BulgeArc arc = bulge_arc(x0, v.y, x1, w.y, p.normal().z < 0 ? -v.bulge : v.bulge);
          append_arc(pts, t, arc.cx, arc.cy, arc.r, arc.a0, arc.sweep, true);
        } else {
          pts.push_back(t.apply(x1, w.y));
        }
      }
      starts.push_back(pts.size() - 1);
      max_w *= ls;
      // A mitred corner reaches up to kMitreLimit half widths from its vertex.
      if (box_of(pts).outside(W, H, 1 + kMitreLimit * max_w / 2)) break;
      const std::uint32_t rgb = colour();
      if (max_w <= 1.5) {
        if (pts.size() == 1) pts.push_back(pts.front());
        stroke(canvas, pts.data(), pts.size(), rgb);
      } else {
        // Each chord a filled band; the width runs linearly from the segment's start to its end.
        std::vector<WideBand>& bands = bands_;
        bands.clear();
        for (std::size_t i = 0; i < segments; ++i) {
          const auto& v = p.vertices[i];
          const double w0 = (v.start_width >= 0 ? v.start_width : p.constant_width()) * ls;
          const double w1 = (v.end_width >= 0 ? v.end_width : p.constant_width()) * ls;
          const std::size_t first = starts[i], last = starts[i + 1];
          for (std::size_t k = first; k < last; ++k) {
            const DevicePoint a = pts[k], c = pts[k + 1];
            const double dx = c.x - a.x, dy = c.y - a.y, len = std::hypot(dx, dy);
            if (!(len > 0) || !std::isfinite(len)) continue;
            const double span = static_cast<double>(last - first);
            const double ha = std::max(w0 + (w1 - w0) * (k - first) / span, 1.0) / 2;
            const double hc = std::max(w0 + (w1 - w0) * (k + 1 - first) / span, 1.0) / 2;
            bands.push_back({a, c, ha, hc, dx / len, dy / len, k == first});
          }
        }
        for (const WideBand& b : bands) {
          const double nx = -b.uy, ny = b.ux;
          const DevicePoint quad[4] = {t.offset(b.a, nx * b.ha, ny * b.ha), t.offset(b.c, nx * b.hc, ny * b.hc),
                                       t.offset(b.c, -nx * b.hc, -ny * b.hc), t.offset(b.a, -nx * b.ha, -ny * b.ha)};
          const std::size_t four = 4;
          fill(canvas, quad, &four, 1, rgb);
        }
        // Where two bands meet at an angle, the wedge between them on the outside of the turn.
        for (std::size_t j = 1; j < bands.size(); ++j) fill_join(canvas, t, bands[j - 1], bands[j], rgb);
        if (p.closed() && bands.size() > 2) fill_join(canvas, t, bands.back(), bands.front(), rgb);
        // Every segment of no length: the polyline is a dot.
        if (bands.empty()) stroke(canvas, pts.data(), pts.size(), rgb);
      }
      ++stats_.entities_drawn;
      return;
    }
    case ObjectType::Hatch: {
      const auto& h = static_cast<const Hatch&>(e);
      loops_.clear();
      for (const Hatch::Loop& loop : h.loops) {
        const std::size_t first = pts.size();
        loop.boundary(path_);
        for (const Hatch::Edge& ed : path_) {
          if (ed.kind == Hatch::Edge::Kind::Line) {
            pts.push_back(t.apply(ed.start.x, ed.start.y));
          } else {
            // A clockwise edge keeps its angles negated, as the file stores them.
            double a0 = ed.counter_clockwise ? ed.start_angle : -ed.start_angle;
            double a1 = ed.counter_clockwise ? ed.end_angle : -ed.end_angle;
            double sweep = a1 - a0;
            if (ed.counter_clockwise) {
              while (sweep <= 0) sweep += 2 * kPi;
            } else {
              while (sweep >= 0) sweep -= 2 * kPi;
            }
            append_arc(pts, t, ed.center.x, ed.center.y, ed.radius, a0, sweep, false);
            pts.pop_back();  // the next edge starts there
          }
        }
        if (pts.size() - first >= 3)
          loops_.push_back(pts.size() - first);
        else
          pts.resize(first);
      }
      if (loops_.empty() || box_of(pts).outside(W, H)) break;
      fill(canvas, pts.data(), loops_.data(), loops_.size(), colour());
      ++stats_.entities_drawn;
      return;
    }
    default: return;  // BLOCK and ENDBLK draw nothing
  }
  ++stats_.entities_culled;
}

}  // namespace kit::gs

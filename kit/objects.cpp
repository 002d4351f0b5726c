/*
 * Gives object types their DXF names, matches the standard table-record names without regard to
 * ASCII case, keeps rarely used fields in a side record, and works out the extents of polylines,
 * arcs, lines and hatches. Most setters leave the side record uncreated while the value is the
 * default and none exists yet. RecordName keeps short names inline and long ones on the heap, with
 * a tag byte telling which. VertexList keeps its points in one malloc block laid out as an
 * optional Extra pointer, then a Head of size and room, then the points. Bulges and widths live in
 * that Extra only once a vertex needs them.
 */
#include "kit/objects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "kit/error.h"

namespace kit {

const char* dxf_name(ObjectType t) {
  switch (t) {
    case ObjectType::Table: return "TABLE";
    case ObjectType::BlockRecord: return "BLOCK_RECORD";
    case ObjectType::Layer: return "LAYER";
    case ObjectType::Linetype: return "LTYPE";
    case ObjectType::TextStyle: return "STYLE";
    case ObjectType::View: return "VIEW";
    case ObjectType::Ucs: return "UCS";
    case ObjectType::ViewportRecord: return "VPORT";
    case ObjectType::AppId: return "APPID";
    case ObjectType::DimStyle: return "DIMSTYLE";
    case ObjectType::Dictionary: return "DICTIONARY";
    case ObjectType::DictionaryWithDefault: return "ACDBDICTIONARYWDFLT";
    case ObjectType::PlaceHolder: return "ACDBPLACEHOLDER";
    case ObjectType::Layout: return "LAYOUT";
    case ObjectType::MLineStyle: return "MLINESTYLE";
    case ObjectType::RasterVariables: return "RASTERVARIABLES";
    case ObjectType::Material: return "MATERIAL";
    case ObjectType::BlockBegin: return "BLOCK";
    case ObjectType::BlockEnd: return "ENDBLK";
    case ObjectType::Polyline: return "LWPOLYLINE";
    case ObjectType::Arc: return "ARC";
    case ObjectType::Line: return "LINE";
    case ObjectType::Hatch: return "HATCH";
    case ObjectType::BlockReference: return "INSERT";
  }
  return "?";
}

const char* dxf_name(const Object& o) {
  // An arc flagged as a circle is written as CIRCLE; every other object takes the name of its
  // type.
  if (o.type() == ObjectType::Arc && static_cast<const Arc&>(o).is_circle()) return "CIRCLE";
  return dxf_name(o.type());
}

// Relies on the enum order: BlockBegin and every type after it are entities.
bool is_entity(ObjectType t) { return t >= ObjectType::BlockBegin; }

const char* table_dxf_name(TableKind k) {
  switch (k) {
    case TableKind::Viewport: return "VPORT";
    case TableKind::Linetype: return "LTYPE";
    case TableKind::Layer: return "LAYER";
    case TableKind::TextStyle: return "STYLE";
    case TableKind::View: return "VIEW";
    case TableKind::Ucs: return "UCS";
    case TableKind::AppId: return "APPID";
    case TableKind::DimStyle: return "DIMSTYLE";
    case TableKind::BlockRecord: return "BLOCK_RECORD";
  }
  return "?";
}

namespace {

struct StandardName {
  TableKind table;
  const char* name;
};
constexpr StandardName kStandardNames[] = {
    {TableKind::BlockRecord, "*Model_Space"}, {TableKind::BlockRecord, "*Paper_Space"},
    {TableKind::Linetype, "ByBlock"},         {TableKind::Linetype, "ByLayer"},
    {TableKind::Linetype, "Continuous"},      {TableKind::TextStyle, "Standard"},
    {TableKind::DimStyle, "Standard"},        {TableKind::Viewport, "*Active"}};

char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

bool same_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper_ascii(a[i]) != upper_ascii(b[i])) return false;
  return true;
}

const char* standard_name(TableKind k, const std::string& name) {
  for (const auto& s : kStandardNames)
    if (s.table == k && same_ascii(name, s.name)) return s.name;
  return nullptr;
}

}  // namespace

std::string record_name_in_file(TableKind k, const std::string& name, Version v) {
  // Only versions up to AC1014 get standard names in upper case, e.g. linetype "continuous"
  // becomes "CONTINUOUS"; other names and later versions pass unchanged.
  if (v > Version::AC1014 || !standard_name(k, name)) return name;
  std::string out = name;
  for (char& c : out) c = upper_ascii(c);
  return out;
}

std::string record_name_in_database(TableKind k, const std::string& name) {
  // Maps any case of a standard name to its canonical spelling, e.g. "BYLAYER" to "ByLayer"; other
  // names stay as given.
  const char* s = standard_name(k, name);
  return s ? std::string(s) : name;
}

namespace {
// A prefix test only, so anything longer that starts with a layout name also counts.
bool starts_with_ci(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 32);
    if (a != b) return false;
  }
  return true;
}
}  // namespace

bool BlockRecord::is_layout_block() const {
  return starts_with_ci(name, "*Model_Space") || starts_with_ci(name, "*Paper_Space");
}

// Adds the absolute dash lengths, so negative entries count by their size.
double LinetypeRecord::pattern_length() const {
  double n = 0;
  for (double d : dashes) n += std::fabs(d);
  return n;
}

// Fits the box times `margin` in a view of the record's aspect ratio. For example, a 10 by 4 box
// with margin 1.1 and ratio 2 gives w = 11, h = 4.4 and height = max(4.4, 5.5) = 5.5. An empty box
// leaves the view as it was.
void ViewportRecord::zoom_to(const Extents& e, double margin) {
  if (e.empty()) return;
  double w = (e.max.x - e.min.x) * margin;
  double h = (e.max.y - e.min.y) * margin;
  center = {(e.min.x + e.max.x) / 2, (e.min.y + e.max.y) / 2};
  double ar = aspect_ratio > 0 ? aspect_ratio : 1;
  height = std::max(h, w / ar);
  // The negated test also catches a NaN height.
  if (!(height > 0)) height = 1;  // a single point still gives a view
  target = {0, 0, 0};
  direction = {0, 0, 1};
}

Handle Dictionary::find(const std::string& name) const {
  // A linear scan with exact case that returns the first match, or 0 when the name is absent.
  for (const auto& [n, h] : entries)
    if (n == name) return h;
  return 0;
}

const std::vector<Handle>& Object::reactors() const {
  // A shared empty list lets a reference be returned when there is no side record.
  static const std::vector<Handle> kNone;
  return rare_.get() ? rare_.get()->reactors : kNone;
}

void Object::set_xdictionary(Handle h) {
  if (h != 0 || rare_.get()) rare_.edit().xdictionary = h;
}

// Drops the reactors and the extension dictionary but keeps the side record itself.
void Object::clear_links() {
  if (!rare_.get()) return;
  Rare& r = rare_.edit();
  r.reactors.clear();
  r.reactors.shrink_to_fit();
  r.xdictionary = 0;
}

// A handle below kLargeHandle fits in the 32-bit field. A larger one stores kLargeHandle there as
// a marker and goes whole into the side-record member named by `large`.
void LayerRecord::set_link(std::uint32_t& kept, Handle Rare::*large, Handle h) {
  if (h < kLargeHandle) {
    kept = static_cast<std::uint32_t>(h);
    return;
  }
  kept = kLargeHandle;
  edit_rare().*large = h;
}

// make_empty first drops any earlier content. A short name is copied inline, with its length in
// the tag byte. A long one gets a NUL-terminated heap copy whose pointer and 32-bit length are
// stored in the bytes, hence the 2^32 - 1 limit.
void RecordName::assign(std::string_view s) {
  make_empty();
  if (s.size() <= kMostWithin) {
    if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
    bytes_[kTag] = static_cast<char>(s.size());
    return;
  }
  if (s.size() > 0xFFFFFFFFu) throw Error(ErrorCode::InvalidArgument, "a name of more than 2^32 - 1 bytes");
  char* p = new char[s.size() + 1];
  std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  const auto n = static_cast<std::uint32_t>(s.size());
  std::memcpy(bytes_, &p, sizeof p);
  std::memcpy(bytes_ + sizeof p, &n, sizeof n);
  bytes_[kTag] = kOnHeap;
}

// The default scale 1 creates no side record.
void Entity::set_linetype_scale(double s) {
  if (s != 1 || rare()) edit_rare().linetype_scale = s;
}

namespace {
constexpr std::uint32_t kMostPoints = 0x7FFFFFFFu;
}

VertexList::VertexList(const VertexList& o) {
  const Extra* x = o.extra();
  const std::uint32_t n = static_cast<std::uint32_t>(o.size());
  // An empty list without Extra stays unallocated.
  if (n == 0 && !x) return;
  rebuild(n, x != nullptr);
  std::memcpy(points_, o.points_, std::size_t{n} * sizeof(Point2));
  set_size(n);
  if (x) set_extra_link(new Extra(*x));
}

VertexList& VertexList::operator=(const VertexList& o) {
  if (this != &o) *this = VertexList(o);
  return *this;
}

VertexList& VertexList::operator=(VertexList&& o) noexcept {
  if (this != &o) {
    release();
    points_ = o.points_;
    o.points_ = nullptr;
  }
  return *this;
}

VertexList::~VertexList() { release(); }

void VertexList::release() {
  if (!points_) return;
  const bool with_extra = has_extra();
  if (with_extra) delete extra();
  // The block starts before the points by the head and, when Extra is present, by the link.
  std::free(reinterpret_cast<char*>(points_) - kHead - (with_extra ? kLink : 0));
  points_ = nullptr;
}

// Moves the points into a new block of `room` points, keeping the size and carrying the Extra
// pointer across when `with_extra` holds. The old block is freed using its own flag, which may
// differ from the new one.
void VertexList::rebuild(std::uint32_t room, bool with_extra) {
  const std::size_t link = with_extra ? kLink : 0;
  char* block = static_cast<char*>(std::malloc(link + kHead + std::size_t{room} * sizeof(Point2)));
  if (!block) throw std::bad_alloc();
  auto* points = reinterpret_cast<Point2*>(block + link + kHead);
  const Head old = points_ ? head() : Head{0, 0};
  if (old.size > 0) std::memcpy(points, points_, std::size_t{old.size} * sizeof(Point2));
  Extra* x = extra();
  if (with_extra) std::memcpy(block, &x, sizeof x);
  const Head made{old.size, room | (with_extra ? kHasExtra : 0)};
  std::memcpy(block + link, &made, sizeof made);
  if (points_) std::free(reinterpret_cast<char*>(points_) - kHead - ((old.room & kHasExtra) != 0 ? kLink : 0));
  points_ = points;
}

// The Extra is made before rebuild, so a failing allocation leaves the list unchanged and the
// unique_ptr frees the Extra.
VertexList::Extra& VertexList::edit_extra() {
  if (Extra* x = extra()) return *x;
  auto made = std::make_unique<Extra>();
  rebuild(capacity(), true);
  Extra* x = made.release();
  set_extra_link(x);
  return *x;
}

void VertexList::reserve(std::size_t n) {
  if (n > kMostPoints) throw Error(ErrorCode::InvalidArgument, "a polyline of more than 2^31 - 1 vertices");
  if (n > capacity()) rebuild(static_cast<std::uint32_t>(n), has_extra());
}

void VertexList::clear() { release(); }

// Grows any existing bulge or width array to the vertex count so that index size() - 1 is valid.
// An array still empty stays empty.
void VertexList::pad() {
  Extra* x = extra();
  if (!x) return;
  const std::size_t n = size();
  if (!x->bulges.empty()) x->bulges.resize(n, 0.0);
  if (!x->widths.empty()) x->widths.resize(n);
}

void VertexList::push_back(const Vertex& v) {
  Head h = points_ ? head() : Head{0, 0};
  // A full block grows by doubling, at least to 4 points and at most kMostPoints; e.g. a size and
  // room of 4 becomes room 8.
  if (h.size == (h.room & ~kHasExtra)) {
    if (h.size == kMostPoints) throw Error(ErrorCode::InvalidArgument, "a polyline of more than 2^31 - 1 vertices");
    const std::size_t room = std::min<std::size_t>(kMostPoints, std::max<std::size_t>(4, std::size_t{h.size} * 2));
    rebuild(static_cast<std::uint32_t>(room), (h.room & kHasExtra) != 0);
  }
  points_[h.size] = {v.x, v.y};
  set_size(h.size + 1);
  // Widths of -1 mark a vertex with no width. A plain vertex on a list without Extra needs no
  // further storage.
  const bool plain = v.bulge == 0 && v.start_width == -1 && v.end_width == -1;
  if (plain && (h.room & kHasExtra) == 0) return;
  pad();
  const std::size_t i = h.size;
  if (v.bulge != 0 || keeps_bulges()) set_bulge(i, v.bulge);
  if (v.start_width != -1 || v.end_width != -1 || keeps_widths()) set_widths(i, v.start_width, v.end_width);
}

void VertexList::set(std::size_t i, const Vertex& v) {
  points_[i] = {v.x, v.y};
  if (v.bulge != 0 || keeps_bulges()) set_bulge(i, v.bulge);
  if (v.start_width != -1 || v.end_width != -1 || keeps_widths()) set_widths(i, v.start_width, v.end_width);
}

void VertexList::set_bulge(std::size_t i, double bulge) {
  if (bulge == 0 && !keeps_bulges()) return;
  Extra& x = edit_extra();
  // The first bulge fills the array with zeros for all existing vertices.
  if (x.bulges.empty()) x.bulges.assign(size(), 0.0);
  x.bulges[i] = bulge;
}

void VertexList::set_widths(std::size_t i, double start, double end) {
  if (start == -1 && end == -1 && !keeps_widths()) return;
  Extra& x = edit_extra();
  // The first widths fill the array with default Widths for all existing vertices.
  if (x.widths.empty()) x.widths.assign(size(), Widths{});
  x.widths[i] = {start, end};
}

void VertexList::assign(std::initializer_list<Vertex> vertices) {
  clear();
  reserve(vertices.size());
  for (const Vertex& v : vertices) push_back(v);
}

void Polyline::set_constant_width(double w) {
  if (w != 0 || rare()) edit_rare().constant_width = w;
}
void Polyline::set_elevation(double z) {
  if (z != 0 || rare()) edit_rare().elevation = z;
}
void Polyline::set_thickness(double t) {
  if (t != 0 || rare()) edit_rare().thickness = t;
}
void Polyline::set_normal(const Point3& n) {
  if (!(n == Point3{0, 0, 1}) || rare()) edit_rare().normal = n;
}

// Only a positive width counts; stored arrays holding none are not enough.
bool Polyline::has_widths() const {
  if (!vertices.keeps_widths()) return false;
  for (const Vertex& v : vertices)
    if (v.start_width > 0 || v.end_width > 0) return true;
  return false;
}

Extents Polyline::extents() const {
  Extents e;
  const double z = elevation();
  for (const Point2& p : vertices.points()) e.add(p.x, p.y, z);
  return e;
}

void Arc::set_circle(bool c) {
  kind_bits_ = static_cast<std::uint8_t>(c ? kind_bits_ | kCircle : kind_bits_ & ~kCircle);
  // A circle's angles are zeroed, so its extents cover the full turn; clearing the flag keeps the
  // angles.
  if (c) start_angle = end_angle = 0;
}

double Arc::normalize_angle(double a) {
  if (!std::isfinite(a)) throw Error(ErrorCode::InvalidArgument, "angle is not a finite number");
  // For example, -pi/2 leaves fmod as -pi/2 and becomes 3pi/2. A tiny negative remainder can round
  // to 2pi when 2pi is added, which is then set to 0.
  double r = std::fmod(a, 2 * kPi);
  if (r < 0) r += 2 * kPi;
  if (r >= 2 * kPi) r = 0;
  return r;
}

namespace {
// Extents of an arc from `a0` counter-clockwise to `a1` (radians), the end points plus every axis
// crossing in between.
void add_arc(Extents& e, double cx, double cy, double z, double r, double a0, double a1) {
  double s = Arc::normalize_angle(a0), t = Arc::normalize_angle(a1);
  // Equal angles give a whole turn, so t can reach almost 4pi.
  if (t <= s) t += 2 * kPi;
  e.add(cx + r * std::cos(s), cy + r * std::sin(s), z);
  e.add(cx + r * std::cos(t), cy + r * std::sin(t), z);
  // Eight quarter turns cover the range up to 4pi. For example, s = 3pi/2 and t = pi/2 + 2pi
  // include q = 2pi, the point on the positive x axis.
  for (int k = 0; k < 8; ++k) {
    double q = k * kPi / 2;
    if (q > s && q < t) e.add(cx + r * std::cos(q), cy + r * std::sin(q), z);
  }
}
}  // namespace

Extents Arc::extents() const {
  Extents e;
  add_arc(e, center.x, center.y, center.z, radius, start_angle, end_angle);
  return e;
}

Extents Line::extents() const {
  Extents e;
  e.add(start.x, start.y, start.z);
  e.add(end.x, end.y, end.z);
  return e;
}

// Edge loops are copied as they are. A polyline loop yields one edge per vertex when closed,
// wrapping with % n, and n - 1 when open.
void Hatch::Loop::boundary(std::vector<Edge>& out) const {
  out.clear();
  if (!is_polyline()) {
    out = edges;
    return;
  }
  const std::size_t n = vertices.size();
  const std::size_t segments = closed ? n : (n > 0 ? n - 1 : 0);
  for (std::size_t i = 0; i < segments; ++i) {
    const PathVertex& a = vertices[i];
    const Point2 b = vertices[(i + 1) % n].point;
    Edge e;
    e.start = a.point;
    e.end = b;
    const double dx = b.x - a.point.x, dy = b.y - a.point.y, chord = std::hypot(dx, dy);
    if (a.bulge != 0 && chord > 0 && std::isfinite(a.bulge)) {
      // The centre lies on the chord's bisector, on the left of the chord when the arc turns
      // counter-clockwise.
      const double sweep = 4 * std::atan(a.bulge);
      const double r = chord / (2 * std::sin(std::fabs(sweep) / 2));
      const double d = r * std::cos(sweep / 2), sign = sweep > 0 ? 1 : -1;
      e.kind = Edge::Kind::Arc;
      e.center = {(a.point.x + b.x) / 2 - dy / chord * d * sign, (a.point.y + b.y) / 2 + dx / chord * d * sign};
      e.radius = r;
      const double a0 = std::atan2(a.point.y - e.center.y, a.point.x - e.center.x);
      e.counter_clockwise = sweep > 0;
      // Clockwise edges keep negated angles.
      e.start_angle = e.counter_clockwise ? a0 : -a0;
      e.end_angle = e.counter_clockwise ? a0 + sweep : -(a0 + sweep);
    }
    out.push_back(e);
  }
}

Extents Hatch::extents() const {
  Extents e;
  std::vector<Edge> path;
  for (const Loop& l : loops) {
    l.boundary(path);
    for (const Edge& ed : path) {
      if (ed.kind == Edge::Kind::Line) {
        e.add(ed.start.x, ed.start.y, elevation);
        e.add(ed.end.x, ed.end.y, elevation);
      } else if (ed.counter_clockwise) {
        add_arc(e, ed.center.x, ed.center.y, elevation, ed.radius, ed.start_angle, ed.end_angle);
      } else {
        // Negating and swapping the stored angles gives the same arc counter-clockwise, from a0 +
        // sweep to a0.
        add_arc(e, ed.center.x, ed.center.y, elevation, ed.radius, -ed.end_angle, -ed.start_angle);
      }
    }
  }
  return e;
}

}  // namespace kit

#include "kit/objects.h"

#include <cmath>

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

double LinetypeRecord::pattern_length() const {
  double n = 0;
  for (double d : dashes) n += std::fabs(d);
  return n;
}

void ViewportRecord::zoom_to(const Extents& e, double margin) {
  if (e.empty()) return;
  double w = (e.max.x - e.min.x) * margin;
  double h = (e.max.y - e.min.y) * margin;
  center = {(e.min.x + e.max.x) / 2, (e.min.y + e.max.y) / 2};
  double ar = aspect_ratio > 0 ? aspect_ratio : 1;
  height = std::max(h, w / ar);
  if (!(height > 0)) height = 1;  // a single point still gives a view
  target = {0, 0, 0};
  direction = {0, 0, 1};
}

Handle Dictionary::find(const std::string& name) const {
  for (const auto& [n, h] : entries)
    if (n == name) return h;
  return 0;
}

bool Polyline::has_widths() const {
  for (const Vertex& v : vertices)
    if (v.start_width > 0 || v.end_width > 0) return true;
  return false;
}

Extents Polyline::extents() const {
  Extents e;
  for (const Vertex& v : vertices) e.add(v.x, v.y, elevation);
  return e;
}

double Arc::normalize_angle(double a) {
  if (!std::isfinite(a)) throw Error(ErrorCode::InvalidArgument, "angle is not a finite number");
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
  if (t <= s) t += 2 * kPi;
  e.add(cx + r * std::cos(s), cy + r * std::sin(s), z);
  e.add(cx + r * std::cos(t), cy + r * std::sin(t), z);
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

Extents Hatch::extents() const {
  Extents e;
  for (const Loop& l : loops)
    for (const Edge& ed : l.edges) {
      if (ed.kind == Edge::Kind::Line) {
        e.add(ed.start.x, ed.start.y, elevation);
        e.add(ed.end.x, ed.end.y, elevation);
      } else if (ed.counter_clockwise) {
        add_arc(e, ed.center.x, ed.center.y, elevation, ed.radius, ed.start_angle, ed.end_angle);
      } else {
        add_arc(e, ed.center.x, ed.center.y, elevation, ed.radius, -ed.end_angle, -ed.start_angle);
      }
    }
  return e;
}

}  // namespace kit

#include "app/new_dwg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/drawing_services.h"
#include "kit/error.h"
#include "kit/save.h"

namespace {

constexpr double kTwoPi = 2 * kit::kPi;
// The kit's default geometric tolerance, used for line intersections.
constexpr double kGeomTolerance = 1e-10;

KitPoint2d sub(KitPoint2d a, KitPoint2d b) { return {a.x - b.x, a.y - b.y}; }
double length(KitPoint2d v) { return std::hypot(v.x, v.y); }
double dist(KitPoint2d a, KitPoint2d b) { return length(sub(a, b)); }

// The counter-clockwise angle of a vector in [0, 2π).
double angle_2pi(double dx, double dy) {
  double a = std::atan2(dy, dx);
  if (a < 0) a += kTwoPi;
  if (a >= kTwoPi) a = 0;
  return a;
}

// The intersection of the line through a0 and a1 with the line through b0 and b1. False when a
// line is degenerate or the two are parallel or coincident.
bool intersect(KitPoint2d a0, KitPoint2d a1, KitPoint2d b0, KitPoint2d b1, KitPoint2d& out) {
  KitPoint2d d1 = sub(a1, a0), d2 = sub(b1, b0);
  double l1 = length(d1), l2 = length(d2);
  if (!(l1 > kGeomTolerance) || !(l2 > kGeomTolerance)) return false;
  double cross = d1.x * d2.y - d1.y * d2.x;
  if (!(std::fabs(cross) > kGeomTolerance * l1 * l2)) return false;
  KitPoint2d w = sub(b0, a0);
  double t = (w.x * d2.y - w.y * d2.x) / cross;
  out = {a0.x + d1.x * t, a0.y + d1.y * t};
  return std::isfinite(out.x) && std::isfinite(out.y);
}

// The signed angle of a vector from the x axis, in [-π, π]: arccos(x/|v|), negated when y <= 0.
double signed_angle(KitPoint2d v) {
  double a = std::acos(std::clamp(v.x / length(v), -1.0, 1.0));
  return v.y > 0 ? a : -a;
}

KitPoint2d bezier(KitPoint2d p0, KitPoint2d p1, KitPoint2d p2, KitPoint2d p3, double t) {
  double s = 1 - t;
  double a = s * s * s, b = 3 * t * s * s, c = 3 * t * t * s, d = t * t * t;
  return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

KitPoint2d xy(const Vector3f& v, double offset = 0) { return {static_cast<double>(v.x), static_cast<double>(v.y) + offset}; }

kit::Color path_color(const SplinePath& p) { return kit::Color::from_rgb(p.color.red, p.color.green, p.color.blue); }

// Equal colours (same method, same value) have equal keys.
std::uint64_t color_key(const kit::Color& c) {
  return static_cast<std::uint64_t>(c.method()) << 40 | static_cast<std::uint64_t>(c.index()) << 32 | c.rgb();
}

bool same_color(const Rgb& a, const Rgb& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

}  // namespace

kit::Version VersionForIndex(int index) {
  switch (index) {
    case 0: return kit::Version::AC1027;
    case 1: return kit::Version::AC1024;
    case 2: return kit::Version::AC1021;
    case 3: return kit::Version::AC1018;
    case 4: return kit::Version::AC1015;
    case 5: return kit::Version::AC1014;
    default: return kit::Version::AC1021;
  }
}

kit::FileType FileTypeForIndex(int fileType) { return fileType == 0 ? kit::FileType::Dwg : kit::FileType::Dxf; }

CNewDwg::CNewDwg() {
  CreateDatabase();
  m_nFileType = 0;
  m_nVersionIndex = 2;
}

CNewDwg::~CNewDwg() = default;

void CNewDwg::CreateDatabase() {
  m_pDb.reset();
  // The colour map describes the layers of the database it was made from.
  m_indexedLayers = m_layerIds.size() + 1;
  try {
    COpendwg* services = KitServices();
    if (services) m_pDb = services->createDatabase(true, kit::Measurement::Imperial);
  } catch (const kit::Error&) {
    m_pDb.reset();
  }
}

void CNewDwg::ClearVertices() { m_vertices.clear(); }

void CNewDwg::AddVertex(double x, double y) {
  const size_t n = m_vertices.size();
  if (n == 0) {
    m_vertices.push_back({x, y});
    return;
  }
  const KitPoint2d last = m_vertices[n - 1];
  if (std::hypot(x - last.x, y - last.y) == 0) return;
  if (n == 1) {
    m_vertices.push_back({x, y});
    return;
  }
  const KitPoint2d prev = m_vertices[n - 2];
  double a = angle_2pi(last.x - prev.x, last.y - prev.y);
  double b = angle_2pi(x - last.x, y - last.y);
  if (std::fabs(a - b) < 0.001)
    m_vertices[n - 1] = {x, y};
  else
    m_vertices.push_back({x, y});
}

void CNewDwg::AddPolyline(kit::Color color) {
  if (m_vertices.size() < 2 || !m_pDb) return;
  kit::Handle layer = LayerForColor(color);
  auto pl = std::make_unique<kit::Polyline>();
  pl->vertices.reserve(m_vertices.size());
  for (const KitPoint2d& v : m_vertices) pl->vertices.push_back({v.x, v.y, 0, -1, -1});
  if (layer) pl->layer = layer;
  m_pDb->add_entity(std::move(pl), m_pDb->model_space());
}

void LayerList::push_back(kit::Handle h) {
  if (wide_.empty() && h <= UINT32_MAX) {
    narrow_.push_back(static_cast<std::uint32_t>(h));
    return;
  }
  if (wide_.empty()) {
    wide_.assign(narrow_.begin(), narrow_.end());
    narrow_ = {};
  }
  wide_.push_back(h);
}

void CNewDwg::IndexLayers() {
  if (m_indexedLayers > m_layerIds.size()) {
    m_layerByColor.clear();
    m_blackWhiteLayer = 0;
    m_indexedLayers = 0;
  }
  for (; m_indexedLayers < m_layerIds.size(); ++m_indexedLayers) {
    const kit::Handle id = m_layerIds[m_indexedLayers];
    const auto* layer = m_pDb->get<kit::LayerRecord>(id);
    if (!layer) continue;
    const std::uint64_t key = color_key(layer->color);
    const auto place = static_cast<std::uint32_t>(m_indexedLayers + 1);
    if (!m_layerByColor.find(key, [&](std::uint32_t p) { return LayerColorKey(p) == key; }))
      m_layerByColor.insert(key, place, [this](std::uint32_t p) { return LayerColorKey(p); });
    if (!m_blackWhiteLayer && layer->color.index() == 7) m_blackWhiteLayer = id;
  }
}

std::uint64_t CNewDwg::LayerColorKey(std::uint32_t place) const {
  const auto* layer = place >= 1 && place <= m_layerIds.size() ? m_pDb->get<kit::LayerRecord>(m_layerIds[place - 1]) : nullptr;
  return layer ? color_key(layer->color) : 0;
}

kit::Handle CNewDwg::LayerForColor(kit::Color color) {
  if (!m_pDb) return 0;
  // Made once: making a true colour looks up its nearest colour index, and this runs per path.
  static const kit::Color kBlack = kit::Color::from_rgb(0, 0, 0), kWhite = kit::Color::from_rgb(255, 255, 255);
  const bool black_or_white = color == kBlack || color == kWhite;
  IndexLayers();
  kit::Handle found = 0;
  if (black_or_white) {
    found = m_blackWhiteLayer;
  } else {
    const std::uint64_t key = color_key(color);
    if (const std::uint32_t place = m_layerByColor.find(key, [&](std::uint32_t p) { return LayerColorKey(p) == key; }))
      found = m_layerIds[place - 1];
  }
  const auto* layer = found ? m_pDb->get<kit::LayerRecord>(found) : nullptr;
  if (layer && (black_or_white ? layer->color.index() == 7 : layer->color == color)) return found;
  if (found) {
    // A layer changed or went since it was indexed: the walk in order decides, and the map is made
    // afresh.
    m_indexedLayers = m_layerIds.size() + 1;
    for (size_t i = 0; i < m_layerIds.size(); ++i) {
      const kit::Handle id = m_layerIds[i];
      const auto* l = m_pDb->get<kit::LayerRecord>(id);
      if (!l) continue;
      if (black_or_white && l->color.index() == 7) return id;
      if (!black_or_white && l->color == color) return id;
    }
  }
  kit::Handle id = 0;
  try {
    char name[32];
    std::snprintf(name, sizeof name, "Layer%zu", m_layerIds.size() + 1);
    id = m_pDb->find_record(kit::TableKind::Layer, name);
    if (!id) id = m_pDb->add_layer(name, black_or_white ? kit::Color::from_index(7) : color);
    if (id) m_layerIds.push_back(id);
  } catch (const kit::Error&) {
    // The path stays on the current layer.
  }
  return id;
}

int CNewDwg::FitArc(KitPoint2d s, KitPoint2d p1, KitPoint2d p2, KitPoint2d e, const kit::Color* layerColor) {
  if (!m_pDb) return 0;
  KitPoint2d x;
  if (!intersect(s, p1, p2, e, x)) return 0;
  const KitPoint2d m{(s.x + e.x) / 2, (s.y + e.y) / 2};
  const double rot = 1.5707963;
  KitPoint2d t = sub(p1, s);
  KitPoint2d n{t.x * std::cos(rot) - t.y * std::sin(rot), t.x * std::sin(rot) + t.y * std::cos(rot)};
  KitPoint2d c;
  if (!intersect(x, m, s, {s.x + n.x, s.y + n.y}, c)) return 0;
  const double r1 = dist(c, e), r2 = dist(c, s);
  const double h = dist(s, e) / 2, d = dist(m, c);
  const double tol = (r1 + r2) / 100;
  const double radius = std::sqrt(h * h + d * d);
  if (!(std::fabs(r1 - r2) < tol && std::fabs(radius - r1) < tol)) return 0;
  KitPoint2d vs = sub(s, c), ve = sub(e, c), vm = sub(m, c);
  if (!(length(vs) > 0) || !(length(ve) > 0) || !(length(vm) > 0)) return 0;
  double a = signed_angle(vs), b = signed_angle(ve), mid = signed_angle(vm);
  if (b < a) std::swap(a, b);
  const double bound = radius * 0.00001;
  auto on_arc = [&](double ang, KitPoint2d p) {
    return dist({c.x + radius * std::cos(ang), c.y + radius * std::sin(ang)}, p) <= bound;
  };
  double from, to;
  if (a < mid && mid < b) {
    if (!(on_arc(b, e) && on_arc(a, s))) return 0;
    from = a;
    to = b;
  } else {
    if (!(on_arc(a, e) && on_arc(b, s))) return 0;
    from = b;
    to = a;
  }
  kit::Handle layer = layerColor ? LayerForColor(*layerColor) : 0;
  AddArc(c.x, c.y, radius, from, to, layer);
  return 1;
}

kit::Handle CNewDwg::AddArc(double x, double y, double radius, double start, double end, kit::Handle layer) {
  if (!m_pDb) throw kit::Error(kit::ErrorCode::NotAvailable, "no drawing database");
  auto arc = std::make_unique<kit::Arc>();
  arc->center = {x, y, 0};
  arc->radius = radius;
  arc->start_angle = kit::Arc::normalize_angle(start);
  arc->end_angle = kit::Arc::normalize_angle(end);
  if (layer) arc->layer = layer;
  return m_pDb->add_entity(std::move(arc), m_pDb->model_space());
}

kit::Handle CNewDwg::AddLine(double x, double y) {
  if (!m_pDb) throw kit::Error(kit::ErrorCode::NotAvailable, "no drawing database");
  if (std::hypot(x - m_dPenX, y - m_dPenY) < 0.001) return 0;
  auto line = std::make_unique<kit::Line>();
  line->start = {m_dPenX, m_dPenY, 0};
  line->end = {x, y, 0};
  return m_pDb->add_entity(std::move(line), m_pDb->model_space());
}

void CNewDwg::AddSolidHatch(const std::vector<kit::Handle>& boundary) {
  if (boundary.size() < 3 || !m_pDb) return;
  try {
    auto hatch = std::make_unique<kit::Hatch>();
    hatch->pattern = "SOLID";
    hatch->solid = true;
    hatch->associative = true;
    kit::Hatch::Loop loop;
    loop.flags = 1;
    for (kit::Handle id : boundary) {
      kit::Object& o = m_pDb->at<kit::Object>(id);
      if (auto* pl = dynamic_cast<kit::Polyline*>(&o)) {
        for (size_t i = 0; i + 1 < pl->vertices.size(); ++i) {
          kit::Hatch::Edge edge;
          edge.start = {pl->vertices[i].x, pl->vertices[i].y};
          edge.end = {pl->vertices[i + 1].x, pl->vertices[i + 1].y};
          loop.edges.push_back(edge);
        }
      } else if (auto* arc = dynamic_cast<kit::Arc*>(&o)) {
        kit::Hatch::Edge edge;
        edge.kind = kit::Hatch::Edge::Kind::Arc;
        edge.center = {arc->center.x, arc->center.y};
        edge.radius = arc->radius;
        edge.start_angle = arc->start_angle;
        edge.end_angle = arc->end_angle;
        loop.edges.push_back(edge);
      } else if (auto* line = dynamic_cast<kit::Line*>(&o)) {
        kit::Hatch::Edge edge;
        edge.start = {line->start.x, line->start.y};
        edge.end = {line->end.x, line->end.y};
        loop.edges.push_back(edge);
      } else {
        throw kit::Error(kit::ErrorCode::WrongObject, "a hatch boundary must be lines, arcs or polylines");
      }
      loop.sources.push_back(id);
    }
    hatch->loops.push_back(std::move(loop));
    kit::Handle h = m_pDb->add_entity(std::move(hatch), m_pDb->model_space());
    for (kit::Handle id : boundary) m_pDb->at<kit::Object>(id).edit_reactors().push_back(h);
  } catch (const kit::Error&) {
    // No hatch.
  }
}

int CNewDwg::ResetDatabase() {
  CreateDatabase();
  if (m_pDb) {
    try {
      m_pDb->set_system_variable("IMAGEFRAME", std::int16_t{0});
    } catch (const kit::Error&) {
    }
  }
  return 0;
}

SaveResult CNewDwg::SaveAs(const std::string& path, const std::function<bool()>& stopTest) {
  SaveResult result;
  if (!m_pDb) {
    result.error = "there is no drawing to save";
    return result;
  }
  const auto stopped = [&] {
    result.stopped = stopTest && stopTest();
    return result.stopped;
  };
  if (stopped()) return result;
  // The audit and the extents run over every entity: on a large drawing they take seconds, and
  // look at the stop as they go (an empty test never stops them).
  try {
    m_pDb->audit(true, stopTest);
  } catch (const kit::Error&) {
  }
  if (stopped()) return result;
  try {
    m_pDb->zoom_extents(1.02, stopTest);
  } catch (const kit::Error&) {
  }
  if (stopped()) return result;
  try {
    kit::save(*m_pDb, path, FileTypeForIndex(m_nFileType), VersionForIndex(m_nVersionIndex), stopTest);
    // The drawing's own version is now the one of its file ("Save as" in the viewer writes it).
    m_pDb->set_version(VersionForIndex(m_nVersionIndex));
    result.written = true;
  } catch (const kit::Error& e) {
    if (e.code() == kit::ErrorCode::Cancelled)
      result.stopped = true;
    else
      result.error = e.what();
  }
  return result;
}

void WritePathsToDrawing(SplineSet set, CNewDwg* dwg, int /*centerline*/, const StopObject* stop) {
  WritePathsToDrawingWithTest(set, dwg, [stop] { return stop_requested(stop); });
}

namespace {

// Drops the first `written` paths of the set (their segments are freed already) and gives their
// room back: the rest move to the front of an array cut to their number.
void DropWrittenPaths(SplineSet& set, uint32_t written) {
  const uint32_t left = set.count - written;
  std::memmove(set.data, set.data + written, static_cast<size_t>(left) * sizeof(SplinePath));
  set.count = left;
  if (void* cut = std::realloc(set.data, static_cast<size_t>(left > 0 ? left : 1) * sizeof(SplinePath))) {
    set.data = static_cast<SplinePath*>(cut);
    set.capacity = left;
  }
}

}  // namespace

PathWriter::PathWriter(CNewDwg* dwg, std::function<bool()> stopTest, double yOffset)
    : dwg_(dwg), stopTest_(std::move(stopTest)), yOffset_(yOffset) {}

// The paths of the set into the drawing; with `release`, each path's segments are freed as soon as
// the path is written (or dropped by a stop), and the path records as they pile up, so that the
// drawing grows into the memory the set gives back instead of beside it.
bool PathWriter::Write(SplineSet& set, bool release, uint32_t to_come) {
  // y moved by the offset; an offset of 0 leaves every value as it is (the sign of a zero too).
  const double yOffset = yOffset_;
  const auto y = [yOffset](float v) { return yOffset == 0 ? static_cast<double>(v) : static_cast<double>(v) + yOffset; };
  CNewDwg* const dwg = dwg_;
  const std::function<bool()>& stopTest = stopTest_;
  if (stopped_) {
    if (release) spline_set_free_paths(&set);
    return false;
  }
  if (!dwg || !dwg->m_pDb || !set.data) return true;
  const auto free_path = [&set, release](uint32_t k) {
    if (!release) return;
    spline_path_free_segments(set.data[k]);
    set.data[k].data = nullptr;
    set.data[k].count = set.data[k].capacity = 0;
  };
  // After a stop or the last path: the paths from the one under way on, and the array.
  const auto free_from = [&set, &free_path, release](uint32_t first) {
    for (uint32_t k = first; k < set.count; ++k) free_path(k);
    if (release) spline_set_free_paths(&set);
  };
  const auto stop_at = [&](uint32_t first) {
    stopped_ = true;
    free_from(first);
    return false;
  };
  // The written records are dropped once they are at least as many as those left (and many), so
  // that each record moves at most a few times over.
  constexpr uint32_t kDropFrom = 4096;
  // Nearly every path gives one entity: model space's list is made room for at once, instead of
  // doubling (and holding the old list beside the new one) as it grows.
  if (release && !reserved_) {
    reserved_ = true;
    std::vector<kit::Handle>& listed = dwg->m_pDb->at<kit::BlockRecord>(dwg->m_pDb->model_space()).entities;
    listed.reserve(listed.size() + set.count + to_come);
  }
  for (uint32_t i = 0; i < set.count; ++i) {
    if (release && i >= kDropFrom && i >= set.count - i) {
      DropWrittenPaths(set, i);
      i = 0;
    }
    const SplinePath& path = set.data[i];
    if (first_ || !same_color(path.color, previous_)) {
      first_ = false;
      previous_ = path.color;
      if (stopTest()) return stop_at(i);
    }
    if (path.count == 0 || !path.data) {
      free_path(i);
      continue;
    }
    const kit::Color color = path_color(path);
    // What this path adds before it is finished (arcs, and polyline pieces between arcs) goes
    // again when a stop drops the path.
    const kit::BlockRecord& space = dwg->m_pDb->at<kit::BlockRecord>(dwg->m_pDb->model_space());
    const size_t written_before = space.entities.size();
    auto drop_path = [&] {
      while (space.entities.size() > written_before) dwg->m_pDb->erase_entity(space.entities.back());
    };
    dwg->ClearVertices();
    dwg->m_dPenX = path.data[0].start.x;
    dwg->m_dPenY = y(path.data[0].start.y);
    dwg->AddVertex(dwg->m_dPenX, dwg->m_dPenY);
    for (uint32_t k = 0; k < path.count; ++k) {
      const SplineSegment& seg = path.data[k];
      const KitPoint2d pen{dwg->m_dPenX, dwg->m_dPenY};
      if (seg.degree == 1) {
        dwg->AddVertex(seg.end.x, y(seg.end.y));
      } else if (dwg->FitArc(pen, xy(seg.control1, yOffset), xy(seg.control2, yOffset), xy(seg.end, yOffset), &color)) {
        // The polyline ends where the arc starts and a new one begins where it ends, so no chord
        // runs beside the arc.
        dwg->AddPolyline(color);
        dwg->ClearVertices();
        dwg->AddVertex(seg.end.x, y(seg.end.y));
      } else {
        for (int s = 0; s <= 9; ++s) {
          KitPoint2d p = bezier(pen, xy(seg.control1, yOffset), xy(seg.control2, yOffset), xy(seg.end, yOffset), s / 9.0);
          dwg->AddVertex(p.x, p.y);
        }
      }
      dwg->m_dPenX = seg.end.x;
      dwg->m_dPenY = y(seg.end.y);
      if (stopTest()) {
        drop_path();
        return stop_at(i);
      }
    }
    dwg->AddPolyline(color);
    free_path(i);
  }
  free_from(set.count);
  return true;
}


void WritePathsToDrawingWithTest(SplineSet set, CNewDwg* dwg, const std::function<bool()>& stopTest, double yOffset) {
  PathWriter(dwg, stopTest, yOffset).Write(set, false, 0);
}

void WriteAndReleasePaths(SplineSet& set, CNewDwg* dwg, const std::function<bool()>& stopTest, double yOffset) {
  PathWriter(dwg, stopTest, yOffset).Write(set, true, 0);
}

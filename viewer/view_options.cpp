// The view's operations that the program itself does not reach: opening a drawing file, the
// background colour, lineweights by colour index, the device point of a drawing point, and the
// record of the current view.
#include <wx/colordlg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "kit/error.h"
#include "platform/message_box.h"
#include "viewer/dialog_hooks.h"
#include "viewer/drawing_file.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/viewer_texts.h"

namespace {

std::array<double, 256> MakePenWidths() {
  std::array<double, 256> widths;
  widths.fill(0.05);
  return widths;
}
std::array<double, 256> g_penWidthByColor = MakePenWidths();

CDwgCtrl* g_currentView = nullptr;

ColourChoiceHook& ColourHook() {
  static ColourChoiceHook hook;
  return hook;
}

// The standard lineweights: millimetres and hundredths of a millimetre.
constexpr std::pair<double, int> kLineweights[] = {
    {0, 0},     {0.05, 5},  {0.09, 9},  {0.13, 13}, {0.15, 15},  {0.18, 18},  {0.2, 20},   {0.25, 25},
    {0.3, 30},  {0.35, 35}, {0.4, 40},  {0.5, 50},  {0.53, 53},  {0.6, 60},   {0.7, 70},   {0.8, 80},
    {0.9, 90},  {1.0, 100}, {1.06, 106}, {1.2, 120}, {1.4, 140}, {1.58, 158}, {2.0, 200}, {2.11, 211},
};

// Where a block reference places the points of its block: scaled by the same factor in x and y,
// rotated, and moved from the block's base point to the reference's position.
struct Placement {
  kit::Point3 base, position;
  double scale = 1, scale_z = 1, rotation = 0, cos_r = 1, sin_r = 0;

  kit::Point2 Map(double x, double y) const {
    const double u = (x - base.x) * scale, v = (y - base.y) * scale;
    return {position.x + u * cos_r - v * sin_r, position.y + u * sin_r + v * cos_r};
  }
  kit::Point3 Map(const kit::Point3& p) const {
    const kit::Point2 q = Map(p.x, p.y);
    return {q.x, q.y, MapZ(p.z)};
  }
  double MapZ(double z) const { return position.z + (z - base.z) * scale_z; }
};

bool Flat(const kit::Point3& normal) { return normal.x == 0 && normal.y == 0 && normal.z > 0; }

// A copy of one of the block's entities where the reference puts it, or null when the kit's
// entities cannot show it there exactly (another kind, or an entity not in the drawing plane).
std::unique_ptr<kit::Entity> PlacedCopy(const kit::Entity& e, const Placement& t) {
  std::unique_ptr<kit::Entity> out;
  if (auto* l = dynamic_cast<const kit::Line*>(&e)) {
    if (!Flat(l->normal)) return nullptr;
    auto c = std::make_unique<kit::Line>(*l);
    c->start = t.Map(l->start);
    c->end = t.Map(l->end);
    c->thickness *= t.scale_z;
    out = std::move(c);
  } else if (auto* a = dynamic_cast<const kit::Arc*>(&e)) {
    if (!Flat(a->normal)) return nullptr;
    auto c = std::make_unique<kit::Arc>(*a);
    c->center = t.Map(a->center);
    c->radius *= t.scale;
    c->start_angle = kit::Arc::normalize_angle(a->start_angle + t.rotation);
    c->end_angle = kit::Arc::normalize_angle(a->end_angle + t.rotation);
    c->thickness *= t.scale_z;
    out = std::move(c);
  } else if (auto* p = dynamic_cast<const kit::Polyline*>(&e)) {
    if (!Flat(p->normal())) return nullptr;
    auto c = std::make_unique<kit::Polyline>(*p);
    for (size_t i = 0; i < c->vertices.size(); ++i) {
      kit::Polyline::Vertex v = c->vertices[i];
      const kit::Point2 q = t.Map(v.x, v.y);
      v.x = q.x;
      v.y = q.y;
      if (v.start_width >= 0) v.start_width *= t.scale;
      if (v.end_width >= 0) v.end_width *= t.scale;
      c->vertices.set(i, v);
    }
    c->set_constant_width(p->constant_width() * t.scale);
    c->set_elevation(t.MapZ(p->elevation()));
    c->set_thickness(p->thickness() * t.scale_z);
    out = std::move(c);
  } else if (auto* h = dynamic_cast<const kit::Hatch*>(&e)) {
    if (!Flat(h->normal)) return nullptr;
    auto c = std::make_unique<kit::Hatch>(*h);
    for (kit::Hatch::Loop& loop : c->loops) {
      for (kit::Hatch::Edge& edge : loop.edges) {
        edge.start = t.Map(edge.start.x, edge.start.y);
        edge.end = t.Map(edge.end.x, edge.end.y);
        edge.center = t.Map(edge.center.x, edge.center.y);
        edge.radius *= t.scale;
        // A clockwise arc keeps its angles negated: the turn takes them the other way.
        const double turn = edge.counter_clockwise ? t.rotation : -t.rotation;
        edge.start_angle += turn;
        edge.end_angle += turn;
      }
      for (kit::Hatch::PathVertex& v : loop.vertices) v.point = t.Map(v.point.x, v.point.y);
      // The boundaries stay in the block: the copy is not tied to them.
      loop.sources.clear();
    }
    c->associative = false;
    c->elevation = t.MapZ(h->elevation);
    out = std::move(c);
  } else if (auto* r = dynamic_cast<const kit::BlockReference*>(&e)) {
    if (!Flat(r->normal)) return nullptr;
    auto c = std::make_unique<kit::BlockReference>(*r);
    c->position = t.Map(r->position);
    c->scale = {r->scale.x * t.scale, r->scale.y * t.scale, r->scale.z * t.scale_z};
    c->rotation = r->rotation + t.rotation;
    out = std::move(c);
  } else {
    return nullptr;
  }
  out->handle = 0;
  out->owner = 0;
  out->clear_links();
  return out;
}

// Replaces the reference by copies of its block's entities, placed as it places them, each with
// `lineweight`, in its place in the drawing order. Returns the handles of the copies; nothing
// changes (and the result is empty) when the reference cannot be shown that way: a block that
// may not be exploded, a scale that differs between x and y or is not positive, a reference out
// of the drawing plane, an entity the copies cannot hold.
std::vector<kit::Handle> ExplodeInPlace(kit::Database& db, kit::BlockReference& ref, int lineweight) {
  auto* block = db.get<kit::BlockRecord>(ref.block);
  auto* owner = db.get<kit::BlockRecord>(ref.owner);
  if (!block || !owner || !block->explodable || block->is_layout_block()) return {};
  if (!Flat(ref.normal) || !(ref.scale.x > 0) || ref.scale.x != ref.scale.y || !std::isfinite(ref.scale.x) ||
      !std::isfinite(ref.scale.z) || !std::isfinite(ref.rotation))
    return {};
  Placement t;
  t.base = block->base_point;
  t.position = ref.position;
  t.scale = ref.scale.x;
  t.scale_z = ref.scale.z;
  t.rotation = ref.rotation;
  t.cos_r = std::cos(ref.rotation);
  t.sin_r = std::sin(ref.rotation);
  std::vector<std::unique_ptr<kit::Entity>> copies;
  for (const kit::Entity* e : db.entities(block->handle)) {
    std::unique_ptr<kit::Entity> c = PlacedCopy(*e, t);
    if (!c) return {};
    c->lineweight = lineweight;
    c->in_paper_space = ref.in_paper_space;
    copies.push_back(std::move(c));
  }
  const kit::Handle owner_handle = owner->handle, ref_handle = ref.handle;
  std::vector<kit::Handle> added;
  for (auto& c : copies) added.push_back(db.add_entity(std::move(c), owner_handle));
  // add_entity appends: move the copies to where the reference stood, then drop it.
  std::vector<kit::Handle>& order = db.at<kit::BlockRecord>(owner_handle).entities;
  order.resize(order.size() - added.size());
  const auto at = std::find(order.begin(), order.end(), ref_handle);
  order.insert(at, added.begin(), added.end());
  db.erase_entity(ref_handle);
  return added;
}

}  // namespace

double CQZOpenDwg::GetPenWidth(int index) {
  return g_penWidthByColor[index >= 0 && index <= 255 ? index : 0];
}

void CQZOpenDwg::SetPenWidth(int index, double width) {
  if (index >= 0 && index <= 255) g_penWidthByColor[index] = width;
}

CDwgCtrl* GetCurrentView() { return g_currentView; }
void SetCurrentView(CDwgCtrl* view) { g_currentView = view; }
void ClearCurrentView(const CDwgCtrl* view) {
  if (g_currentView == view) g_currentView = nullptr;
}

void SetColourChoiceHookForTesting(ColourChoiceHook hook) { ColourHook() = std::move(hook); }

int CDwgCtrl::OpenDwgFile(const std::string& path) {
  SetDatabase(nullptr);
  DrawingFile file;
  try {
    file = ReadDrawingFile(path);
    m_pDb = std::move(file.database);
  } catch (const kit::Error&) {
    // The caller only learns that the view holds no drawing.
    m_pDb.reset();
    m_pDevice.reset();
  }
  // The user learns what the kit does not keep before the view shows the drawing without it, or
  // a save writes the drawing without it.
  if (m_pDb && !file.left_out.empty()) {
    const wxWindow* top = wxGetTopLevelParent(this);
    platform::message_box(viewer_texts::LeftOut(file.left_out), top ? top->GetLabel() : wxString(),
                          wxOK | wxICON_WARNING, this);
  }
  return m_pDb ? 1 : 0;
}

void CDwgCtrl::SetBackgroundColor(std::uint32_t rgb) {
  m_background = rgb & 0xFFFFFF;
  if (m_pDevice) {
    m_pDevice->set_background(m_background);
    m_pDevice->set_palette(kit::gs::palette_for_background(m_background));
  }
  Refresh();
  Update();
}

void CDwgCtrl::ChooseBackgroundColor() {
  if (!m_pDb) return;
  std::optional<std::uint32_t> chosen;
  if (ColourHook()) {
    chosen = ColourHook()(m_background);
  } else {
    wxColourData data;
    data.SetChooseFull(true);
    data.SetColour(wxColour((m_background >> 16) & 0xFF, (m_background >> 8) & 0xFF, m_background & 0xFF));
    wxColourDialog dialog(this, &data);
    if (dialog.ShowModal() == wxID_OK) {
      const wxColour c = dialog.GetColourData().GetColour();
      chosen = (static_cast<std::uint32_t>(c.Red()) << 16) | (static_cast<std::uint32_t>(c.Green()) << 8) | c.Blue();
    }
  }
  if (chosen && (*chosen & 0xFFFFFF) != m_background) SetBackgroundColor(*chosen);
}

int CDwgCtrl::LineweightFromMillimetres(double mm) {
  for (const auto& [width, lineweight] : kLineweights)
    if (mm == width) return lineweight;
  return 0;
}

void CDwgCtrl::ApplyLineweightsByColor() {
  if (m_tool.lineweight != 0 || !m_pDb) return;
  kit::Database& db = *m_pDb;
  const std::vector<kit::Handle> blocks = db.table(kit::TableKind::BlockRecord).records;
  for (kit::Handle b : blocks) {
    if (!db.get<kit::BlockRecord>(b)) continue;
    // The entities as they stand now; references among the copies of an exploded one follow
    // on the work list with the lineweight their copies get.
    struct Item {
      kit::Handle handle;
      int depth;
      std::optional<int> lineweight;
    };
    std::vector<Item> work;
    for (kit::Handle h : db.at<kit::BlockRecord>(b).entities) work.push_back({h, 0, std::nullopt});
    while (!work.empty()) {
      const Item item = work.back();
      work.pop_back();
      auto* e = db.get<kit::Entity>(item.handle);
      if (!e) continue;
      int lineweight = 0;
      if (item.lineweight) {
        lineweight = *item.lineweight;
      } else {
        if (e->color.index() >= 256) continue;
        lineweight = LineweightFromMillimetres(CQZOpenDwg::GetPenWidth(e->color.index()));
      }
      auto* ref = dynamic_cast<kit::BlockReference*>(e);
      // Nested references are exploded in turn, so every entity they place gets the lineweight;
      // the depth bound keeps a block that refers to itself from going on for ever.
      if (ref && item.depth < 16) {
        const std::vector<kit::Handle> copies = ExplodeInPlace(db, *ref, lineweight);
        if (!copies.empty()) {
          for (kit::Handle c : copies)
            if (db.get<kit::BlockReference>(c)) work.push_back({c, item.depth + 1, lineweight});
          continue;
        }
      }
      e->lineweight = lineweight;
    }
  }
}

void CDwgCtrl::WorldPointToDevice(CQZGePoint point, wxPoint* out) const {
  const kit::gs::View* v = GetActiveView();
  if (!v || !out) return;
  const kit::gs::DevicePoint d = v->to_device(point.x, point.y);
  out->x = static_cast<int>(d.x + 0.5);
  out->y = static_cast<int>(d.y + 0.5);
}

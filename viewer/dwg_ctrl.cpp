#include "viewer/dwg_ctrl.h"

#include <chrono>
#include <cmath>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/menu.h>

#include "kit/error.h"
#include "kit/save.h"
#include "platform/cursors.h"
#include "platform/profile.h"
#include "res/viewer_resources.h"
#include "res/ids.h"
#include "viewer/dc_canvas.h"
#include "viewer/drawing_file.h"
#include "viewer/set_layers_dlg.h"
#include "viewer/viewer_texts.h"

void CQZOpenDwg::DrawRubberBand(int a, int b, int c, int d) {
  if (dragging == 1) {
    band = mode == kPan || mode == kZoomWindow;
    anchor = wxPoint(a, b);
  }
  last = wxPoint(c, d);
  first = 0;
}

std::vector<wxPoint> CQZOpenDwg::RubberBand() const {
  if (!band || dragging != 1) return {};
  const int a = anchor.x, b = anchor.y, c = last.x, d = last.y;
  if (mode == kPan) return {wxPoint(a, b), wxPoint(c, d)};
  if (mode == kZoomWindow) return {wxPoint(a, b), wxPoint(a, d), wxPoint(c, d), wxPoint(c, b), wxPoint(a, b)};
  return {};
}

int CQZOpenDwg::CursorId() const {
  if (active && mode == kPan) return res::kIdcPanCursor;
  if (active && mode == kZoomWindow) return res::kIdcZoomCursor;
  return res::kIdcViewCursor;
}

CDwgCtrl::CDwgCtrl(wxWindow* parent, int id)
    : wxWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE, "CQZDwgCtrl") {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxCursor cursor = platform::load_cursor(res::kIdcViewCursor);
  if (cursor.IsOk()) SetCursor(cursor);
  Bind(wxEVT_PAINT, &CDwgCtrl::OnPaint, this);
  Bind(wxEVT_SIZE, &CDwgCtrl::OnSize, this);
  Bind(wxEVT_RIGHT_DOWN, &CDwgCtrl::OnRightDown, this);
  Bind(wxEVT_MENU, &CDwgCtrl::OnMenuCommand, this, MenuItemFor(kCmdPan), MenuItemFor(kCmdZoomAll));
  Bind(wxEVT_LEFT_DOWN, &CDwgCtrl::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CDwgCtrl::OnLeftUp, this);
  Bind(wxEVT_MIDDLE_DOWN, &CDwgCtrl::OnMiddleDown, this);
  Bind(wxEVT_MIDDLE_UP, &CDwgCtrl::OnMiddleUp, this);
  m_settle.SetOwner(this);
  Bind(wxEVT_TIMER, &CDwgCtrl::OnSettle, this);
  Bind(wxEVT_MOTION, &CDwgCtrl::OnMouseMove, this);
  Bind(wxEVT_MOUSEWHEEL, &CDwgCtrl::OnWheel, this);
  Bind(wxEVT_SET_CURSOR, &CDwgCtrl::OnSetCursor, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CDwgCtrl::OnCaptureLost, this);
  SetCurrentView(this);
}

CDwgCtrl::~CDwgCtrl() {
  // A view that goes away is no longer the current one.
  ClearCurrentView(this);
  m_pPrintDevice.reset();
  m_pDevice.reset();
  m_pDb.reset();
}

void CDwgCtrl::SetDatabase(std::shared_ptr<kit::Database> db) {
  // The devices draw the database they were made for, so they go with the old one.
  m_pPrintDevice.reset();
  m_pDevice.reset();
  m_pDb = std::move(db);
  InvalidateDrawing();
}

void CDwgCtrl::InvalidateDrawing() { ++m_generation; }

bool CDwgCtrl::InitGsDevice() {
  m_pDevice.reset();
  InvalidateDrawing();
  if (!m_pDb) return false;
  m_pDevice = std::make_unique<kit::gs::Device>(*m_pDb);
  m_paper = m_pDevice->paper() ? 1 : 0;
  m_pDevice->set_background(m_background);
  m_pDevice->set_palette(kit::gs::palette_for_background(m_background));
  // Viewport borders: the kit makes one view per layout, so there are none to show.
  if (m_pDevice->view_count() > 1)
    for (std::size_t i = m_paper ? 0 : 1; i < m_pDevice->view_count(); ++i) {
      kit::gs::View& v = m_pDevice->view(i);
      v.border_visible = true;
      v.border_rgb = m_pDevice->palette()[7];
      v.border_width = 1;
    }
  return true;
}

kit::gs::View* CDwgCtrl::GetActiveView() const { return m_pDevice ? &m_pDevice->view(0) : nullptr; }

void CDwgCtrl::ApplySize() {
  const wxSize client = GetClientSize();
  if (m_pDevice && client.x > 0 && client.y > 0) m_pDevice->set_output_size(client.x, client.y);
}

void CDwgCtrl::ShowInitialView() {
  if (!m_pDb) return;
  // Read when the view opens, as the profile keeps it; nothing depends on it.
  if (wxTheApp) {
    const std::string path = platform::Profile::default_path(wxTheApp->GetAppName().utf8_string());
    if (!path.empty()) m_enableDoubleBuffer = platform::Profile(path).get_int("options", "Enable Double Buffer", 1);
  }
  InitGsDevice();
  ApplySize();
  OnZoomAll();
  // A left drag zooms into a window from the start.
  ArmTool(CQZOpenDwg::kZoomWindow);
  Refresh();
  Update();
}

void CDwgCtrl::SetActiveLayout(const std::string& name) {
  if (!m_pDb) return;
  m_pDb->set_current_layout(name);
  InitGsDevice();
  ZoomExtents();
  ApplySize();
  Refresh();
  Update();
}

void CDwgCtrl::ZoomExtents() {
  if (!m_pDevice) return;
  if (m_pDevice->zoom_extents(0, 1.02)) {
    Refresh();
  }
}

void CDwgCtrl::ArmTool(int mode) {
  m_tool.active = 1;
  m_tool.mode = mode;
}

void CDwgCtrl::OnZoomAll() {
  if (!m_pDb) return;
  ArmTool(CQZOpenDwg::kZoomAll);
  ZoomExtents();
  Refresh();
}

void CDwgCtrl::OnZoomWindow() {
  if (m_pDb) ArmTool(CQZOpenDwg::kZoomWindow);
}

void CDwgCtrl::OnZoomIn() {
  if (!m_pDb) return;
  ArmTool(CQZOpenDwg::kZoomIn);
  if (kit::gs::View* v = GetActiveView()) v->zoom(navigation::kZoomInFactor);
  Refresh();
}

void CDwgCtrl::OnZoomOut() {
  if (!m_pDb) return;
  ArmTool(CQZOpenDwg::kZoomOut);
  if (kit::gs::View* v = GetActiveView()) v->zoom(navigation::kZoomOutFactor);
  Refresh();
}

void CDwgCtrl::OnPan() {
  if (m_pDb) ArmTool(CQZOpenDwg::kPan);
}

void CDwgCtrl::OnLayers() {
  if (!m_pDb) return;
  // Over the viewer, as a modal dialog is; it shares the drawing until it ends.
  CDlgSetLayers dlg(wxGetTopLevelParent(this));
  dlg.SetDatabase(m_pDb);
  if (dlg.ShowModal() != res::kIdOk) return;
  // The device reads the layers at every update: a new output size and a redraw show them.
  InvalidateDrawing();
  ApplySize();
  Refresh();
  Update();
}

void CDwgCtrl::ZoomAtPoint(int cx, int cy, int delta) {
  kit::gs::View* v = GetActiveView();
  if (!v) return;
  if (navigation::zoom_at_point(*v, m_wheel, cx, cy, delta) != 0) Refresh();
}

void CDwgCtrl::DeviceToWorld(int x, int y, CQZGePoint& out) const {
  if (const kit::gs::View* v = GetActiveView()) navigation::device_to_world(*v, x, y, out);
}

void CDwgCtrl::WorldToDevice(const CQZGePoint& p, wxPoint& out) const {
  if (const kit::gs::View* v = GetActiveView()) navigation::world_to_device(*v, p, out.x, out.y);
}

void CDwgCtrl::OnLeftDown(wxMouseEvent& event) {
  m_down = m_current = event.GetPosition();
  if (m_tool.active) {
    m_tool.dragging = 1;
    m_tool.first = 1;
    // Moves outside the window keep coming, so the band follows the pointer to the edge.
    if (!HasCapture()) CaptureMouse();
  }
  event.Skip();
}

void CDwgCtrl::EndRubberBand() {
  const bool shown = m_tool.band;
  m_tool.band = false;
  if (shown) Refresh();
}

void CDwgCtrl::OnLeftUp(wxMouseEvent& event) {
  m_current = event.GetPosition();
  if (HasCapture()) ReleaseMouse();
  EndRubberBand();
  if (m_tool.active) ApplyTool();
  m_tool.dragging = 0;
  event.Skip();
}

void CDwgCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Another window took the mouse: the drag ends without applying the tool.
  m_tool.dragging = 0;
  EndRubberBand();
}

void CDwgCtrl::OnSetCursor(wxSetCursorEvent& event) {
  const wxCursor cursor = platform::load_cursor(m_tool.CursorId());
  if (cursor.IsOk()) event.SetCursor(cursor);
}

void CDwgCtrl::ApplyTool() {
  kit::gs::View* v = GetActiveView();
  switch (m_tool.mode) {
    case CQZOpenDwg::kPan:
      if (v) navigation::pan_by_pixels(*v, m_current.x - m_down.x, m_current.y - m_down.y);
      Refresh();
      break;
    case CQZOpenDwg::kZoomWindow:
      if (v) navigation::zoom_to_rect(*v, m_down.x, m_down.y, m_current.x, m_current.y);
      Refresh();
      break;
    case CQZOpenDwg::kZoomIn:
    case CQZOpenDwg::kZoomOut: m_tool.mode = CQZOpenDwg::kNone; break;
    default: break;
  }
}

void CDwgCtrl::OnMiddleDown(wxMouseEvent& event) {
  m_down = m_current = event.GetPosition();
  m_dragSlow = false;
  event.Skip();
}

void CDwgCtrl::OnMiddleUp(wxMouseEvent& event) {
  event.Skip();
  if (!m_dragPreview) return;
  // The drag is over: the drawing where it came to rest.
  m_settle.Stop();
  m_dragPreview = false;
  Refresh(false);
}

void CDwgCtrl::OnSettle(wxTimerEvent&) {
  if (!m_dragPreview) return;
  m_dragPreview = false;
  Refresh(false);
}

void CDwgCtrl::OnMouseMove(wxMouseEvent& event) {
  const bool left = event.LeftIsDown(), middle = event.MiddleIsDown(), right = event.RightIsDown();
  const bool keys = event.ShiftDown() || event.ControlDown();
  if (m_tool.active && left && !middle && !right && !keys) {
    const bool was = m_tool.band;
    m_tool.DrawRubberBand(m_down.x, m_down.y, event.GetX(), event.GetY());
    if (m_tool.band || was) Refresh(false);
  } else if (middle && !left && !right && !keys) {
    // The middle button pans whatever the tool, step by step.
    m_current = event.GetPosition();
    if (kit::gs::View* v = GetActiveView()) {
      navigation::pan_by_pixels(*v, m_current.x - m_down.x, m_current.y - m_down.y);
      // A drawing slower to draw than the pointer moves: the picture follows the pointer, and
      // the drawing comes once the pointer rests. After one such move the next draws again, as
      // a pan draws only what comes into view, unless a drawing in this drag was slow too.
      if (m_lastDrawSeconds > m_liveDrawSeconds && (!m_dragPreview || m_dragSlow)) {
        m_dragPreview = true;
        m_settle.StartOnce(kSettleMs);
      } else if (m_dragPreview) {
        m_dragPreview = false;
        m_settle.Stop();
      }
      Refresh();
    }
    m_down = m_current;
    const wxCursor pan = platform::load_cursor(res::kIdcPanCursor);
    if (pan.IsOk()) SetCursor(pan);
  }
  event.Skip();
}

void CDwgCtrl::OnWheel(wxMouseEvent& event) {
  ZoomAtPoint(event.GetX(), event.GetY(), event.GetWheelRotation());
}

bool CDwgCtrl::SaveDwgFile(const std::string& path, std::string* error) {
  if (!m_pDb) {
    if (error) *error = "there is no drawing to save";
    return false;
  }
  try {
    m_pDb->audit(true);
    kit::save(*m_pDb, path, SaveTypeFor(path), m_pDb->version());
    return true;
  } catch (const kit::Error& e) {
    if (error) *error = e.what();
  } catch (const std::exception& e) {
    if (error) *error = e.what();
  }
  return false;
}

void CDwgCtrl::Draw(wxDC& dc) {
  DrawDrawing(dc);
  m_backdropIsDevices = false;
  if (m_pDevice) DrawNotice(dc);
}

void CDwgCtrl::DrawDrawing(wxDC& dc, bool reusing) {
  const wxSize client = GetClientSize();
  if (!m_pDevice) {
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 0, client.x, client.y);
    dc.SetTextForeground(*wxBLACK);
    dc.DrawText(viewer_texts::kPlaceholder, 40, 25);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    DcCanvas canvas(dc, client.x, client.y);
    if (reusing)
      m_pDevice->update_reusing(canvas);
    else
      m_pDevice->update(canvas);
  } catch (const std::exception&) {
    // A drawing that cannot be drawn leaves what was drawn; the notice still goes on top.
  }
  m_lastDrawSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (m_lastDrawSeconds > m_liveDrawSeconds) m_dragSlow = true;
}

bool CDwgCtrl::Drawn::MovedTo(const Drawn& now, long long& dx, long long& dy) const {
  dx = dy = 0;
  if (device != now.device || generation != now.generation || width != now.width || height != now.height ||
      background != now.background)
    return false;
  return !device || now.view.moved_from(view, dx, dy);
}

CDwgCtrl::Drawn CDwgCtrl::CurrentDrawn() const {
  Drawn d;
  d.device = m_pDevice.get();
  d.generation = m_generation;
  d.background = m_background;
  const wxSize client = GetClientSize();
  d.width = client.x;
  d.height = client.y;
  if (const kit::gs::View* v = GetActiveView()) d.view = *v;
  return d;
}

void CDwgCtrl::DrawNotice(wxDC& dc) {
  dc.SetTextForeground(wxColour(255, 0, 0));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  for (int i = 0; i < 5; ++i) dc.DrawText(viewer_texts::NoticeLine(i), 0, 15 * i);
}

void CDwgCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const std::vector<wxPoint> band = m_tool.RubberBand();
  const wxSize client = GetClientSize();
  if (client.x <= 0 || client.y <= 0) return;
  const Drawn now = CurrentDrawn();
  // Only moved by whole pixels since the picture was drawn: during a drag that runs ahead of
  // the drawing the picture moves with it; otherwise the device moves it and draws what came
  // into view.
  long long dx = 0, dy = 0;
  const bool moved = m_backdrop.IsOk() && m_backdrop.GetSize() == client && m_drawn.MovedTo(now, dx, dy);
  const bool current = moved && dx == 0 && dy == 0;
  const bool shift = !current && m_dragPreview && moved;
  if (!current && !shift) {
    const bool reusing = moved && m_backdropIsDevices;
    if (!reusing) m_backdrop = wxBitmap(client.x, client.y);
    wxMemoryDC mem(m_backdrop);
    DrawDrawing(mem, reusing);
    m_backdropIsDevices = true;
    m_drawn = now;
  }
  if (!m_frame.IsOk() || m_frame.GetSize() != client) m_frame = wxBitmap(client.x, client.y);
  {
    wxMemoryDC frame(m_frame);
    if (shift) {
      frame.SetPen(*wxTRANSPARENT_PEN);
      frame.SetBrush(wxBrush(wxColour((m_background >> 16) & 0xFF, (m_background >> 8) & 0xFF, m_background & 0xFF)));
      frame.DrawRectangle(0, 0, client.x, client.y);
      frame.DrawBitmap(m_backdrop, static_cast<int>(dx), static_cast<int>(dy));
    } else {
      frame.DrawBitmap(m_backdrop, 0, 0);
    }
    if (m_pDevice) DrawNotice(frame);
  }
  dc.DrawBitmap(m_frame, 0, 0);
  if (band.size() >= 2) {
    // Dotted, in the colour opposite the background, so it shows on any drawing; the next paint
    // without it puts the drawing back.
    const std::uint32_t ink = ~m_background & 0xFFFFFF;
    dc.SetPen(wxPen(wxColour((ink >> 16) & 0xFF, (ink >> 8) & 0xFF, ink & 0xFF), 1, wxPENSTYLE_DOT));
    dc.DrawLines(static_cast<int>(band.size()), band.data());
  }
}

void CDwgCtrl::OnSize(wxSizeEvent& event) {
  event.Skip();
  ApplySize();
  Refresh(false);
}

void CDwgCtrl::OnRightDown(wxMouseEvent& event) {
  event.Skip();
  if (!m_pDb) return;
  std::unique_ptr<wxMenu> menu = MakeContextMenu();
  PopupMenu(menu.get(), event.GetPosition());
}

std::unique_ptr<wxMenu> CDwgCtrl::MakeContextMenu() const {
  auto menu = std::make_unique<wxMenu>();
  for (const auto& item : viewer_texts::kContextMenu)
    menu->Append(MenuItemFor(item.command), viewer_texts::Localised(item.english, item.french));
  return menu;
}

bool CDwgCtrl::RunCommand(int command) {
  switch (command) {
    case kCmdPan: OnPan(); return true;
    case kCmdZoomWindow: OnZoomWindow(); return true;
    case kCmdZoomIn: OnZoomIn(); return true;
    case kCmdZoomOut: OnZoomOut(); return true;
    case kCmdZoomAll: OnZoomAll(); return true;
    default: return false;
  }
}

void CDwgCtrl::OnMenuCommand(wxCommandEvent& event) {
  if (!RunCommand(CommandForMenuItem(event.GetId()))) event.Skip();
}

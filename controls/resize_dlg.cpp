#include "controls/resize_dlg.h"

#include <algorithm>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include "platform/dialog_template.h"
#include "platform/resources.h"

namespace {

constexpr int kGripSize = 13;

controls::EdgeRect ToEdges(const wxRect& r) { return {r.x, r.y, r.x + r.width, r.y + r.height}; }
wxRect FromEdges(const controls::EdgeRect& r) { return wxRect(r.left, r.top, r.width(), r.height()); }

// The size grip: three diagonal ridges in the corner.
class GripWindow : public wxWindow {
 public:
  GripWindow(wxWindow* parent, int id, const wxPoint& pos)
      : wxWindow(parent, id, pos, wxSize(kGripSize, kGripSize), wxBORDER_NONE) {
    SetCursor(wxCursor(wxCURSOR_SIZENWSE));
    Bind(wxEVT_PAINT, &GripWindow::OnPaint, this);
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
    dc.Clear();
    const wxPen light(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    const wxPen dark(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW));
    const int s = GetClientSize().x;
    for (int k = 3; k < s; k += 4) {
      dc.SetPen(dark);
      dc.DrawLine(s - k, s, s, s - k);
      dc.DrawLine(s - k + 1, s, s, s - k + 1);
      dc.SetPen(light);
      dc.DrawLine(s - k - 1, s, s, s - k - 1);
    }
  }
};

}  // namespace

CResizeDlg::CResizeDlg(int template_id, wxWindow* parent) {
  wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER | wxMAXIMIZE_BOX);
  if (const platform::DialogTemplate* t = platform::find_dialog(template_id)) platform::build_dialog(*this, *t);
  Bind(wxEVT_INIT_DIALOG, &CResizeDlg::HandleInitDialog, this);
  Bind(wxEVT_SIZE, &CResizeDlg::OnSize, this);
}

CResizeDlg::~CResizeDlg() = default;

void CResizeDlg::HandleInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  if (m_initialised) return;
  m_initialised = true;
  OnInitDialog();
}

bool CResizeDlg::OnInitDialog() {
  m_initialClient = m_previousClient = GetClientSize();
  const wxSize client = GetClientSize();
  m_sizeGrip = new GripWindow(this, kIdSizeGrip, wxPoint(client.x - kGripSize, client.y - kGripSize));
  AnchorControl(kIdSizeGrip, controls::kResizeMove, controls::kResizeMove, controls::kResizeMove,
                controls::kResizeMove, 0);
  const wxSize size = GetSize();
  m_minWidth = size.x;
  m_minHeight = size.y;
  ApplyLimits();
  return true;
}

void CResizeDlg::ApplyLimits() {
  SetMinSize(wxSize(m_minWidth, m_minHeight));
  SetMaxSize(wxSize(m_widthResizable ? -1 : m_minWidth, m_heightResizable ? -1 : m_minHeight));
}

void CResizeDlg::AnchorControl(int id, unsigned left_mode, unsigned right_mode, unsigned top_mode,
                               unsigned bottom_mode, unsigned flags, double x_proportion, double x_second_proportion,
                               double y_proportion, double y_second_proportion) {
  wxWindow* control = FindWindow(id);
  if (!control || control == this) return;
  const wxSize client = GetClientSize();
  controls::ResizeAnchor a = controls::make_anchor(id, left_mode, right_mode, top_mode, bottom_mode, flags,
                                                   x_proportion, x_second_proportion, y_proportion,
                                                   y_second_proportion, ToEdges(control->GetRect()), client.x,
                                                   client.y);
  auto it = std::find_if(m_anchors.begin(), m_anchors.end(), [id](const auto& e) { return e.id == id; });
  if (it != m_anchors.end())
    *it = a;
  else
    m_anchors.push_back(a);
}

void CResizeDlg::SetResizable(bool width, bool height) {
  m_widthResizable = width;
  m_heightResizable = height;
  if (m_initialised) ApplyLimits();
}

void CResizeDlg::HideSizeGrip() {
  if (m_sizeGrip) m_sizeGrip->Hide();
}

int CResizeDlg::UpdateAnchorRect(int id, const wxRect* rect) {
  auto it = std::find_if(m_anchors.begin(), m_anchors.end(), [id](const auto& e) { return e.id == id; });
  if (it == m_anchors.end()) return -1;
  if (rect) {
    it->rect = ToEdges(*rect);
  } else if (wxWindow* control = FindWindow(id)) {
    it->rect = ToEdges(control->GetRect());
  }
  return 0;
}

void CResizeDlg::LayoutAnchors(unsigned edge_flags) {
  const wxSize client = GetClientSize();
  controls::ClientSizes sizes;
  sizes.width = client.x;
  sizes.height = client.y;
  sizes.previous_width = m_previousClient.x;
  sizes.previous_height = m_previousClient.y;
  sizes.initial_width = m_initialClient.x;
  sizes.initial_height = m_initialClient.y;
  for (controls::ResizeAnchor& a : m_anchors) {
    wxWindow* control = FindWindow(a.id);
    if (!control) continue;
    const controls::AnchorLayout l = controls::layout_anchor(a, edge_flags, sizes, ToEdges(control->GetRect()));
    if (l.moved) {
      control->SetSize(FromEdges(l.rect));
      if (a.repaint_on_move) {
        control->Refresh();
        RefreshRect(FromEdges(l.compare));
      }
    }
    if (l.keep) a.rect = l.rect;
  }
  m_previousClient = client;
}

void CResizeDlg::OnSize(wxSizeEvent&) {
  // No sizing edge is known here (see the header): every change is laid out as a drag of the right
  // and bottom edges.
  if (!m_initialised || m_anchors.empty()) {
    if (m_initialised) m_previousClient = GetClientSize();
    return;
  }
  LayoutAnchors(controls::kEdgeRight | controls::kEdgeBottom);
}

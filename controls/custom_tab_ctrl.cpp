#include "controls/custom_tab_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "controls/theme_util.h"

wxDEFINE_EVENT(EVT_TAB_NOTIFY, TabNotifyEvent);

namespace {

// The four classic arrow glyphs (first, previous, next, last), 8 x 7 pixels each side by side,
// most significant bit leftmost; a 0 bit is a glyph pixel.
constexpr unsigned char kArrowBits[7][4] = {
    {0xBD, 0xFB, 0xDF, 0xBD}, {0xB9, 0xF3, 0xCF, 0x9D}, {0xB1, 0xE3, 0xC7, 0x8D}, {0xA3, 0xC7, 0xE3, 0xC5},
    {0xB1, 0xE3, 0xC7, 0x8D}, {0xB9, 0xF3, 0xCF, 0x9D}, {0xBD, 0xFB, 0xDF, 0xBD},
};

wxColour Sys(wxSystemColour c) { return wxSystemSettings::GetColour(c); }

wxRect ToRect(const controls::EdgeRect& r) { return wxRect(r.left, r.top, r.width(), r.height()); }

}  // namespace

CCustomTabCtrl::CCustomTabCtrl()
    : m_strip([this](const std::string& text) {
        if (text.empty()) return 0;
        int w = 0, h = 0;
        GetTextExtent(wxString::FromUTF8(text), &w, &h, nullptr, nullptr, &m_boldFont);
        return w;
      }) {
  // The built-in face, 12 pixels high; the system's sans face stands in where it is missing.
  wxFont font(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS).FaceName("Microsoft Sans Serif"));
  if (!font.IsOk()) font = wxFont(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS));
  SetControlFont(font, false);
  for (wxColour& c : m_glyphColours) c = Sys(wxSYS_COLOUR_BTNTEXT);
  m_strip.invalidate = [this] {
    if (GetHandle()) Refresh(false);
  };
  m_strip.notify = [this](const TabNotifyInfo& info) {
    TabNotifyEvent event(EVT_TAB_NOTIFY, GetId(), info);
    event.SetEventObject(this);
    wxWindow* parent = GetParent();
    if (!parent) return 0L;
    parent->GetEventHandler()->ProcessEvent(event);
    return event.GetResult();
  };
}

CCustomTabCtrl::~CCustomTabCtrl() = default;

bool CCustomTabCtrl::Create(unsigned style, const wxRect& rect, wxWindow* parent, int id) {
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE))
    return false;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  m_strip.style = style;
  const wxSize client = GetClientSize();
  m_strip.client_width = client.x;
  m_strip.client_height = client.y;
  Bind(wxEVT_PAINT, &CCustomTabCtrl::OnPaint, this);
  Bind(wxEVT_SIZE, &CCustomTabCtrl::OnSizeEvent, this);
  OnThemeChanged();
  m_strip.LayoutTabs(3, m_strip.GetCurSel());
  return true;
}

void CCustomTabCtrl::SetControlFont(const wxFont& font, bool redraw) {
  m_normalFont = font.IsOk() ? font : wxFont(wxFontInfo(wxSize(0, 12)).Family(wxFONTFAMILY_SWISS));
  m_boldFont = m_normalFont.Bold();
  if (redraw) {
    m_strip.LayoutTabs(3, m_strip.GetCurSel());
    if (GetHandle()) Refresh(true);
  }
}

int CCustomTabCtrl::AddTab(int index, const wxString& text, std::intptr_t data) {
  return m_strip.AddTab(index, text.utf8_string(), data);
}
int CCustomTabCtrl::RemoveTab(int index) { return m_strip.RemoveTab(index); }
void CCustomTabCtrl::RemoveAllTabs() { m_strip.RemoveAllTabs(); }
int CCustomTabCtrl::SelectTab(int index) { return m_strip.SelectTab(index); }

int CCustomTabCtrl::GetTabText(int index, wxString& out) const {
  std::string s;
  const int r = m_strip.GetTabText(index, s);
  if (r == 0) out = wxString::FromUTF8(s);
  return r;
}

int CCustomTabCtrl::SetTabText(int index, const wxString& text) { return m_strip.SetTabText(index, text.utf8_string()); }

int CCustomTabCtrl::GetTabRect(int index, wxRect& out) const {
  controls::EdgeRect r;
  const int result = m_strip.GetTabRect(index, r);
  if (result == 0) out = ToRect(r);
  return result;
}

long CCustomTabCtrl::Notify(unsigned code, int item, TabPoint point) {
  TabNotifyInfo info = m_strip.MakeNotify(GetId(), code, item, point);
  return m_strip.notify ? m_strip.notify(info) : 0;
}

void CCustomTabCtrl::OnThemeChanged() {
  m_themed = false;
  CThemeUtil theme;
  if (!theme.OpenThemeData(GetHandle(), L"SPIN")) {
    // No style to draw the buttons from: classic buttons, glyphs in the button text colour.
    for (wxColour& c : m_glyphColours) c = Sys(wxSYS_COLOUR_BTNTEXT);
    return;
  }
}

void CCustomTabCtrl::OnSizeEvent(wxSizeEvent& event) {
  event.Skip();
  const wxSize client = GetClientSize();
  m_strip.client_width = client.x;
  m_strip.client_height = client.y;
  m_strip.LayoutTabs(3, m_strip.GetCurSel());
  Refresh(false);
}

void CCustomTabCtrl::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DrawStrip(dc);
}

void CCustomTabCtrl::DrawButtonGlyph(wxDC& dc, wxPoint at, int glyph, int colour_index) {
  dc.SetPen(wxPen(m_glyphColours[colour_index & 3]));
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 8; ++col)
      if (!(kArrowBits[row][glyph] & (0x80 >> col))) dc.DrawPoint(at.x + col, at.y + row);
}

void CCustomTabCtrl::DrawTab(wxDC& dc, const CCustomTabCtrlItem& t, const wxFont& font) {
  if (t.m_shape == 0) return;
  const bool lit = t.m_selected || t.m_highlighted;
  const wxColour back = Sys(lit ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE);
  const wxColour fore = Sys(lit ? wxSYS_COLOUR_WINDOWTEXT : wxSYS_COLOUR_BTNTEXT);
  const wxPen penA(Sys(wxSYS_COLOUR_BTNTEXT)), penB(Sys(wxSYS_COLOUR_BTNSHADOW));
  wxPoint outline[6];
  for (int i = 0; i < 6; ++i) outline[i] = wxPoint(t.m_outline[i].x, t.m_outline[i].y);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(back));
  dc.DrawPolygon(6, outline);
  const int L = t.m_rect.left, T = t.m_rect.top, R = t.m_rect.right, B = t.m_rect.bottom, h = B - T;
  if (t.m_shape == 1 || t.m_shape == 2) {
    const wxPoint p0(L, B), p1(L + h / 2, T);
    dc.SetPen(penA);
    dc.DrawLine(p0, p1);
    if (!t.m_selected) {
      dc.SetPen(penB);
      dc.DrawLine(p0.x - 1, p0.y, p1.x - 1, p1.y);
    }
    return;
  }
  const wxPoint p0(L, T), p1(L + h / 2, B), p2(R - h / 2, B), p3(R, T);
  dc.SetPen(penA);
  dc.DrawLine(p0, p1);
  dc.SetPen(penB);
  dc.DrawLine(p1, p2);
  if (!t.m_selected) dc.DrawLine(p2.x - 1, p2.y, p3.x - 1, p3.y);
  dc.SetPen(penA);
  dc.DrawLine(p2, p3);
  dc.SetFont(font);
  dc.SetTextForeground(fore);
  dc.SetTextBackground(back);
  const wxRect label(L + h / 2, T + 2, (R - h / 2) - (L + h / 2), (B - 2) - (T + 2));
  dc.DrawLabel(wxString::FromUTF8(t.m_text), label, wxALIGN_CENTER);
}

void CCustomTabCtrl::DrawStrip(wxDC& dc) {
  if (!m_themed)
    for (wxColour& c : m_glyphColours) c = Sys(wxSYS_COLOUR_BTNTEXT);
  const wxSize client = GetClientSize();
  const int H = client.y, W = H - 3, nb = m_strip.ButtonCount();
  dc.SetBackground(wxBrush(Sys(wxSYS_COLOUR_BTNFACE)));
  dc.Clear();
  const wxPen penA(Sys(wxSYS_COLOUR_BTNTEXT));

  // Buttons.
  if (m_strip.ButtonState(kButtonPrevious) && m_strip.ButtonState(kButtonNext)) {
    dc.SetPen(penA);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, 1, nb * W + 3, H - 1);
    struct Button {
      int state_index, glyph;
      wxRect rect;
    };
    std::vector<Button> buttons;
    if (nb == 4) {
      buttons.push_back({kButtonFirst, 0, wxRect(wxPoint(1, 2), wxPoint(W, H - 2))});
      buttons.push_back({kButtonLast, 3, wxRect(wxPoint(3 * W + 2, 2), wxPoint(4 * W + 1, H - 2))});
      buttons.push_back({kButtonPrevious, 1, wxRect(wxPoint(W + 1, 2), wxPoint(2 * W, H - 2))});
      buttons.push_back({kButtonNext, 2, wxRect(wxPoint(2 * W + 2, 2), wxPoint(3 * W + 1, H - 2))});
    } else {
      buttons.push_back({kButtonPrevious, 1, wxRect(wxPoint(1, 2), wxPoint(W, H - 2))});
      buttons.push_back({kButtonNext, 2, wxRect(wxPoint(W + 2, 2), wxPoint(2 * W + 1, H - 2))});
    }
    for (Button b : buttons) {
      const int state = m_strip.ButtonState(b.state_index);
      const wxPoint glyph(b.rect.x + (b.rect.width - 8) / 2, b.rect.y + (b.rect.height - 7) / 2);
      wxRect face = b.rect;
      if (b.state_index == kButtonNext) face.x -= 1, face.width += 1;
      wxRendererNative::Get().DrawPushButton(this, dc, face, state == 3 ? int(wxCONTROL_PRESSED) : 0);
      DrawButtonGlyph(dc, glyph, b.glyph, state - 1);
    }
  }

  // Tabs: the unselected ones in order, then the selected one on top.
  const int sel = m_strip.GetCurSel();
  for (int i = 0; i < m_strip.GetItemCount(); ++i) {
    const CCustomTabCtrlItem& t = m_strip.Tab(i);
    if (i == sel || t.m_shape == 0) continue;
    DrawTab(dc, t, t.m_highlighted ? m_boldFont : m_normalFont);
  }
  if (sel >= 0 && m_strip.Tab(sel).m_shape != 0) DrawTab(dc, m_strip.Tab(sel), m_boldFont);

  // The top line, broken by the selected tab.
  const int x0 = m_strip.TabAreaLeft();
  dc.SetPen(penA);
  if (sel >= 0 && m_strip.Tab(sel).m_shape != 0) {
    const CCustomTabCtrlItem& t = m_strip.Tab(sel);
    dc.DrawLine(x0, 1, t.m_rect.left, 1);
    dc.DrawLine(t.m_rect.right, 1, client.x, 1);
  } else {
    dc.DrawLine(x0, 1, client.x, 1);
  }

  // The drop marker of a drag: a small downward triangle.
  const int count = m_strip.GetItemCount();
  if (m_dropIndex >= 0 && count > 0) {
    int mx = m_dropIndex >= count ? m_strip.Tab(count - 1).m_inner.right + H / 4 - 3
                                  : m_strip.Tab(m_dropIndex).m_inner.left - H / 4 - 3;
    if (mx > client.x - 7) mx = client.x - 7;
    for (int k = 0; k < 4; ++k) dc.DrawLine(mx + k, 1 + k, mx + 7 - k, 1 + k);
  }
}

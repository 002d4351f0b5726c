#include "controls/cool_button.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include "platform/resources.h"

namespace {

wxColour sys(wxSystemColour c) { return wxSystemSettings::GetColour(c); }

wxRect to_wx(const controls::BtnRect& r) { return wxRect(r.left, r.top, r.Width(), r.Height()); }

// Fills whole pixels (no pen, so no half-pixel edges on any device context).
void fill(wxDC& dc, int x, int y, int w, int h, const wxColour& colour) {
  if (w <= 0 || h <= 0) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(x, y, w, h);
}

// A one-pixel frame: top and left in one colour, bottom and right in another.
void frame(wxDC& dc, const controls::BtnRect& r, const wxColour& top_left, const wxColour& bottom_right) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  fill(dc, r.left, r.top, r.Width(), 1, top_left);
  fill(dc, r.left, r.top, 1, r.Height(), top_left);
  fill(dc, r.left, r.bottom - 1, r.Width(), 1, bottom_right);
  fill(dc, r.right - 1, r.top, 1, r.Height(), bottom_right);
}

controls::BtnRect shrink(const controls::BtnRect& r, int d) {
  return {r.left + d, r.top + d, r.right - d, r.bottom - d};
}

}  // namespace

CCoolBtn::CCoolBtn() = default;

CCoolBtn::~CCoolBtn() = default;

bool CCoolBtn::Create(const wxString& caption, long style, const wxRect& rect, wxWindow* parent,
                      wxWindowID id) {
  if (!parent) return false;
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(), style | wxBORDER_NONE))
    return false;
  SetLabel(caption);
  m_target = parent;
  BindEvents();
  return true;
}

bool CCoolBtn::SubclassDlgItem(int id, wxWindow* parent) {
  if (!parent) return false;
  wxWindow* placeholder = parent->FindWindow(id);
  if (!placeholder || placeholder == this) return false;
  const wxRect rect = placeholder->GetRect();
  const wxString caption = placeholder->GetLabel();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE)) return false;
  SetLabel(caption);
  MoveAfterInTabOrder(placeholder);
  Enable(placeholder->IsEnabled());
  Show(placeholder->IsShown());
  placeholder->Destroy();
  BindEvents();
  return true;
}

void CCoolBtn::BindEvents() {
  Bind(wxEVT_PAINT, &CCoolBtn::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &CCoolBtn::OnEraseBackground, this);
  Bind(wxEVT_LEFT_DOWN, &CCoolBtn::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CCoolBtn::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CCoolBtn::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CCoolBtn::OnCaptureLost, this);
  Bind(wxEVT_SET_FOCUS, &CCoolBtn::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CCoolBtn::OnFocus, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &CCoolBtn::OnSysColourChanged, this);
  Bind(wxEVT_KEY_UP, &CCoolBtn::OnKeyUp, this);
}

CCoolBtn& CCoolBtn::SetCommandTarget(wxWindow* target) {
  m_target = target;
  return *this;
}

bool CCoolBtn::LoadFaceBitmap(int bitmap_id, const wxColour& mask_colour) {
  const wxBitmap bitmap = platform::load_bitmap(bitmap_id);
  if (!bitmap.IsOk()) {
    m_face = wxBitmap();
    m_disabledFace = wxBitmap();
    m_hasImage = false;
    Repaint();
    return false;
  }
  wxImage image = bitmap.ConvertToImage();
  // Pixels already transparent in the resource count as mask colour too.
  if (image.HasMask()) {
    image.Replace(image.GetMaskRed(), image.GetMaskGreen(), image.GetMaskBlue(), mask_colour.Red(),
                  mask_colour.Green(), mask_colour.Blue());
  }
  image.SetMaskColour(mask_colour.Red(), mask_colour.Green(), mask_colour.Blue());
  m_face = wxBitmap(image);

  wxImage disabled = image.Copy();
  disabled.SetMask(false);
  disabled.Replace(mask_colour.Red(), mask_colour.Green(), mask_colour.Blue(), 255, 255, 255);
  m_disabledFace = wxBitmap(disabled.ConvertToDisabled());
  m_maskColour = mask_colour;
  m_hasImage = true;
  Repaint();
  return true;
}

bool CCoolBtn::AppendDropItem(int command_id, const wxString& text, wxItemKind kind) {
  wxMenuItem* item = kind == wxITEM_SEPARATOR ? m_menu.AppendSeparator() : m_menu.Append(command_id, text, wxString(), kind);
  if (item) m_hasMenuItems = true;
  return item != nullptr;
}

bool CCoolBtn::HitTestButton(const wxPoint& p) const {
  const wxSize size = GetClientSize();
  return controls::click_opens_menu(m_hasMenuItems, size.x, size.y, p.x, p.y);
}

void CCoolBtn::DrawDropArrow(wxDC& dc, const wxPoint& centre, const wxColour& colour) {
  const std::vector<controls::ArrowRow> rows = controls::drop_arrow_rows({centre.x, centre.y});
  for (size_t i = 0; i < rows.size(); ++i) {
    const controls::ArrowRow& r = rows[i];
    // The tip is black whatever the colour, also on a disabled button.
    fill(dc, r.x_begin, r.y, r.x_end - r.x_begin, 1, i == 0 ? *wxBLACK : colour);
  }
}

void CCoolBtn::DrawButton(wxDC& dc) {
  const wxSize size = GetClientSize();
  controls::CoolBtnState state;
  state.pressed = m_pressed;
  state.menu_open = m_menuOpen;
  state.disabled = !IsEnabled();
  state.focused = HasFocus();
  if (m_hasImage) {
    state.face_width = m_face.GetWidth();
    state.face_height = m_face.GetHeight();
  }
  const controls::CoolBtnLayout l = controls::layout_cool_button(size.x, size.y, state);

  fill(dc, 0, 0, size.x, size.y, sys(wxSYS_COLOUR_BTNFACE));
  if (l.raised_frame) {
    frame(dc, l.inner, sys(wxSYS_COLOUR_BTNHIGHLIGHT), sys(wxSYS_COLOUR_3DDKSHADOW));
    frame(dc, shrink(l.inner, 1), sys(wxSYS_COLOUR_3DLIGHT), sys(wxSYS_COLOUR_BTNSHADOW));
  }
  if (l.black_outer) frame(dc, l.outer, *wxBLACK, *wxBLACK);
  if (l.black_inner) frame(dc, l.inner, *wxBLACK, *wxBLACK);
  if (l.focus_rect && l.focus.Width() > 0 && l.focus.Height() > 0)
    wxRendererNative::Get().DrawFocusRect(this, dc, to_wx(l.focus));

  if (m_hasImage) {
    if (state.disabled) dc.DrawBitmap(m_disabledFace, l.face.x, l.face.y, false);
    else dc.DrawBitmap(m_face, l.face.x, l.face.y, true);
  }

  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const wxString caption = GetLabel();
  const wxRect text = to_wx(l.caption);
  if (l.embossed_caption) {
    dc.SetTextForeground(sys(wxSYS_COLOUR_WINDOW));
    dc.DrawLabel(caption, wxRect(text.x + 1, text.y + 1, text.width, text.height), wxALIGN_CENTRE);
    dc.SetTextForeground(sys(wxSYS_COLOUR_GRAYTEXT));
  } else {
    dc.SetTextForeground(sys(wxSYS_COLOUR_WINDOWTEXT));
  }
  dc.DrawLabel(caption, text, wxALIGN_CENTRE);

  const int sep_height = l.separator_bottom - l.separator_top;
  fill(dc, l.separator_x, l.separator_top, 1, sep_height, sys(wxSYS_COLOUR_BTNSHADOW));
  fill(dc, l.separator_x + 1, l.separator_top, 1, sep_height, sys(wxSYS_COLOUR_BTNHIGHLIGHT));
  DrawDropArrow(dc, wxPoint(l.arrow_centre.x, l.arrow_centre.y),
                sys(state.disabled ? wxSYS_COLOUR_GRAYTEXT : wxSYS_COLOUR_WINDOWTEXT));
  if (l.sunken_drop_part) frame(dc, l.sunken, sys(wxSYS_COLOUR_BTNSHADOW), sys(wxSYS_COLOUR_BTNHIGHLIGHT));
}

void CCoolBtn::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DrawButton(dc);
}

void CCoolBtn::OnEraseBackground(wxEraseEvent&) {
  // Painting covers the whole client area.
}

void CCoolBtn::Repaint() {
  if (!GetHandle()) return;
  Refresh(true);
  Update();
}

void CCoolBtn::Release() {
  m_pressed = false;
  if (HasCapture()) ReleaseMouse();
  Repaint();
}

int CCoolBtn::TrackDropMenu(const wxPoint& screen_pos) {
  return GetPopupMenuSelectionFromUser(m_menu, ScreenToClient(screen_pos));
}

void CCoolBtn::OnLeftDown(wxMouseEvent& event) {
  if (m_menuOpen) {
    m_menuOpen = false;
    Repaint();
    return;
  }
  if (AcceptsFocus()) SetFocus();
  if (HitTestButton(event.GetPosition())) {
    m_menuOpen = true;
    Repaint();
    const wxRect r = GetScreenRect();
    const int command = TrackDropMenu(wxPoint(r.x, r.y + r.height));
    m_menuOpen = false;
    Repaint();
    wxWindow* target = m_target ? m_target : GetParent();
    if (command != wxID_NONE && target) {
      // Delivered after this handler returns, as a menu command, like any other menu's.
      wxCommandEvent* chosen = new wxCommandEvent(wxEVT_MENU, command);
      chosen->SetEventObject(target);
      wxQueueEvent(target->GetEventHandler(), chosen);
    }
    return;
  }
  m_pressed = true;
  if (!HasCapture()) CaptureMouse();
  Repaint();
}

void CCoolBtn::OnLeftUp(wxMouseEvent& event) {
  if (!m_pressed) {
    event.Skip();
    return;
  }
  const bool inside = GetClientRect().Contains(event.GetPosition());
  Release();
  if (inside) {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
  }
}

void CCoolBtn::OnMotion(wxMouseEvent& event) {
  if (m_pressed && !GetClientRect().Contains(event.GetPosition())) Release();
  event.Skip();
}

void CCoolBtn::OnCaptureLost(wxMouseCaptureLostEvent&) {
  m_pressed = false;
  Repaint();
}

void CCoolBtn::OnKeyUp(wxKeyEvent& event) {
  // The space bar presses a focused button, as it does any push button.
  if (event.GetKeyCode() != WXK_SPACE || !IsEnabled() || m_menuOpen) {
    event.Skip();
    return;
  }
  wxCommandEvent click(wxEVT_BUTTON, GetId());
  click.SetEventObject(this);
  ProcessWindowEvent(click);
}

void CCoolBtn::OnFocus(wxFocusEvent& event) {
  // A full repaint on both, so no stale focus rectangle is left behind.
  Refresh(true);
  event.Skip();
}

void CCoolBtn::OnSysColourChanged(wxSysColourChangedEvent& event) {
  Refresh(true);
  event.Skip();
}

wxSize CCoolBtn::DoGetBestSize() const {
  wxClientDC dc(const_cast<CCoolBtn*>(this));
  dc.SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
  const wxSize text = dc.GetTextExtent(GetLabel());
  const int face_w = m_hasImage ? m_face.GetWidth() : 0;
  const int face_h = m_hasImage ? m_face.GetHeight() + 6 : 0;
  return wxSize(text.x + face_w + 2 + controls::kDropPartWidth + 12, std::max(text.y + 12, face_h));
}

/*
 * Implements the label. Create or SubclassDlgItem set up the window, the starting font and the
 * event bindings. Each setter stores its state and calls Repaint, which paints at once, and for a
 * transparent label repaints the parent's area too. DrawLabelContents paints the background
 * (parent colour, gradient or solid), the frames, then the text, either rotated or laid out into
 * lines, plus an optional emboss pass. A 500 ms timer toggles m_flashPhase, which the two
 * Current*Colour methods read. Clicks go through Click, which either notifies the parent or opens
 * what link_to_open allows.
 */
#include "controls/label.h"

#include <cmath>
#include <numbers>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include "platform/open_link.h"

wxDEFINE_EVENT(EVT_LABEL_CLICK_NOTIFY, wxCommandEvent);

namespace {

// The phase toggles on each tick, so one full flash cycle takes a second.
constexpr int kFlashMs = 500;
// SetFontFace truncates face names to this many characters.
constexpr size_t kMaxFaceName = 31;

controls::Rgb8 rgb8(const wxColour& c) { return {c.Red(), c.Green(), c.Blue()}; }

void fill(wxDC& dc, int x, int y, int w, int h, const wxColour& colour) {
  if (w <= 0 || h <= 0) return;
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(colour));
  dc.DrawRectangle(x, y, w, h);
}

// The bottom and right edges are drawn last, so the corners they share with the top and left edges
// take bottom_right.
void frame(wxDC& dc, const wxRect& r, const wxColour& top_left, const wxColour& bottom_right) {
  fill(dc, r.x, r.y, r.width, 1, top_left);
  fill(dc, r.x, r.y, 1, r.height, top_left);
  fill(dc, r.x, r.y + r.height - 1, r.width, 1, bottom_right);
  fill(dc, r.x + r.width - 1, r.y, 1, r.height, bottom_right);
}

// Checked in order: centring wins over right alignment, and end-ellipsizing maps to the no-wrap
// left alignment.
controls::LabelAlign align_of(const wxWindow& w) {
  const long style = w.GetWindowStyleFlag();
  if (style & wxALIGN_CENTRE_HORIZONTAL) return controls::LabelAlign::Centre;
  if (style & wxALIGN_RIGHT) return controls::LabelAlign::Right;
  if (style & wxST_ELLIPSIZE_END) return controls::LabelAlign::LeftNoWordWrap;
  return controls::LabelAlign::Left;
}

}  // namespace

CLabel::CLabel()
    : m_textColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT)),
      m_defaultBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)) {
  // Ticks go to this window and are bound by the timer's id in BindEvents.
  m_timer.SetOwner(this);
}

// Stopping here means no tick arrives while the label is being destroyed.
CLabel::~CLabel() { m_timer.Stop(); }

bool CLabel::Create(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size,
                    controls::LabelAlign align, bool centre_image) {
  if (!parent) return false;
  // wxAutoBufferedPaintDC in OnPaint requires the wxBG_STYLE_PAINT background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  if (!wxControl::Create(parent, id, pos, size, wxBORDER_NONE)) return false;
  SetLabel(text);
  m_align = align;
  m_centreImage = centre_image;
  // The font the label starts from: the parent's, as a static of a dialog would have.
  m_font = parent->GetFont().IsOk() ? parent->GetFont() : wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
  BindEvents();
  return true;
}

bool CLabel::SubclassDlgItem(int id, wxWindow* parent) {
  if (!parent) return false;
  wxWindow* placeholder = parent->FindWindow(id);
  if (!placeholder || placeholder == this) return false;
  const wxRect rect = placeholder->GetRect();
  const wxString text = placeholder->GetLabel();
  const controls::LabelAlign align = align_of(*placeholder);
  const wxFont font = placeholder->GetFont();
  // Create sets m_font from the parent, so the placeholder's font has to be applied after it.
  if (!Create(parent, id, text, rect.GetPosition(), rect.GetSize(), align, false)) return false;
  m_font = font.IsOk() ? font : wxSystemSettings::GetFont(wxSYS_SYSTEM_FONT);
  // This must run while the placeholder still exists, before Destroy.
  MoveAfterInTabOrder(placeholder);
  Enable(placeholder->IsEnabled());
  Show(placeholder->IsShown());
  placeholder->Destroy();
  return true;
}

void CLabel::BindEvents() {
  Bind(wxEVT_PAINT, &CLabel::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &CLabel::OnEraseBackground, this);
  Bind(wxEVT_LEFT_DOWN, &CLabel::OnLeftDown, this);
  Bind(wxEVT_TIMER, &CLabel::OnTimer, this, m_timer.GetId());
  Bind(wxEVT_SYS_COLOUR_CHANGED, &CLabel::OnSysColourChanged, this);
}

void CLabel::Repaint() {
  if (!GetHandle()) return;
  // Refresh followed by Update paints synchronously rather than at the next idle time.
  Refresh(true);
  Update();
  // A transparent label shows what lies under it, so the parent repaints that part too.
  if (m_transparent && GetParent()) {
    GetParent()->RefreshRect(GetRect(), true);
    GetParent()->Update();
  }
}

CLabel& CLabel::SetBkColor(const wxColour& colour, const wxColour& gradient_colour, bool gradient) {
  m_backgroundColour = colour;
  m_gradientColour = gradient_colour;
  m_gradient = gradient;
  // A gradient clears the custom-solid flag, so solid fills and flashing text fall back to the
  // default background or black.
  m_hasCustomBackground = !gradient;
  Repaint();
  return *this;
}

CLabel& CLabel::SetTextColor(const wxColour& colour) {
  m_textColour = colour;
  Repaint();
  return *this;
}

CLabel& CLabel::SetText(const wxString& text) {
  // Before the window exists the text is dropped, not stored.
  if (GetHandle()) {
    SetLabel(text);
    Repaint();
  }
  return *this;
}

CLabel& CLabel::SetBold(bool on) {
  m_font.SetWeight(on ? wxFONTWEIGHT_BOLD : wxFONTWEIGHT_NORMAL);
  Repaint();
  return *this;
}

CLabel& CLabel::SetFontFace(const wxString& face, wxFontEncoding encoding) {
  m_font.SetEncoding(encoding);
  m_font.SetFaceName(face.Left(kMaxFaceName));
  Repaint();
  return *this;
}

CLabel& CLabel::SetUnderline(bool on) {
  m_font.SetUnderlined(on);
  Repaint();
  return *this;
}

CLabel& CLabel::SetItalic(bool on) {
  m_font.SetStyle(on ? wxFONTSTYLE_ITALIC : wxFONTSTYLE_NORMAL);
  Repaint();
  return *this;
}

CLabel& CLabel::SetPointSize(int points) {
  // A non-positive size is ignored, but the label still repaints.
  if (points > 0) m_font.SetPointSize(points);
  Repaint();
  return *this;
}

CLabel& CLabel::SetSunkenEdge(bool on) {
  m_sunken = on;
  Repaint();
  return *this;
}

CLabel& CLabel::SetBorder(bool on) {
  m_border = on;
  Repaint();
  return *this;
}

CLabel& CLabel::SetTransparent(bool on) {
  m_transparent = on;
  Repaint();
  return *this;
}

void CLabel::StartFlash(int mode) {
  // The phase restarts at 0, so the first half-second shows the phase-0 colours.
  m_flashPhase = 0;
  m_flashTimerStarted = true;
  m_timer.Start(kFlashMs);
  m_flashMode = mode;
}

CLabel& CLabel::SetTextFlashing(bool on) {
  // Any running flash stops first; m_flashMode holds a single mode, so text and background
  // flashing replace each other.
  if (m_flashTimerStarted) m_timer.Stop();
  if (on) StartFlash(1);
  else m_flashMode = 0;
  Repaint();
  return *this;
}

CLabel& CLabel::SetBackgroundFlashing(bool on) {
  if (m_flashTimerStarted) m_timer.Stop();
  if (on) StartFlash(2);
  Repaint();
  return *this;
}

CLabel& CLabel::SetUrlLink(bool on, bool notify) {
  // Web and mail links share m_linkKind: the later call wins, and turning either off removes any
  // link.
  m_linkKind = on ? controls::LinkKind::Web : controls::LinkKind::None;
  m_notifyOnClick = notify;
  return *this;
}

CLabel& CLabel::SetHoverCursor(const wxCursor& cursor) {
  SetCursor(cursor);
  return *this;
}

CLabel& CLabel::SetEmbossed(bool on, bool raised) {
  m_embossed = on;
  m_raised = raised;
  Repaint();
  return *this;
}

CLabel& CLabel::SetAngle(int degrees, bool rotated) {
  m_angle = degrees;
  m_rotated = rotated;
  Repaint();
  return *this;
}

CLabel& CLabel::SetEmbossColor(const wxColour& colour) {
  m_embossColour = colour;
  Repaint();
  return *this;
}

CLabel& CLabel::SetLogFont(const wxFont& font) {
  if (font.IsOk()) m_font = font;
  Repaint();
  return *this;
}

CLabel& CLabel::SetMailLink(bool on, bool notify) {
  m_linkKind = on ? controls::LinkKind::Mail : controls::LinkKind::None;
  m_notifyOnClick = notify;
  return *this;
}

CLabel& CLabel::SetUrl(const wxString& address) {
  m_url = address;
  return *this;
}

std::optional<std::string> CLabel::ClickTarget() const {
  // A notifying label opens nothing; otherwise link_to_open decides from the kind, the stored
  // address and the label text.
  if (m_notifyOnClick) return std::nullopt;
  return controls::link_to_open(m_linkKind, m_url.utf8_string(), GetLabel().utf8_string());
}

bool CLabel::Click() {
  if (m_notifyOnClick) {
    wxCommandEvent notify(EVT_LABEL_CLICK_NOTIFY, GetId());
    notify.SetEventObject(this);
    notify.SetInt(kLabelClickNotify);
    // False when there is no parent or the parent did not process the event.
    return GetParent() && GetParent()->GetEventHandler()->ProcessEvent(notify);
  }
  const std::optional<std::string> target = ClickTarget();
  return target && platform::open_link(*target);
}

void CLabel::OnLeftDown(wxMouseEvent& event) {
  Click();
  // Skip lets the click continue to default handling after the link action.
  event.Skip();
}

void CLabel::OnTimer(wxTimerEvent&) {
  m_flashPhase = m_flashPhase ? 0 : 1;
  Repaint();
}

void CLabel::OnSysColourChanged(wxSysColourChangedEvent& event) {
  m_defaultBackground = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  Repaint();
  event.Skip();
}

wxColour CLabel::CurrentTextColour() const {
  // In phase 0 the text takes the solid background colour, hiding it, or black when no solid
  // colour was chosen.
  if (m_flashMode == 1 && m_flashPhase == 0) return m_hasCustomBackground ? m_backgroundColour : *wxBLACK;
  return m_textColour;
}

wxColour CLabel::CurrentBackgroundColour() const {
  // Background flashing alternates the chosen colour with the plain one, starting with the plain.
  if (m_flashMode == 2 && m_flashPhase == 0) return m_defaultBackground;
  return m_hasCustomBackground ? m_backgroundColour : m_defaultBackground;
}

// Example: border plus sunken edge gives 3, so a 100x20 client has a text area of (3, 3, 94, 14).
int CLabel::FrameWidth() const { return (m_sunken ? 2 : 0) + (m_border ? 1 : 0); }

void CLabel::DrawLabelContents(wxDC& dc, const wxSize& client) {
  const wxString text = GetLabel();
  const int fw = FrameWidth();
  wxRect area(fw, fw, client.x - 2 * fw, client.y - 2 * fw);

  if (m_transparent) {
    // What lies under a label in a dialog is the dialog's own plain background.
    const wxColour under = GetParent() ? GetParent()->GetBackgroundColour() : m_defaultBackground;
    fill(dc, 0, 0, client.x, client.y, under);
  } else if (m_gradient && !(m_flashMode == 2 && m_flashPhase == 0)) {
    for (const controls::GradientBand& b :
         controls::gradient_bands(0, client.x, rgb8(m_backgroundColour), rgb8(m_gradientColour))) {
      fill(dc, b.x_begin, 0, b.x_end - b.x_begin, client.y, wxColour(b.colour.red, b.colour.green, b.colour.blue));
    }
  } else {
    fill(dc, 0, 0, client.x, client.y, CurrentBackgroundColour());
  }
  // The black border is outermost; the two sunken frames sit inside it, one pixel in when there is
  // a border.
  if (m_border) frame(dc, wxRect(0, 0, client.x, client.y), *wxBLACK, *wxBLACK);
  if (m_sunken) {
    const int o = m_border ? 1 : 0;
    const wxRect r(o, o, client.x - 2 * o, client.y - 2 * o);
    frame(dc, r, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW),
          wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT));
    frame(dc, wxRect(r).Deflate(1), wxSystemSettings::GetColour(wxSYS_COLOUR_3DDKSHADOW),
          wxSystemSettings::GetColour(wxSYS_COLOUR_3DLIGHT));
  }
  // The background and frames are painted even when there is no text or no room for it.
  if (area.width <= 0 || area.height <= 0 || text.empty()) return;

  dc.SetFont(m_font);
  // Transparent mode keeps text cells from painting boxes over a gradient or parent colour.
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  wxDCClipper clip(dc, area);

  if (m_rotated) {
    // The baseline starts at the centre of the label and turns with the angle.
    int w = 0, h = 0, descent = 0;
    dc.GetTextExtent(text, &w, &h, &descent);
    const double a = m_angle * std::numbers::pi / 180.0;
    const int ascent = h - descent;
    const int cx = client.x / 2, cy = client.y / 2;
    dc.SetTextForeground(CurrentTextColour());
    // The offset moves the top-left corner so the baseline passes through the centre. At 0 degrees
    // that is (cx, cy - ascent); at 90 degrees it is (cx - ascent, cy).
    dc.DrawRotatedText(text, cx - static_cast<int>(std::lround(ascent * std::sin(a))),
                       cy - static_cast<int>(std::lround(ascent * std::cos(a))), m_angle);
    // Rotated text skips alignment, wrapping and embossing.
    return;
  }

  const std::string utf8 = text.utf8_string();
  const controls::TextFormat format = controls::label_text_format(m_align, m_centreImage, utf8);
  const std::vector<std::string> lines = controls::layout_label_lines(
      utf8, format, area.width, [&dc](const std::string& s) { return dc.GetTextExtent(wxString::FromUTF8(s)).x; });
  const int line_height = dc.GetCharHeight();
  int y = area.y;
  // Only one line height is centred: area height 20 and line height 14 put the first line at
  // area.y + 3.
  if (format.vcentre) y = area.y + (area.height - line_height) / 2;

  auto draw_lines = [&](int dx, int dy, const wxColour& colour) {
    dc.SetTextForeground(colour);
    int ly = y + dy;
    for (const std::string& line : lines) {
      const wxString s = wxString::FromUTF8(line);
      const int lw = dc.GetTextExtent(s).x;
      int x = area.x;
      if (format.horizontal == controls::TextFormat::Centre) x = area.x + (area.width - lw) / 2;
      else if (format.horizontal == controls::TextFormat::Right) x = area.x + area.width - lw;
      dc.DrawText(s, x + dx, ly);
      ly += line_height;
      // Drawing stops once the next line would start at or below the bottom of the area.
      if (ly >= area.y + area.height) break;
    }
  };
  draw_lines(0, 0, CurrentTextColour());
  if (m_embossed) {
    const int d = m_raised ? 1 : -1;
    // The emboss copy is drawn over the main text, one pixel down-right when raised and up-left
    // otherwise.
    draw_lines(d, d, m_embossColour);
  }
}

void CLabel::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  DrawLabelContents(dc, GetClientSize());
}

void CLabel::OnEraseBackground(wxEraseEvent&) {
  // Painting covers the whole client area.
}

wxSize CLabel::DoGetBestSize() const {
  // wxClientDC takes a non-const window, hence the const_cast in this const method.
  wxClientDC dc(const_cast<CLabel*>(this));
  dc.SetFont(m_font.IsOk() ? m_font : GetFont());
  // The raw label is measured line by line at its newline breaks, with no wrapping and no rotation
  // taken into account; the frame width is then added on both sides.
  wxSize s = dc.GetMultiLineTextExtent(GetLabel());
  const int fw = FrameWidth();
  return wxSize(s.x + 2 * fw, s.y + 2 * fw);
}

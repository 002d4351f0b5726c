// CLabel: a static text whose look is set through chainable setters (colours, a two-colour
// gradient, font face, size, weight, italic, underline, a sunken edge or border, embossed text,
// rotated text, flashing, transparency), and which can act as a link: a click opens a web or mail
// address with the desktop's handler, or, when the owner asks for it, only tells the parent.
// What a click may open is decided in link_target.h; text layout and the gradient in
// label_layout.h.
#pragma once

#include <string>
#include <wx/control.h>
#include <wx/cursor.h>
#include <wx/font.h>
#include <wx/timer.h>

#include "controls/label_layout.h"
#include "controls/link_target.h"

class wxDC;

// Sent to the parent on a click when the label notifies instead of opening its link: a command
// event with the label's id, the label as its object and kLabelClickNotify as its integer.
wxDECLARE_EVENT(EVT_LABEL_CLICK_NOTIFY, wxCommandEvent);
inline constexpr int kLabelClickNotify = 0x8200;

class CLabel : public wxControl {
 public:
  CLabel();
  ~CLabel() override;

  bool Create(wxWindow* parent, wxWindowID id, const wxString& text, const wxPoint& pos, const wxSize& size,
              controls::LabelAlign align = controls::LabelAlign::Left, bool centre_image = false);
  using wxControl::Create;

  // Takes over the parent's static `id` (made from a dialog template): same id, text, place,
  // alignment, font, enabled state and tab position; the static is destroyed. False when the parent
  // has no such control.
  bool SubclassDlgItem(int id, wxWindow* parent);

  // Every setter returns the label, so calls chain.
  CLabel& SetBkColor(const wxColour& colour, const wxColour& gradient_colour = *wxBLACK, bool gradient = false);
  CLabel& SetTextColor(const wxColour& colour);
  CLabel& SetText(const wxString& text);
  CLabel& SetBold(bool on);
  CLabel& SetFontFace(const wxString& face, wxFontEncoding encoding = wxFONTENCODING_DEFAULT);
  CLabel& SetUnderline(bool on);
  CLabel& SetItalic(bool on);
  CLabel& SetPointSize(int points);
  CLabel& SetSunkenEdge(bool on);
  CLabel& SetBorder(bool on);
  // Draws no background of its own: what lies under the label shows. (The window's opacity
  // setter of the same name stays available.)
  CLabel& SetTransparent(bool on);
  using wxControl::SetTransparent;
  CLabel& SetTextFlashing(bool on);
  CLabel& SetBackgroundFlashing(bool on);
  CLabel& SetUrlLink(bool on, bool notify);
  CLabel& SetHoverCursor(const wxCursor& cursor);
  CLabel& SetEmbossed(bool on, bool raised);
  CLabel& SetAngle(int degrees, bool rotated);
  CLabel& SetEmbossColor(const wxColour& colour);
  CLabel& SetLogFont(const wxFont& font);
  CLabel& SetMailLink(bool on, bool notify);
  CLabel& SetUrl(const wxString& address);

  // What a click would open now (nothing for no link, a notifying label, or a refused address).
  std::optional<std::string> ClickTarget() const;
  // Does what a left click does: notifies the parent, or opens the link through platform's
  // open_link. True when something was sent or opened.
  bool Click();

  controls::LinkKind GetLinkKind() const { return m_linkKind; }
  const wxFont& GetLabelFont() const { return m_font; }
  const wxColour& GetTextColour() const { return m_textColour; }
  int GetFlashPhase() const { return m_flashPhase; }
  int GetFlashMode() const { return m_flashMode; }
  bool IsFlashTimerRunning() const { return m_timer.IsRunning(); }

  // The colour the text is drawn in now (the flashing text takes the background colour in its
  // first phase) and the colour the background is filled with.
  wxColour CurrentTextColour() const;
  wxColour CurrentBackgroundColour() const;

  // Paints the label for a client area of the given size onto dc.
  void DrawLabelContents(wxDC& dc, const wxSize& client);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void BindEvents();
  void Repaint();
  void StartFlash(int mode);
  int FrameWidth() const;
  wxSize DoGetBestSize() const override;

  wxColour m_textColour;
  wxColour m_embossColour{255, 255, 255};
  wxColour m_defaultBackground;
  bool m_hasCustomBackground = false;
  wxFont m_font;
  wxTimer m_timer;
  int m_flashPhase = 0;
  bool m_flashTimerStarted = false;
  controls::LinkKind m_linkKind = controls::LinkKind::None;
  bool m_transparent = false;
  bool m_embossed = false;
  bool m_notifyOnClick = false;
  bool m_rotated = false;
  int m_flashMode = 0;  // 0 none, 1 text, 2 background
  bool m_raised = false;
  bool m_gradient = false;
  bool m_sunken = false;
  bool m_border = false;
  int m_angle = 0;
  wxColour m_gradientColour;
  wxColour m_backgroundColour;
  wxString m_url;
  controls::LabelAlign m_align = controls::LabelAlign::Left;
  bool m_centreImage = false;
};

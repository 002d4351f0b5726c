// CCoolBtn: an owner-drawn push button with a face picture, a caption and a drop-down part with a
// small arrow at its right end. With items in its drop-down menu, a left click anywhere on it
// opens the menu below the button and the chosen item's command goes, as a menu event, to the
// command target. Without items it is a plain push button with a pressed look of its own and sends
// the ordinary button event when released over itself. The geometry is in cool_button_layout.h.
#pragma once

#include <wx/bitmap.h>
#include <wx/control.h>
#include <wx/menu.h>

#include "controls/cool_button_layout.h"

class wxDC;

class CCoolBtn : public wxControl {
 public:
  CCoolBtn();
  ~CCoolBtn() override;

  // Makes the button as a child of parent, which becomes the command target.
  bool Create(const wxString& caption, long style, const wxRect& rect, wxWindow* parent, wxWindowID id);
  using wxControl::Create;

  // Takes over the parent's control `id` (made from a dialog template): this button gets its id,
  // caption, place, enabled state and tab position, and the control is destroyed. False when the
  // parent has no such control. The command target is set with SetCommandTarget.
  bool SubclassDlgItem(int id, wxWindow* parent);

  CCoolBtn& SetCommandTarget(wxWindow* target);
  wxWindow* GetCommandTarget() const { return m_target; }

  // Loads bitmap resource `bitmap_id` as the face; pixels of mask_colour are transparent, and the
  // disabled face has them white. False (and no face) when there is no such resource.
  bool LoadFaceBitmap(int bitmap_id, const wxColour& mask_colour);

  // Appends an item to the drop-down menu; a separator with kind wxITEM_SEPARATOR (id and text are
  // then ignored). True when the item was added.
  bool AppendDropItem(int command_id, const wxString& text, wxItemKind kind = wxITEM_NORMAL);

  // Whether a left click at this client point opens the menu (any point on the button, once the
  // menu has items).
  bool HitTestButton(const wxPoint& client_point) const;

  bool IsPressed() const { return m_pressed; }
  bool IsMenuOpen() const { return m_menuOpen; }
  bool HasMenuItems() const { return m_hasMenuItems; }
  bool HasFace() const { return m_hasImage; }
  wxMenu& DropMenu() { return m_menu; }

  // Paints the whole button for its present state onto dc.
  void DrawButton(wxDC& dc);
  static void DrawDropArrow(wxDC& dc, const wxPoint& centre, const wxColour& colour);

 protected:
  // Shows the drop-down menu with its top-left corner at screen_pos and returns the chosen
  // command, or wxID_NONE. Tests replace it, since a real popup menu waits for the user.
  virtual int TrackDropMenu(const wxPoint& screen_pos);

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void OnKeyUp(wxKeyEvent& event);
  void OnFocus(wxFocusEvent& event);
  void OnSysColourChanged(wxSysColourChangedEvent& event);
  void BindEvents();
  void Repaint();
  void Release();
  wxSize DoGetBestSize() const override;

  wxMenu m_menu;
  wxBitmap m_face;
  wxBitmap m_disabledFace;
  bool m_pressed = false;
  bool m_menuOpen = false;
  bool m_hasMenuItems = false;
  bool m_hasImage = false;
  wxWindow* m_target = nullptr;
  wxColour m_maskColour;
};

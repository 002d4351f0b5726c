// CIconProgress: a progress bar drawn as a row of icons; the further the position, the more icons of
// the row are shown. It takes the place of a placeholder control of a dialog, lays its row out once
// from that control's size, and paints through an off-screen bitmap, so a new position every few
// milliseconds does not flicker. The arithmetic lives in icon_progress_layout.h.
#pragma once

#include <vector>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/window.h>

#include "controls/icon_progress_layout.h"

class wxDC;

class CIconProgress : public wxWindow {
 public:
  CIconProgress();
  ~CIconProgress() override;

  using wxWindow::Create;
  // Takes over the parent's control `id`: this window is made with that control's id, position and
  // size, and the control is destroyed. Loads the icon `icon_id` at the system's icon size (a
  // missing icon draws nothing but the background) and lays the row out. False when the parent has
  // no such control.
  bool Create(int id, wxWindow* parent, int icon_id, int spacing, const wxColour& background, int zigzag);
  // The same with the colour of button faces as background.
  bool Create(int id, wxWindow* parent, int icon_id, int spacing, int zigzag);

  // Each clamps the position into the range, recomputes the visible icons and repaints; the position
  // setters return the old position.
  int SetPos(int position);
  void SetRange(short lower, short upper);
  void SetRange32(int lower, int upper);
  int OffsetPos(int delta);
  int StepIt();
  int SetStep(int step);  // returns the old step
  int GetPos() const { return m_position; }
  void GetRange(int& lower, int& upper) const;
  int VisibleIcons(int position) const;

  // Puts the icon `icon_id` in every entry from VisibleIcons(position) to the end of the row (no
  // repaint).
  void SetIconFrom(int icon_id, int position);

  // Paints the background and the lit icons onto dc (the paint handler does this into its
  // off-screen bitmap).
  void DrawRow(wxDC& dc) const;

  const controls::IconRowLayout& RowLayout() const { return m_layout; }
  int VisibleIconCount() const { return m_visible; }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnEraseBackground(wxEraseEvent& event);
  void Recompute();

  wxColour m_background;
  wxBitmap m_icon;
  controls::IconRowLayout m_layout;
  int m_visible = 0;
  int m_maximum = 100;
  int m_minimum = 0;
  int m_position = 0;
  int m_step = 10;
  wxSize m_client;
  std::vector<wxBitmap> m_icons;
};

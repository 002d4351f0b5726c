/*
 * Replaces a dialog's placeholder control with an icon-row progress window. Create lays the row
 * out once from the placeholder's size and fills m_icons with one copy of the icon per slot. Every
 * position and range setter goes through Recompute, which clamps the position, recounts the lit
 * icons into m_visible and requests a repaint. The paint handler renders DrawRow into a bitmap of
 * the original client size and copies that bitmap to the screen.
 */
#include "controls/icon_progress.h"

#include <algorithm>
#include <cstdint>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>

#include "platform/resources.h"

CIconProgress::CIconProgress() = default;

CIconProgress::~CIconProgress() = default;

bool CIconProgress::Create(int id, wxWindow* parent, int icon_id, int spacing, const wxColour& background,
                           int zigzag) {
  if (!parent) return false;
  wxWindow* placeholder = parent->FindWindow(id);
  // The id may already name this window; taking it over would destroy the window itself.
  if (!placeholder || placeholder == this) return false;
  const wxRect rect = placeholder->GetRect();
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE)) return false;
  // Keep the tab order and stacking of the control it replaces.
  MoveAfterInTabOrder(placeholder);
  placeholder->Destroy();
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CIconProgress::OnPaint, this);
  Bind(wxEVT_ERASE_BACKGROUND, &CIconProgress::OnEraseBackground, this);

  m_background = background;
  const wxSize icon_size = platform::standard_icon_size();
  m_icon = platform::load_icon(icon_id, icon_size);
  // The size is kept from creation only: later resizes change neither the layout nor the paint
  // buffer.
  m_client = rect.GetSize();
  m_layout = controls::layout_icon_row(m_client.x, m_client.y, icon_size.x, icon_size.y, spacing, zigzag);
  m_icons.assign(static_cast<size_t>(m_layout.icon_count), m_icon);
  return true;
}

bool CIconProgress::Create(int id, wxWindow* parent, int icon_id, int spacing, int zigzag) {
  return Create(id, parent, icon_id, spacing, wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE), zigzag);
}

int CIconProgress::VisibleIcons(int position) const {
  return controls::visible_icons(position, m_minimum, m_maximum, m_layout.icon_count);
}

void CIconProgress::Recompute() {
  // An inverted range (minimum above maximum) leaves the position at the maximum.
  m_position = controls::clamp_position(m_position, m_minimum, m_maximum);
  m_visible = VisibleIcons(m_position);
  // Before the native window exists there is nothing to refresh; the counts are still updated.
  if (GetHandle()) Refresh(false);
}

int CIconProgress::SetPos(int position) {
  const int old = m_position;
  m_position = position;
  Recompute();
  return old;
}

// Changing the range also clamps the current position into it, so the position can move.
void CIconProgress::SetRange(short lower, short upper) { SetRange32(lower, upper); }

void CIconProgress::SetRange32(int lower, int upper) {
  m_minimum = lower;
  m_maximum = upper;
  Recompute();
}

int CIconProgress::OffsetPos(int delta) {
  // Saturating, so that a large delta cannot overflow.
  const int64_t p = static_cast<int64_t>(m_position) + delta;
  // Example: with m_position at INT32_MAX - 5 and a delta of 10, p is clamped to INT32_MAX, then
  // SetPos clamps it into the range.
  return SetPos(static_cast<int>(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
}

int CIconProgress::StepIt() { return OffsetPos(m_step); }

int CIconProgress::SetStep(int step) {
  const int old = m_step;
  m_step = step;
  return old;
}

void CIconProgress::GetRange(int& lower, int& upper) const {
  lower = m_minimum;
  upper = m_maximum;
}

void CIconProgress::SetIconFrom(int icon_id, int position) {
  const wxBitmap icon = platform::load_icon(icon_id, platform::standard_icon_size());
  // Icons already lit for that position keep their bitmap. Example: 10 slots, range 0..100,
  // position 50 gives 50 / 10.1 = 4.95, so 4, and entries 4..9 change.
  const int from = std::max(0, VisibleIcons(position));
  for (size_t i = static_cast<size_t>(from); i < m_icons.size(); ++i) m_icons[i] = icon;
}

void CIconProgress::DrawRow(wxDC& dc) const {
  dc.SetBackground(wxBrush(m_background));
  dc.Clear();
  const std::vector<controls::IconPoint> points = controls::icon_positions(m_layout, m_visible);
  // Both bounds are checked, since the point list and m_icons are sized separately.
  for (size_t i = 0; i < points.size() && i < m_icons.size(); ++i) {
    if (m_icons[i].IsOk()) dc.DrawBitmap(m_icons[i], points[i].x, points[i].y, true);
  }
}

void CIconProgress::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  // The paint DC is still created on this early return, because wxWidgets expects one in every
  // paint handler.
  if (m_client.x <= 0 || m_client.y <= 0) return;
  wxBitmap buffer(m_client.x, m_client.y);
  {
    wxMemoryDC mem(buffer);
    DrawRow(mem);
  }
  paint.DrawBitmap(buffer, 0, 0, false);
}

void CIconProgress::OnEraseBackground(wxEraseEvent&) {
  // Painting covers the whole client area.
}

#include "controls/bold_button.h"

bool CAButton::Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos,
                      const wxSize& size, long style) {
  if (!wxButton::Create(parent, id, caption, pos, size, style)) return false;
  wxFont font = GetFont();
  font.SetWeight(wxFONTWEIGHT_BOLD);
  SetFont(font);
  return true;
}

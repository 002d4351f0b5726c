// CAButton: a plain push button that shows its caption in bold, in the font it was given.
#pragma once

#include <wx/button.h>

class CAButton : public wxButton {
 public:
  CAButton() = default;

  // Makes the button and turns its font bold. False when the button cannot be made.
  bool Create(wxWindow* parent, wxWindowID id, const wxString& caption, const wxPoint& pos = wxDefaultPosition,
              const wxSize& size = wxDefaultSize, long style = 0);
};

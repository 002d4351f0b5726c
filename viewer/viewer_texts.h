// The viewer's texts in English and French.
#pragma once

#include <wx/string.h>

namespace viewer_texts {

// The five red lines drawn over the drawing.
extern const char* const kNotice[5];
// The placeholder shown while there is no drawing.
inline constexpr const char* kPlaceholder = "Brenmark PeerscopeX 1.0";

// The right-click menu's commands and their texts.
struct MenuItem {
  int command;
  const char* english;
  const char* french;
};
extern const MenuItem kContextMenu[5];

// The toolbar's tooltips, in button order.
extern const char* const kToolTips[6];

wxString Localised(const char* english, const char* french);
wxString LayoutError();
// Why "Save as" did not write `path`.
wxString SaveFailed(const wxString& path, const wxString& reason);
wxString SaveFilter();

}  // namespace viewer_texts

// The viewer's texts in English and French.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <wx/string.h>

namespace viewer_texts {

// The five red lines drawn over the drawing, in English and in French.
extern const char* const kNotice[5];
extern const char* const kNoticeFrench[5];
wxString NoticeLine(int line);
// The placeholder shown while there is no drawing.
inline constexpr const char* kPlaceholder = "Brenmark PeerscopeX 1.0";

// The right-click menu's commands and their texts.
struct MenuItem {
  int command;
  const char* english;
  const char* french;
};
extern const MenuItem kContextMenu[5];

// The toolbar's tooltips, in button order, in English and in French.
extern const char* const kToolTips[6];
extern const char* const kToolTipsFrench[6];
wxString ToolTip(int button);

wxString Localised(const char* english, const char* french);
wxString LayoutError();
// Why "Save as" did not write `path`: `reason` is the kit's, with the path it names left out (the
// message names it) and its phrases in the user's language.
wxString SaveFailed(const wxString& path, const wxString& reason);
// What a drawing opened in the view left out: the kinds of entity the kit does not keep (by their
// DXF names) with how many of each, by name, at most kLeftOutLines kinds and the rest counted
// together.
inline constexpr std::size_t kLeftOutLines = 12;
wxString LeftOut(const std::map<std::string, int>& kinds);
wxString SaveFilter();
// The title of the "Save as" chooser.
wxString SaveTitle();

}  // namespace viewer_texts

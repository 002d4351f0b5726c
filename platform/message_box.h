// The message box, and a hook that answers it in place of the user (GUI tests set one, since a
// modal box would wait forever).
#pragma once

#include <functional>
#include <wx/string.h>

class wxWindow;

namespace platform {

// wxMessageBox's styles and results (wxYES_NO, wxICON_QUESTION, ...; wxYES, wxNO, wxOK, wxCANCEL).
int message_box(const wxString& text, const wxString& caption, long style, wxWindow* parent = nullptr);

// While a hook is set, message_box calls it instead of showing a box and returns its answer.
using MessageBoxHook = std::function<int(const wxString& text, const wxString& caption, long style)>;
void set_message_box_hook(MessageBoxHook hook);
void clear_message_box_hook();

}  // namespace platform

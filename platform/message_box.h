// The message box, and a hook that answers it in place of the user (GUI tests set one, since a
// modal box would wait forever).
//
// The box is the program's own small dialog rather than the toolkit's: it is wide enough for its
// whole title, its text breaks only between words (a path stays whole on its line), and its buttons
// are the toolkit's stock buttons in the user's language.
#pragma once

#include <functional>
#include <memory>
#include <wx/string.h>

class wxDialog;
class wxWindow;

namespace platform {

// wxMessageBox's styles and results (wxYES_NO, wxICON_QUESTION, ...; wxYES, wxNO, wxOK, wxCANCEL).
int message_box(const wxString& text, const wxString& caption, long style, wxWindow* parent = nullptr);

// The box message_box shows, made but not shown. Its buttons end it with wxID_YES, wxID_NO or
// wxID_OK; Esc gives No for a question, OK otherwise.
std::unique_ptr<wxDialog> make_message_box(const wxString& text, const wxString& caption, long style,
                                           wxWindow* parent = nullptr);

// The text broken into lines of at most `width` pixels as `measure` measures them, between words
// only: a word wider than a line (a long path) stands whole on a line of its own.
wxString wrap_between_words(const wxString& text, int width, const std::function<int(const wxString&)>& measure);

// While a hook is set, message_box calls it instead of showing a box and returns its answer.
using MessageBoxHook = std::function<int(const wxString& text, const wxString& caption, long style)>;
void set_message_box_hook(MessageBoxHook hook);
void clear_message_box_hook();

}  // namespace platform

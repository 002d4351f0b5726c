#include "platform/message_box.h"

#include <algorithm>
#include <mutex>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/tokenzr.h>

namespace platform {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
MessageBoxHook& hook() {
  static MessageBoxHook h;
  return h;
}

// Room for the window manager's buttons and icon beside the title.
constexpr int kTitleMargin = 160;
// The text's lines are at most this many average characters wide.
constexpr int kLineChars = 60;

wxArtID icon_for(long style) {
  if (style & wxICON_ERROR) return wxART_ERROR;
  if (style & wxICON_WARNING) return wxART_WARNING;
  if (style & wxICON_QUESTION) return wxART_QUESTION;
  if (style & wxICON_INFORMATION) return wxART_INFORMATION;
  return wxArtID();
}

}  // namespace

wxString wrap_between_words(const wxString& text, int width, const std::function<int(const wxString&)>& measure) {
  wxString out;
  wxStringTokenizer lines(text, "\n", wxTOKEN_RET_EMPTY_ALL);
  bool first_line = true;
  while (lines.HasMoreTokens()) {
    const wxString line = lines.GetNextToken();
    if (!first_line) out += '\n';
    first_line = false;
    wxString current;
    wxStringTokenizer words(line, " ", wxTOKEN_STRTOK);
    while (words.HasMoreTokens()) {
      const wxString word = words.GetNextToken();
      const wxString longer = current.empty() ? word : current + ' ' + word;
      if (!current.empty() && measure(longer) > width) {
        out += current + '\n';
        current = word;
      } else {
        current = longer;
      }
    }
    out += current;
  }
  return out;
}

std::unique_ptr<wxDialog> make_message_box(const wxString& text, const wxString& caption, long style,
                                           wxWindow* parent) {
  auto dlg = std::make_unique<wxDialog>(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize,
                                        wxDEFAULT_DIALOG_STYLE);
  wxDialog* d = dlg.get();
  auto* top = new wxBoxSizer(wxVERTICAL);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  const wxArtID art = icon_for(style);
  if (!art.empty()) {
    const wxBitmap icon = wxArtProvider::GetBitmap(art, wxART_MESSAGE_BOX);
    if (icon.IsOk()) row->Add(new wxStaticBitmap(d, wxID_ANY, icon), 0, wxALL | wxALIGN_TOP, 12);
  }
  const int line_width = d->GetCharWidth() * kLineChars;
  const wxString wrapped = wrap_between_words(text, line_width, [d](const wxString& s) { return d->GetTextExtent(s).x; });
  row->Add(new wxStaticText(d, wxID_ANY, wrapped), 1, wxALL | wxALIGN_CENTRE_VERTICAL, 12);
  top->Add(row, 1, wxEXPAND);

  const bool question = (style & wxYES_NO) != 0;
  if (wxSizer* buttons = d->CreateSeparatedButtonSizer(question ? (wxYES | wxNO) : wxOK))
    top->Add(buttons, 0, wxEXPAND | wxALL, 8);
  for (const int id : {wxID_YES, wxID_NO, wxID_OK})
    d->Bind(wxEVT_BUTTON, [d, id](wxCommandEvent&) { d->EndModal(id); }, id);
  d->SetEscapeId(question ? wxID_NO : wxID_OK);
  d->SetAffirmativeId(question ? wxID_YES : wxID_OK);
  if (wxWindow* first = d->FindWindow(question ? ((style & wxNO_DEFAULT) ? wxID_NO : wxID_YES) : wxID_OK)) {
    if (auto* b = dynamic_cast<wxButton*>(first)) b->SetDefault();
    first->SetFocus();
  }

  d->SetSizerAndFit(top);
  // The whole title shows: the window manager cuts a title that is wider than the window.
  wxFont title_font = d->GetFont();
  title_font.MakeBold();
  int title_width = 0, title_height = 0;
  d->GetTextExtent(caption, &title_width, &title_height, nullptr, nullptr, &title_font);
  title_width += kTitleMargin;
  const wxSize fitted = d->GetSize();
  if (fitted.x < title_width) d->SetSize(wxSize(title_width, fitted.y));
  d->SetMinSize(d->GetSize());
  d->CentreOnParent();
  return dlg;
}

int message_box(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
  MessageBoxHook h;
  {
    std::lock_guard<std::mutex> lock(hook_mutex());
    h = hook();
  }
  if (h) return h(text, caption, style);
  std::unique_ptr<wxDialog> dlg = make_message_box(text, caption, style, parent);
  switch (dlg->ShowModal()) {
    case wxID_YES: return wxYES;
    case wxID_NO: return wxNO;
    case wxID_CANCEL: return (style & wxYES_NO) ? wxNO : wxOK;
    default: return wxOK;
  }
}

void set_message_box_hook(MessageBoxHook h) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  hook() = std::move(h);
}

void clear_message_box_hook() { set_message_box_hook(nullptr); }

}  // namespace platform

#include "platform/show_modal.h"

#include <wx/dialog.h>

namespace platform {

int show_modal(wxDialog& dialog) {
  if (!dialog.IsShown()) {
    // The window's own show and hide, without the dialog's (which would initialise it twice).
    wxTopLevelWindow& window = dialog;
    window.wxTopLevelWindow::Show(true);
    window.wxTopLevelWindow::Show(false);
    // The button that Enter presses keeps the focus it was given before the dialog showed.
    if (wxWindow* button = dialog.GetDefaultItem()) button->SetFocus();
  }
  return dialog.ShowModal();
}

}  // namespace platform

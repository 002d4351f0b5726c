// Running one of the program's dialogs modally over another window.
#pragma once

class wxDialog;

namespace platform {

// wxDialog::ShowModal, for a dialog that opens while another window is on screen. Under GTK 3 on
// X, a second top-level window mapped for the first time is often never drawn (it stays black
// until the window manager resizes it); mapping it once and unmapping it again before it is shown
// for good makes GTK draw it. The dialog must not be moved by the program around its showing (a
// move brings the fault back): the window manager places it. Returns ShowModal's result.
int show_modal(wxDialog& dialog);

}  // namespace platform

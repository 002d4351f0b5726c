#include "viewer/show_dwg_dlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/app.h>
#include <wx/timer.h>

#include "platform/message_box.h"
#include "res/ids.h"
#include "res/viewer_resources.h"
#include "viewer/dwg_bind_ctrl.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/viewer_texts.h"

namespace {

bool AnyModalDialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) return true;
  return false;
}

void RunViewer(const std::shared_ptr<kit::Database>& db) {
  CShowDWGDlg viewer(nullptr);
  viewer.View().SetDatabase(db);
  viewer.ShowModal();
}

// Tries again every few milliseconds until the other modal dialogs are gone, then deletes itself.
class ViewerOpener : public wxTimer {
 public:
  explicit ViewerOpener(std::shared_ptr<kit::Database> db) : m_db(std::move(db)) {}
  void Notify() override {
    if (AnyModalDialog()) return;
    Stop();
    // Run from the event queue rather than inside the timer's own callback, so that the window
    // system's drawing goes on in the dialog's loop.
    std::shared_ptr<kit::Database> db = std::move(m_db);
    wxTheApp->CallAfter([db] { RunViewer(db); });
    delete this;
  }

 private:
  std::shared_ptr<kit::Database> m_db;
};

CShowDWGDlg::SavePathHook& SaveHook() {
  static CShowDWGDlg::SavePathHook hook;
  return hook;
}
}  // namespace

void CShowDWGDlg::SetSavePathHookForTesting(SavePathHook hook) { SaveHook() = std::move(hook); }

CShowDWGDlg::CShowDWGDlg(wxWindow* parent) : CResizeDlg(res::kIddShowDwg, parent) {
  // The host exists from the start, so the caller can hand its view the drawing before the dialog
  // runs; it is placed over the placeholder when the dialog opens.
  wxRect at(0, 0, 100, 100);
  if (wxWindow* placeholder = FindWindow(res::kIdcViewerPlaceholder)) at = placeholder->GetRect();
  m_host = new CDwgBindCtrl(this, res::kIdcViewerHost, at);
  SetEscapeId(res::kIdOk);
  SetAffirmativeId(res::kIdOk);
  Bind(wxEVT_BUTTON, &CShowDWGDlg::OnSaveAsButton, this, res::kIdcSaveAs);
  Bind(wxEVT_BUTTON, &CShowDWGDlg::OnClose, this, res::kIdOk);
}

CDwgCtrl& CShowDWGDlg::View() const { return *m_host->View(); }

bool CShowDWGDlg::OnInitDialog() {
  CResizeDlg::OnInitDialog();
  if (wxWindow* placeholder = FindWindow(res::kIdcViewerPlaceholder)) m_host->SetSize(placeholder->GetRect());
  m_host->FillLayoutTabs();
  AnchorControl(res::kIdcViewerPlaceholder, 1, 1, 1, 1, 1);
  AnchorControl(res::kIdcViewerHost, 1, 1, 1, 1, 1);
  AnchorControl(res::kIdOk, 2, 2, 2, 2, 1);
  AnchorControl(res::kIdcSaveAs, 2, 2, 2, 2, 1);
  View().ShowInitialView();
  return true;
}

void CShowDWGDlg::OnSaveAsButton(wxCommandEvent&) { OnSaveAs(); }

void CShowDWGDlg::OnClose(wxCommandEvent&) {
  if (IsModal())
    EndModal(res::kIdOk);
  else
    Hide();
}

void CShowDWGDlg::OnSaveAs() {
  wxString path;
  if (SaveHook()) {
    const std::optional<wxString> answer = SaveHook()();
    if (!answer) return;
    path = *answer;
  } else {
    wxFileDialog dlg(nullptr, wxString(), wxString(), wxString(), viewer_texts::SaveFilter(),
                     wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dlg.ShowModal() != wxID_OK) return;
    path = dlg.GetPath();
    // The default extension, for a name typed without one under the drawing filter.
    if (dlg.GetFilterIndex() == 0 && wxFileName(path).GetExt().empty()) path += ".dwg";
  }
  std::string error;
  if (!View().SaveDwgFile(path.utf8_string(), &error))
    platform::message_box(viewer_texts::SaveFailed(path, wxString::FromUTF8(error)), GetTitle(), wxOK | wxICON_ERROR, this);
}

void ShowDrawing(std::shared_ptr<kit::Database> db) {
  if (!AnyModalDialog()) {
    RunViewer(db);
    return;
  }
  (new ViewerOpener(std::move(db)))->Start(20);
}

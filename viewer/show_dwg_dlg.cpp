#include "viewer/show_dwg_dlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include "platform/message_box.h"
#include "res/ids.h"
#include "res/strings.h"
#include "res/viewer_resources.h"
#include "viewer/dwg_bind_ctrl.h"
#include "viewer/drawing_file.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/viewer_texts.h"

namespace {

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

CShowDWGDlg::SaveChooser CShowDWGDlg::SaveChooserSettings() const {
  SaveChooser c;
  c.title = viewer_texts::SaveTitle();
  if (!m_drawingPath.empty()) c.folder = wxFileName(wxString::FromUTF8(m_drawingPath)).GetPath();
  c.filter = viewer_texts::SaveFilter();
  return c;
}

void CShowDWGDlg::OnSaveAs() {
  wxString chosen;
  if (SaveHook()) {
    const std::optional<wxString> answer = SaveHook()();
    if (!answer) return;
    chosen = *answer;
  } else {
    const SaveChooser c = SaveChooserSettings();
    wxFileDialog dlg(this, c.title, c.folder, wxString(), c.filter, wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dlg.ShowModal() != wxID_OK) return;
    chosen = dlg.GetPath();
  }
  const wxString path = wxString::FromUTF8(WithDrawingExtension(chosen.utf8_string()));
  // The chooser asked about the name as typed; a name that the extension makes anew is asked here.
  if (path != chosen && wxFileName::FileExists(path) &&
      platform::message_box(wxString::FromUTF8(res::load_string(res::kIdsReplaceFile)) + "\n\n" + path, GetTitle(),
                            wxYES_NO | wxICON_QUESTION, this) != wxYES)
    return;
  std::string error;
  if (!View().SaveDwgFile(path.utf8_string(), &error))
    platform::message_box(viewer_texts::SaveFailed(path, wxString::FromUTF8(error)), GetTitle(), wxOK | wxICON_ERROR, this);
}

void ShowDrawing(std::shared_ptr<kit::Database> db, const std::string& path) {
  CShowDWGDlg viewer(nullptr);
  viewer.SetDrawingPath(path);
  viewer.View().SetDatabase(std::move(db));
  viewer.ShowModal();
}

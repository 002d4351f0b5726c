// CShowDWGDlg: the result dialog "DWG Viewer" (dialog 104). Resizable; it holds the viewer host over
// its placeholder, "Save as" and "Close". The caller hands the drawing to View() before ShowModal.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <wx/string.h>

#include "controls/resize_dlg.h"

class CDwgBindCtrl;
class CDwgCtrl;
namespace kit {
class Database;
}

class CShowDWGDlg : public CResizeDlg {
 public:
  explicit CShowDWGDlg(wxWindow* parent = nullptr);

  CDwgCtrl& View() const;
  CDwgBindCtrl& Host() const { return *m_host; }

  bool OnInitDialog() override;
  // Opens a drawing file in the view (CDwgCtrl::OpenDwgFile).
  int OpenDwgFile(const std::string& path);
  // "Save as": asks for a file and writes the drawing there, as DXF under a name ending in ".dxf"
  // and as DWG otherwise (".dwg" is added to a name without extension); a failure is shown.
  void OnSaveAs();

  // The file the drawing was saved to, if any: the "Save as" chooser opens in its folder.
  void SetDrawingPath(const std::string& path) { m_drawingPath = path; }
  // What the "Save as" chooser shows: its title, the folder it opens in, its filter.
  struct SaveChooser {
    wxString title, folder, filter;
  };
  SaveChooser SaveChooserSettings() const;

  // Tests answer the save-file dialog: the path, or nothing for Cancel. Null shows the dialog.
  using SavePathHook = std::function<std::optional<wxString>()>;
  static void SetSavePathHookForTesting(SavePathHook hook);

 private:
  void OnSaveAsButton(wxCommandEvent& event);
  void OnClose(wxCommandEvent& event);

  CDwgBindCtrl* m_host = nullptr;
  std::string m_drawingPath;
};

// Runs the result dialog modally for the drawing saved at `path`, at once. The caller makes sure
// that no other modal loop is under way that has to end before this one: a loop that ends while
// another runs inside it cannot end.
void ShowDrawing(std::shared_ptr<kit::Database> db, const std::string& path = {});

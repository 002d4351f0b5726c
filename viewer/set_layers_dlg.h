// CDlgSetLayers: the viewer's modal "Setting Layers" dialog. It lists every layer of the viewed
// drawing with an on/off bulb, its name, "ON" or "OFF" and its colour index in a sortable list; a
// click on a row switches that row between on and off, and OK turns each layer of the drawing on or
// off to match the list (Cancel changes nothing). The list's column widths are kept in the profile
// file from one opening to the next.
//
// What the dialog does to the drawing is in the plain functions below, which tests call directly.
#pragma once

#include <memory>
#include <string>
#include <vector>
#include <wx/dialog.h>
#include <wx/imaglist.h>

#include "controls/sort_list.h"
#include "kit/database.h"

namespace layer_dlg {

// One layer as the list shows it.
struct LayerRow {
  std::string name;  // UTF-8, as the drawing holds it
  bool off = false;
  int color_index = 7;  // the nearest palette index for a true colour
};

// The records of the layer table in its order, found in one walk over the objects however many
// layers the drawing has. Throws kit::Error for a handle of no object or of another kind.
std::vector<const kit::LayerRecord*> layer_records(const kit::Database& db);

// The layers in the layer table's order. Throws kit::Error when the table holds something that is
// not a layer.
std::vector<LayerRow> list_layers(const kit::Database& db);

// True when a kept name equals `name` without regard to case.
bool is_layer_on(const std::vector<std::string>& kept_on, const std::string& name);

// Every layer of the drawing on when is_layer_on finds its name, off otherwise. Throws kit::Error
// before changing anything when the table holds something that is not a layer.
void apply_layer_states(kit::Database& db, const std::vector<std::string>& kept_on);

// The texts of the state column, and the images of the two states.
inline constexpr const char* kOn = "ON";
inline constexpr const char* kOff = "OFF";
inline constexpr const char* kOnFrench = "ACTIF";
inline constexpr const char* kOffFrench = "INACTIF";
inline constexpr int kImageOn = 0, kImageOff = 1;
inline constexpr const char* kColumns = "Layer Name,240;Layer State,100;Layer Color,100";
inline constexpr const char* kColumnsFrench = "Nom du calque,240;\xC3\x89tat du calque,100;Couleur du calque,100";

// The state column's text for a layer that is on or off, and the columns, in the user's language.
wxString StateText(bool on);
std::string Columns();

}  // namespace layer_dlg

class CDlgSetLayers : public wxDialog {
 public:
  explicit CDlgSetLayers(wxWindow* parent);
  ~CDlgSetLayers() override;

  // The drawing to list and change; shared with the viewer. Set before the dialog runs.
  void SetDatabase(std::shared_ptr<kit::Database> db) { m_pDb = std::move(db); }

  // Refills the list from the drawing; a drawing kit error is reported and leaves the list empty.
  void FillLayerList();
  // Switches a row between on and off (text and bulb), in the list only.
  void ToggleRow(long row);
  // Sets the drawing's layers from the list; false, with the error reported and the drawing
  // unchanged, when the kit refused.
  bool ApplyLayerStates();

  CSortListCtrl& List() { return *m_list; }
  // The names of the rows that read "ON" when OK was last pressed.
  const std::vector<std::string>& KeptOn() const { return m_keptOn; }

  void EndModal(int code) override;

  // Where the column widths are kept: the program's profile file.
  static std::string ProfilePath();

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnListLeftDown(wxMouseEvent& event);
  void OnOk(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void Finish(int code);
  void ReportKitError(const wxString& what, const std::exception& e);

  // The drawing's layers as the list shows them, and whether each is on in the list.
  class LayerRows;

  CSortListCtrl* m_list = nullptr;
  std::unique_ptr<LayerRows> m_rows;
  std::vector<std::string> m_keptOn;
  std::shared_ptr<kit::Database> m_pDb;
  wxImageList m_stateIcons;
};

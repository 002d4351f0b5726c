#include "viewer/set_layers_dlg.h"

#include <unordered_set>
#include <wx/app.h>
#include <wx/button.h>

#include "kit/error.h"
#include "kit/handle_lookup.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "res/viewer_resources.h"
#include "viewer/viewer_texts.h"

namespace layer_dlg {

std::vector<const kit::LayerRecord*> layer_records(const kit::Database& db) {
  const std::vector<kit::Handle>& handles = db.table(kit::TableKind::Layer).records;
  std::vector<const kit::LayerRecord*> layers;
  layers.reserve(handles.size());
  kit::HandleLookup lookup(db);
  for (kit::Handle h : handles) {
    const kit::Object* o = lookup.find(h);
    if (!o) throw kit::Error(kit::ErrorCode::NotFound, "no object of handle " + std::to_string(h));
    if (o->type() != kit::ObjectType::Layer)
      throw kit::Error(kit::ErrorCode::WrongObject, "object " + std::to_string(h) + " is of another kind");
    layers.push_back(static_cast<const kit::LayerRecord*>(o));
  }
  return layers;
}

std::vector<LayerRow> list_layers(const kit::Database& db) {
  std::vector<LayerRow> rows;
  const std::vector<const kit::LayerRecord*> layers = layer_records(db);
  rows.reserve(layers.size());
  for (const kit::LayerRecord* layer : layers) rows.push_back({layer->name, layer->off, layer->color.index()});
  return rows;
}

namespace {

// A name as names compare without regard to case; a name that is not UTF-8 stands for itself.
std::string name_key(const std::string& name) {
  std::string folded = sort_list::fold_case(name);
  return folded.empty() ? name : folded;
}

}  // namespace

bool is_layer_on(const std::vector<std::string>& kept_on, const std::string& name) {
  const std::string wanted = name_key(name);
  for (const std::string& kept : kept_on)
    if (name_key(kept) == wanted) return true;
  return false;
}

void apply_layer_states(kit::Database& db, const std::vector<std::string>& kept_on) {
  // Every record is looked up before the first is changed, so a refusal changes nothing. The
  // database is ours to change here, so its records are too.
  const std::vector<const kit::LayerRecord*> layers = layer_records(db);
  // The kept names by their keys, so that a drawing of many layers costs one look-up per layer.
  std::unordered_set<std::string> on;
  for (const std::string& kept : kept_on) on.insert(name_key(kept));
  for (const kit::LayerRecord* layer : layers) const_cast<kit::LayerRecord*>(layer)->off = on.count(name_key(layer->name)) == 0;
}

wxString StateText(bool on) { return on ? viewer_texts::Localised(kOn, kOnFrench) : viewer_texts::Localised(kOff, kOffFrench); }

std::string Columns() { return viewer_texts::Localised(kColumns, kColumnsFrench).utf8_string(); }

}  // namespace layer_dlg

namespace {

wxString ReadFailedText() {
  return viewer_texts::Localised("The layers of the drawing could not be read.",
                                 "Les calques du dessin n'ont pas pu \xC3\xAAtre lus.");
}

wxString ApplyFailedText() {
  return viewer_texts::Localised("The layers could not be turned on or off; the drawing is unchanged.",
                                 "Les calques n'ont pas pu \xC3\xAAtre activ\xC3\xA9s ou d\xC3\xA9sactiv\xC3\xA9s ; le dessin "
                                 "est inchang\xC3\xA9.");
}

}  // namespace

// The list asks for the rows it shows; a drawing of hundreds of thousands of layers costs a pointer
// and a flag per layer, not a copy of its texts.
class CDlgSetLayers::LayerRows : public SortListSource {
 public:
  explicit LayerRows(std::vector<const kit::LayerRecord*> layers)
      : layers_(std::move(layers)), on_(layers_.size()),
        on_text_(layer_dlg::StateText(true).utf8_string()), off_text_(layer_dlg::StateText(false).utf8_string()) {
    for (std::size_t i = 0; i < layers_.size(); ++i) on_[i] = !layers_[i]->off;
  }

  std::uint32_t count() const { return static_cast<std::uint32_t>(layers_.size()); }
  bool on(std::uint32_t record) const { return on_[record] != 0; }
  void toggle(std::uint32_t record) { on_[record] = !on_[record]; }
  const std::string& name(std::uint32_t record) const { return layers_[record]->name; }

  std::string Text(std::uint32_t record, int column) const override {
    if (record >= layers_.size()) return {};
    switch (column) {
      case 0: return layers_[record]->name;
      case 1: return on_[record] ? on_text_ : off_text_;
      case 2: return std::to_string(layers_[record]->color.index());
      default: return {};
    }
  }
  int Image(std::uint32_t record) const override {
    return record < on_.size() && on_[record] ? layer_dlg::kImageOn : layer_dlg::kImageOff;
  }

 private:
  std::vector<const kit::LayerRecord*> layers_;
  std::vector<std::uint8_t> on_;
  std::string on_text_, off_text_;
};

CDlgSetLayers::CDlgSetLayers(wxWindow* parent) {
  wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  if (const platform::DialogTemplate* t = platform::find_dialog(res::kIddLayers)) platform::build_dialog(*this, *t);
  // The list takes the placeholder's place and number.
  wxRect at(wxPoint(7, 7), wxSize(261, 132));
  if (wxWindow* placeholder = FindWindow(res::kIdcLayerList)) {
    at = placeholder->GetRect();
    placeholder->Destroy();
  }
  m_list = new CSortListCtrl(this, res::kIdcLayerList, at.GetPosition(), at.GetSize(), wxLC_REPORT | wxBORDER_SUNKEN | wxTAB_TRAVERSAL);
  // The list follows the placeholder in the tab order, before the buttons.
  if (wxWindow* ok = FindWindow(res::kIdOk)) m_list->MoveBeforeInTabOrder(ok);
  // A click on a row reaches the list's inner window, where the rows are, not the list itself.
  wxWindow* rows = m_list;
  for (wxWindow* child : m_list->GetChildren())
    if (child->GetClassInfo() && wxString(child->GetClassInfo()->GetClassName()) == "wxListMainWindow") rows = child;
  rows->Bind(wxEVT_LEFT_DOWN, &CDlgSetLayers::OnListLeftDown, this);
  SetEscapeId(res::kIdCancel);
  SetAffirmativeId(res::kIdOk);
  Bind(wxEVT_INIT_DIALOG, &CDlgSetLayers::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CDlgSetLayers::OnOk, this, res::kIdOk);
  Bind(wxEVT_BUTTON, &CDlgSetLayers::OnCancel, this, res::kIdCancel);
}

CDlgSetLayers::~CDlgSetLayers() = default;

std::string CDlgSetLayers::ProfilePath() {
  return wxTheApp ? platform::Profile::default_path(wxTheApp->GetAppName().utf8_string()) : std::string();
}

void CDlgSetLayers::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  // The two bulbs of bitmap 133, side by side.
  m_stateIcons.Create(16, 16, true, 2);
  const wxBitmap bulbs = platform::load_bitmap(res::kIdbLayerStates);
  for (int i = 0; i < 2; ++i)
    m_stateIcons.Add(bulbs.IsOk() && bulbs.GetWidth() >= 32 ? bulbs.GetSubBitmap(wxRect(16 * i, 0, 16, 16)) : wxBitmap(16, 16));
  m_list->SetImageList(&m_stateIcons, wxIMAGE_LIST_SMALL);
  if (m_list->GetColumnCount() == 0) m_list->DefineColumns(layer_dlg::Columns());
  m_list->LoadColumnState(ProfilePath());
  FillLayerList();
}

void CDlgSetLayers::ReportKitError(const wxString& what, const std::exception& e) {
  platform::message_box(what + "\n" + wxString::FromUTF8(e.what()), GetTitle(), wxOK | wxICON_WARNING, this);
}

void CDlgSetLayers::FillLayerList() {
  m_list->DeleteAllItems();
  m_rows.reset();
  if (!m_pDb) return;
  try {
    m_rows = std::make_unique<LayerRows>(layer_dlg::layer_records(*m_pDb));
  } catch (const std::exception& e) {
    ReportKitError(ReadFailedText(), e);
    return;
  }
  if (!m_list->ShowSource(m_rows.get(), m_rows->count())) m_rows.reset();
}

void CDlgSetLayers::ToggleRow(long row) {
  const long record = m_list->RecordOfRow(row);
  if (!m_rows || record < 0 || static_cast<std::uint32_t>(record) >= m_rows->count()) return;
  m_rows->toggle(static_cast<std::uint32_t>(record));
  m_list->RefreshRow(row);
}

void CDlgSetLayers::OnListLeftDown(wxMouseEvent& event) {
  // The row under the pointer switches, whatever else is selected.
  event.Skip();
  int flags = 0;
  const long row = m_list->HitTest(event.GetPosition(), flags);
  if (row >= 0 && (flags & wxLIST_HITTEST_ONITEM)) ToggleRow(row);
}

bool CDlgSetLayers::ApplyLayerStates() {
  if (!m_pDb) return true;
  m_keptOn.clear();
  if (m_rows)
    for (long row = 0; row < m_list->GetItemCount(); ++row) {
      const long record = m_list->RecordOfRow(row);
      if (record >= 0 && m_rows->on(static_cast<std::uint32_t>(record))) m_keptOn.push_back(m_rows->name(static_cast<std::uint32_t>(record)));
    }
  try {
    layer_dlg::apply_layer_states(*m_pDb, m_keptOn);
  } catch (const std::exception& e) {
    ReportKitError(ApplyFailedText(), e);
    return false;
  }
  return true;
}

void CDlgSetLayers::OnOk(wxCommandEvent&) {
  if (ApplyLayerStates()) Finish(res::kIdOk);
}

void CDlgSetLayers::OnCancel(wxCommandEvent&) { Finish(res::kIdCancel); }

void CDlgSetLayers::Finish(int code) {
  if (IsModal()) {
    EndModal(code);
    return;
  }
  m_list->SaveColumnState(ProfilePath());
  SetReturnCode(code);
  Hide();
}

void CDlgSetLayers::EndModal(int code) {
  // The column widths as the user left them, for the next time the dialog opens.
  m_list->SaveColumnState(ProfilePath());
  wxDialog::EndModal(code);
}

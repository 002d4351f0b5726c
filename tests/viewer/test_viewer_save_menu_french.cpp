// The viewer as a user meets it: "Save as" writes the format the name asks for, in the drawing's
// own version, from a titled chooser that opens beside the drawing; the right-click menu is made
// without a complaint from the toolkit and its items run their commands; and the French viewer
// speaks French in its tooltips, notice, layer dialog, save filter and save-failure message.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/translations.h"
#include "readers/readers.h"
#include "res/ids.h"
#include "res/strings.h"
#include "tests/temp_folder.h"
#include "tests/viewer/viewer_fixture.h"
#include "viewer/drawing_file.h"
#include "viewer/dwg_bind_ctrl.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/set_layers_dlg.h"
#include "viewer/show_dwg_dlg.h"
#include "viewer/viewer_texts.h"

namespace fs = std::filesystem;
using platform::Language;
using test_support::TempFolder;

namespace {

class ViewerAsUsed : public viewer_test::KitSuite {
 protected:
  void TearDown() override {
    platform::use_language(Language::English);
    platform::clear_message_box_hook();
    platform::clear_resource_language();
    CShowDWGDlg::SetSavePathHookForTesting(nullptr);
  }
};

// Five zigzags and a line on "Layer1", an R2000 drawing (not the kit's default version, so that
// "the drawing's own version" shows).
std::shared_ptr<kit::Database> Drawing() {
  return viewer_test::ZigzagDrawing({5, 20, 40, 50, "Layer1", kit::Version::AC1015});
}

kit::LayerRecord& LayerNamed(kit::Database& db, const std::string& name) {
  for (kit::Handle h : db.table(kit::TableKind::Layer).records)
    if (auto& layer = db.at<kit::LayerRecord>(h); layer.name == name) return layer;
  throw std::runtime_error("no layer " + name);
}

std::string FirstBytes(const fs::path& file, std::size_t n) {
  std::ifstream in(file, std::ios::binary);
  std::string bytes(n, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(n));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

TEST(SaveAsName, TheExtensionChoosesTheFormatAndANameWithoutOneGetsDwg) {
  struct Case {
    const char* chosen;
    const char* written;
    kit::FileType type;
  };
  const Case cases[] = {
      {"/d/plan.dxf", "/d/plan.dxf", kit::FileType::Dxf},   {"/d/PLAN.DXF", "/d/PLAN.DXF", kit::FileType::Dxf},
      {"/d/plan.dwg", "/d/plan.dwg", kit::FileType::Dwg},   {"/d/plan", "/d/plan.dwg", kit::FileType::Dwg},
      {"/d.x/plan", "/d.x/plan.dwg", kit::FileType::Dwg},  {"/d/plan.txt", "/d/plan.txt", kit::FileType::Dwg},
      {"/d/.dxf", "/d/.dxf.dwg", kit::FileType::Dwg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(WithDrawingExtension(c.chosen), c.written);
    EXPECT_EQ(SaveTypeFor(WithDrawingExtension(c.chosen)), c.type);
  }
}

TEST_F(ViewerAsUsed, SaveAsWritesTheFormatTheNameAsksForInTheDrawingsVersion) {
  TempFolder folder;
  const fs::path drawing = folder.path / "sub" / "plan.dwg";
  fs::create_directories(drawing.parent_path());
  CShowDWGDlg dlg;
  dlg.SetDrawingPath(drawing.string());
  viewer_test::ShowViewer(dlg, Drawing(), 100);
  std::vector<wxString> messages;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    messages.push_back(text);
    return wxNO;
  });

  // The chooser is titled and opens beside the drawing.
  const CShowDWGDlg::SaveChooser chooser = dlg.SaveChooserSettings();
  EXPECT_EQ(chooser.title.utf8_string(), res::load_string(res::kIdsOutputChooserTitle, Language::English));
  EXPECT_EQ(chooser.folder.utf8_string(), drawing.parent_path().string());
  EXPECT_EQ(chooser.filter, "AutoCAD Files (*.dwg)|*.dwg|(*.*)|*");

  auto save_as = [&](const fs::path& name) {
    CShowDWGDlg::SetSavePathHookForTesting([name] { return std::optional<wxString>(wxString::FromUTF8(name.string())); });
    dlg.OnSaveAs();
  };

  // ".dxf": a DXF of the drawing's own version, which ezdxf reads whole.
  const fs::path dxf = folder.path / "as.dxf";
  save_as(dxf);
  ASSERT_TRUE(fs::exists(dxf));
  EXPECT_NE(FirstBytes(dxf, 4), "AC10");
  const readers::Result ez = readers::read(readers::Reader::Ezdxf, dxf.string());
  ASSERT_TRUE(ez.ran) << ez.raw;
  EXPECT_TRUE(ez.ok) << ez.raw;
  EXPECT_EQ(ez.version, "AC1015") << ez.raw;
  EXPECT_EQ(ez.count("LWPOLYLINE"), 5) << ez.raw;
  EXPECT_EQ(ez.count("LINE"), 1) << ez.raw;
  EXPECT_NE(ez.layer("Layer1"), nullptr) << ez.raw;

  // ".dwg", and a name without extension, which becomes ".dwg": DWG that both DWG readers read.
  for (const char* name : {"as.dwg", "noext"}) {
    SCOPED_TRACE(name);
    save_as(folder.path / name);
    const fs::path dwg = folder.path / (std::string(name) == "noext" ? "noext.dwg" : name);
    ASSERT_TRUE(fs::exists(dwg));
    EXPECT_EQ(FirstBytes(dwg, 6), "AC1015");
    for (readers::Reader r : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
      const readers::Result res = readers::read(r, dwg.string());
      ASSERT_TRUE(res.ran) << res.raw;
      EXPECT_TRUE(res.ok) << readers::reader_name(r) << ": " << res.raw;
      EXPECT_EQ(res.count("LWPOLYLINE"), 5) << readers::reader_name(r) << ": " << res.raw;
    }
  }
  EXPECT_FALSE(fs::exists(folder.path / "noext"));
  EXPECT_TRUE(messages.empty());

  // A name without extension whose ".dwg" is there already: the chooser did not ask about that
  // file, so the viewer does; "No" keeps it.
  { std::ofstream(folder.path / "kept.dwg") << "keep me"; }
  save_as(folder.path / "kept");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].Find(wxString::FromUTF8(res::load_string(res::kIdsReplaceFile, Language::English))), wxNOT_FOUND);
  EXPECT_EQ(fs::file_size(folder.path / "kept.dwg"), 7u);
  dlg.Hide();
}

TEST_F(ViewerAsUsed, TheRightClickMenuIsMadeWithoutAssertionsAndItsItemsRunTheirCommands) {
  for (Language language : {Language::English, Language::French}) {
    platform::set_resource_language(language);
    CShowDWGDlg dlg;
    viewer_test::ShowViewer(dlg, Drawing(), 100);
    CDwgCtrl& view = dlg.View();

    static int asserts;
    asserts = 0;
    const wxAssertHandler_t before =
        wxSetAssertHandler([](const wxString&, int, const wxString&, const wxString&, const wxString&) { ++asserts; });
    std::unique_ptr<wxMenu> menu = view.MakeContextMenu();
    wxSetAssertHandler(before);
    EXPECT_EQ(asserts, 0) << "the toolkit refused the menu's items";
    ASSERT_EQ(menu->GetMenuItemCount(), 5u);

    struct Item {
      const char* english;
      const char* french;
      int mode;
    };
    const Item items[] = {{"Pan", "Panoramique", CQZOpenDwg::kPan},
                          {"Zoom Window", "Zoom fen\xC3\xAAtre", CQZOpenDwg::kZoomWindow},
                          {"Zoom In", "Zoom avant", CQZOpenDwg::kZoomIn},
                          {"Zoom Out", "Zoom arri\xC3\xA8re", CQZOpenDwg::kZoomOut},
                          {"Zoom All", "Zoom tout", CQZOpenDwg::kZoomAll}};
    for (std::size_t i = 0; i < 5; ++i) {
      const wxMenuItem* item = menu->FindItemByPosition(i);
      EXPECT_EQ(item->GetItemLabelText().utf8_string(), language == Language::French ? items[i].french : items[i].english);
      // The item's event, as choosing it sends it, reaches the view and runs its command.
      view.OnZoomWindow();
      if (items[i].mode == CQZOpenDwg::kZoomWindow) view.OnPan();
      wxCommandEvent chosen(wxEVT_MENU, item->GetId());
      chosen.SetEventObject(menu.get());
      view.GetEventHandler()->ProcessEvent(chosen);
      EXPECT_EQ(view.ToolState().mode, items[i].mode) << items[i].english;
    }
    dlg.Hide();
  }
}

TEST_F(ViewerAsUsed, TheFrenchViewerSpeaksFrench) {
  // As on a French desktop: the system's own texts (the reason a file cannot be written) too.
  ASSERT_TRUE(platform::use_language(Language::French)) << "no French locale here: run scripts/setup";
  TempFolder folder;
  CShowDWGDlg dlg;
  auto db = Drawing();
  LayerNamed(*db, "Layer1").off = true;
  viewer_test::ShowViewer(dlg, db, 100);

  // Tooltips.
  wxToolBar* bar = nullptr;
  for (wxWindow* child : dlg.Host().GetChildren())
    if (auto* b = dynamic_cast<wxToolBar*>(child)) bar = b;
  ASSERT_NE(bar, nullptr);
  const std::pair<int, const char*> tips[] = {
      {CDwgBindCtrl::kCmdZoomAll, "Zoom tout"}, {CDwgBindCtrl::kCmdZoomWindow, "Zoom fen\xC3\xAAtre"},
      {CDwgBindCtrl::kCmdZoomOut, "Zoom arri\xC3\xA8re"}, {CDwgBindCtrl::kCmdZoomIn, "Zoom avant"},
      {CDwgBindCtrl::kCmdPan, "Panoramique"}, {CDwgBindCtrl::kCmdLayers, "Calques "}};
  for (const auto& [command, tip] : tips) EXPECT_EQ(bar->GetToolShortHelp(command).utf8_string(), tip);

  // The notice: five lines, none of them English.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(viewer_texts::NoticeLine(i).empty());
    EXPECT_NE(viewer_texts::NoticeLine(i).utf8_string(), viewer_texts::kNotice[i]);
  }

  // The layer dialog's columns and states.
  CDlgSetLayers layers(&dlg);
  layers.SetDatabase(db);
  layers.InitDialog();
  CSortListCtrl& list = layers.List();
  ASSERT_EQ(list.GetColumnCount(), 3);
  const char* columns[] = {"Nom du calque", "\xC3\x89tat du calque", "Couleur du calque"};
  for (int c = 0; c < 3; ++c) {
    wxListItem column;
    column.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(list.GetColumn(c, column));
    EXPECT_EQ(column.GetText().utf8_string(), columns[c]);
  }
  long off_row = -1;
  for (long row = 0; row < list.GetItemCount(); ++row) {
    const std::string state = list.RowText(row, 1).utf8_string();
    EXPECT_TRUE(state == "ACTIF" || state == "INACTIF") << state;
    if (list.RowText(row, 0) == "Layer1") off_row = row;
  }
  ASSERT_GE(off_row, 0);
  EXPECT_EQ(list.RowText(off_row, 1), "INACTIF");
  // A click turns it on in the list, and OK turns it on in the drawing.
  layers.ToggleRow(off_row);
  EXPECT_EQ(list.RowText(off_row, 1), "ACTIF");
  ASSERT_TRUE(layers.ApplyLayerStates());
  EXPECT_FALSE(LayerNamed(*db, "Layer1").off);
  layers.Hide();

  // The save chooser, and a save that fails.
  const CShowDWGDlg::SaveChooser chooser = dlg.SaveChooserSettings();
  EXPECT_EQ(chooser.title.utf8_string(), "Enregistrer le dessin sous");
  EXPECT_EQ(chooser.filter.utf8_string(), "Fichiers AutoCAD (*.dwg)|*.dwg|(*.*)|*");
  std::vector<wxString> messages;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    messages.push_back(text);
    return wxOK;
  });
  const fs::path missing = folder.path / "absent" / "x.dwg";
  CShowDWGDlg::SetSavePathHookForTesting([&] { return std::optional<wxString>(wxString::FromUTF8(missing.string())); });
  dlg.OnSaveAs();
  ASSERT_EQ(messages.size(), 1u);
  const std::string said = messages[0].utf8_string();
  EXPECT_NE(said.find("Le dessin n'a pas pu \xC3\xAAtre enregistr\xC3\xA9 sous"), std::string::npos) << said;
  EXPECT_EQ(said.find("cannot"), std::string::npos) << said;
  EXPECT_EQ(said.find("No such file"), std::string::npos) << said;
  EXPECT_EQ(said.find(missing.string() + ":\n" + missing.string()), std::string::npos) << "the path is said twice: " << said;
  dlg.Hide();
}

}  // namespace

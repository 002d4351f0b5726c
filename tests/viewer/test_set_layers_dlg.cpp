// The layer dialog in real windows, driven with the pointer and keys: its rows, a click switching the
// clicked row, Cancel and OK, header clicks sorting both ways, the column widths kept in the profile
// file across openings; and from the viewer, a layer turned off leaving the view and the saved DWG.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include "app/drawing_services.h"
#include "kit/database.h"
#include "kit/version.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/profile.h"
#include "platform/resources.h"
#include "readers/readers.h"
#include "res/ids.h"
#include "res/viewer_resources.h"
#include "viewer/dwg_bind_ctrl.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/set_layers_dlg.h"
#include "viewer/show_dwg_dlg.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using platform::gui_test::pump_for;
using platform::gui_test::pump_until;

namespace {

using test_support::TempFolder;

// A drawing of layers in this order: "0", "Walls" (red), "doors" (off, colour 12), "\u00c9cluse"
// (colour 100), "Roof" (green). Walls and Roof hold strokes side by side.
std::shared_ptr<kit::Database> LayeredDrawing() {
  auto db = std::make_shared<kit::Database>();
  db->set_version(kit::Version::AC1015);
  const kit::Handle walls = db->add_layer("Walls", kit::Color::from_index(1));
  const kit::Handle doors = db->add_layer("doors", kit::Color::from_index(12));
  db->at<kit::LayerRecord>(doors).off = true;
  db->add_layer("\xC3\x89" "cluse", kit::Color::from_index(100));
  const kit::Handle roof = db->add_layer("Roof", kit::Color::from_index(3));
  for (int i = 0; i < 8; ++i)
    for (kit::Handle layer : {walls, roof}) {
      auto pl = std::make_unique<kit::Polyline>();
      pl->layer = layer;
      const double x = (layer == walls ? 0.0 : 100.0) + 10.0 * i;
      pl->vertices = {{x, 0}, {x + 5, 80}, {x + 10, 0}};
      db->add_entity(std::move(pl));
    }
  return db;
}

bool IsOff(const kit::Database& db, const std::string& name) {
  return db.at<kit::LayerRecord>(db.find_record(kit::TableKind::Layer, name)).off;
}

class LayerDialog : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterKitModules();
    InitializeDrawingKit(&services_);
  }
  static void TearDownTestSuite() { UninitializeDrawingKit(); }
  void SetUp() override {
    // English texts whatever the machine's locale; the French test chooses French itself.
    platform::set_resource_language(platform::Language::English);
    // The profile file of these tests, in a folder of their own.
    ASSERT_FALSE(config_.path.empty());
    const char* old = getenv("XDG_CONFIG_HOME");
    old_config_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("XDG_CONFIG_HOME", config_.path.c_str(), 1);
    ASSERT_EQ(CDlgSetLayers::ProfilePath().rfind(config_.path.string(), 0), 0u) << CDlgSetLayers::ProfilePath();
  }
  void TearDown() override {
    if (old_config_)
      setenv("XDG_CONFIG_HOME", old_config_->c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
    platform::clear_message_box_hook();
    platform::clear_resource_language();
    CShowDWGDlg::SetSavePathHookForTesting(nullptr);
  }
  static COpendwg services_;
  TempFolder config_;
  std::optional<std::string> old_config_;
};
COpendwg LayerDialog::services_;

// OK's rule: a layer stays on when a row reading "ON" has its name, without regard to case (also
// beyond ASCII, where the drawing may hold two such names); all others go off.
TEST(LayerStates, NamesMatchWithoutRegardToCase) {
  kit::Database db;
  db.add_layer("Walls", kit::Color::from_index(1));
  db.add_layer("\xC3\x89" "cluse", kit::Color::from_index(2));
  db.add_layer("\xC3\xA9" "cluse", kit::Color::from_index(3));
  db.add_layer("Roof", kit::Color::from_index(4));
  layer_dlg::apply_layer_states(db, {"WALLS", "\xC3\xA9" "CLUSE"});
  for (const auto& [name, off] : std::vector<std::pair<std::string, bool>>{
           {"0", true}, {"Walls", false}, {"\xC3\x89" "cluse", false}, {"\xC3\xA9" "cluse", false}, {"Roof", true}})
    EXPECT_EQ(IsOff(db, name), off) << name;
  EXPECT_TRUE(layer_dlg::is_layer_on({"a", "ROOF"}, "roof"));
  EXPECT_FALSE(layer_dlg::is_layer_on({"roo", "rooff"}, "roof"));
  const std::vector<layer_dlg::LayerRow> rows = layer_dlg::list_layers(db);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[2].name, "\xC3\x89" "cluse");
  EXPECT_FALSE(rows[2].off);
  EXPECT_EQ(rows[4].color_index, 4);
}

// Shows the dialog without a modal loop of its own, as the tests drive it.
void Open(CDlgSetLayers& dlg) {
  dlg.Show();
  dlg.InitDialog();
  dlg.Raise();
  pump_until([&] { return dlg.IsShownOnScreen(); }, platform::gui_test::kPatienceMs);
  pump_for(300);
}

struct Row {
  std::string name, state, color;
  int image;
  bool operator==(const Row&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << "{" << r.name << ", " << r.state << ", " << r.color << ", " << r.image << "}";
}

std::vector<Row> Rows(CSortListCtrl& list) {
  std::vector<Row> rows;
  for (long i = 0; i < list.GetItemCount(); ++i) {
    wxListItem item;
    item.SetId(i);
    item.SetMask(wxLIST_MASK_IMAGE);
    list.GetItem(item);
    rows.push_back({list.GetItemText(i, 0).utf8_string(), list.GetItemText(i, 1).utf8_string(),
                    list.GetItemText(i, 2).utf8_string(), item.GetImage()});
    // The kept copies, which the sort compares, say what the cells say.
    EXPECT_EQ(list.RowText(i, 1), list.GetItemText(i, 1));
  }
  return rows;
}

std::vector<std::string> Names(CSortListCtrl& list) {
  std::vector<std::string> names;
  for (long i = 0; i < list.GetItemCount(); ++i) names.push_back(list.GetItemText(i, 0).utf8_string());
  return names;
}

long RowOf(CSortListCtrl& list, const std::string& name) {
  for (long i = 0; i < list.GetItemCount(); ++i)
    if (list.GetItemText(i, 0).utf8_string() == name) return i;
  return -1;
}

// A click of the pointer at a point of a window, optionally with Ctrl held.
void ClickAt(wxWindow& w, wxPoint client, bool ctrl = false) {
  wxUIActionSimulator sim;
  sim.MouseMove(w.ClientToScreen(client));
  pump_for(60);
  if (ctrl) sim.KeyDown(WXK_CONTROL);
  sim.MouseClick();
  if (ctrl) sim.KeyUp(WXK_CONTROL);
  pump_for(150);
}

void ClickRow(CSortListCtrl& list, long row, bool ctrl = false) {
  wxRect r;
  ASSERT_TRUE(list.GetItemRect(row, r));
  ClickAt(list, wxPoint(r.x + 60, r.y + r.height / 2), ctrl);
}

// A click on a column's header, a few pixels into it, long enough after the last click not to make
// a double click with it.
void ClickHeader(CSortListCtrl& list, int column) {
  pump_for(600);
  int x = 0;
  for (int c = 0; c < column; ++c) x += list.GetColumnWidth(c);
  wxRect first;
  ASSERT_TRUE(list.GetItemRect(0, first));
  ClickAt(list, wxPoint(x + 20, first.y / 2));
}

void ClickButton(wxDialog& dlg, int id) {
  wxWindow* b = dlg.FindWindow(id);
  ASSERT_NE(b, nullptr);
  ClickAt(*b, wxPoint(8, b->GetClientSize().y / 2));
}

TEST_F(LayerDialog, ListsTheLayersAndAClickSwitchesTheClickedRowUntilOk) {
  auto db = LayeredDrawing();
  {
    CDlgSetLayers dlg(nullptr);
    dlg.SetDatabase(db);
    Open(dlg);
    EXPECT_EQ(dlg.GetTitle(), "Setting Layers");
    CSortListCtrl& list = dlg.List();
    ASSERT_EQ(list.GetColumnCount(), 3);
    EXPECT_EQ(list.GetColumnWidth(0), 240);
    const std::vector<Row> start = {{"0", "ON", "7", 0},       {"Walls", "ON", "1", 0},
                                    {"doors", "OFF", "12", 1}, {"\xC3\x89" "cluse", "ON", "100", 0},
                                    {"Roof", "ON", "3", 0}};
    ASSERT_EQ(Rows(list), start);

    // Two rows selected, then a Ctrl-click on a third: the clicked row switches, not the topmost
    // selected one.
    list.SetItemState(0, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    list.SetItemState(1, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    ClickRow(list, 2, true);
    std::vector<Row> expected = start;
    expected[2] = {"doors", "ON", "12", 0};
    EXPECT_EQ(Rows(list), expected);
    ClickRow(list, 3);
    expected[3] = {"\xC3\x89" "cluse", "OFF", "100", 1};
    EXPECT_EQ(Rows(list), expected);
    // Nothing reaches the drawing before OK, and Cancel leaves it as it was.
    EXPECT_TRUE(IsOff(*db, "doors"));
    ClickButton(dlg, res::kIdCancel);
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_TRUE(IsOff(*db, "doors"));
    EXPECT_FALSE(IsOff(*db, "\xC3\x89" "cluse"));
  }
  {
    CDlgSetLayers dlg(nullptr);
    dlg.SetDatabase(db);
    Open(dlg);
    CSortListCtrl& list = dlg.List();
    ClickRow(list, 1);  // Walls off
    ClickRow(list, 2);  // doors on
    ClickButton(dlg, res::kIdOk);
    EXPECT_FALSE(dlg.IsShown());
    EXPECT_EQ(dlg.GetReturnCode(), res::kIdOk);
  }
  EXPECT_TRUE(IsOff(*db, "Walls"));
  EXPECT_FALSE(IsOff(*db, "doors"));
  EXPECT_FALSE(IsOff(*db, "0"));
  EXPECT_FALSE(IsOff(*db, "Roof"));
}

// Rows of another width than the columns are refused whole; cells and kept copies change together.
TEST_F(LayerDialog, TheListTakesRowsOfItsOwnWidthOnly) {
  CDlgSetLayers dlg(nullptr);
  Open(dlg);
  CSortListCtrl& list = dlg.List();
  ASSERT_EQ(list.ColumnCount(), 3);
  EXPECT_EQ(list.AppendRow(0, {wxString("a"), wxString("ON")}), -1);
  EXPECT_EQ(list.AppendRow(0, {wxString("a"), wxString("ON"), wxString("1"), wxString("extra")}), -1);
  EXPECT_EQ(list.GetItemCount(), 0);
  ASSERT_EQ(list.AppendRow(1, {wxString("a"), wxString("OFF"), wxString("1")}), 0);
  ASSERT_EQ(list.AppendRow(0, {wxString("b"), wxString("ON"), wxString("2")}), 1);
  EXPECT_TRUE(list.SetItemText(1, 2, "30"));
  EXPECT_EQ(list.RowText(1, 2), "30");
  EXPECT_EQ(list.GetItemText(1, 2), "30");
  EXPECT_FALSE(list.SetItemText(1, 3, "x"));
  EXPECT_FALSE(list.SetItemText(5, 0, "x"));
  EXPECT_TRUE(list.SetRowUserData(1, 77));
  EXPECT_FALSE(list.SetRowUserData(2, 1));
  list.SortByColumn(2);
  list.SortByColumn(2);
  EXPECT_EQ(list.GetItemText(0, 0), "b");  // 30 before 1, descending
  EXPECT_EQ(list.GetRowUserData(0), 77u);
  EXPECT_TRUE(list.DeleteRow(0));
  EXPECT_EQ(list.RowText(0, 0), "a");
  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0);
  EXPECT_EQ(list.RowText(0, 0), "");
  dlg.Hide();
}

// The layers' rows are the drawing's records, asked for as they are shown: the list refuses to
// change them behind the dialog's back, and takes rows of its own again once they are deleted.
TEST_F(LayerDialog, TheDrawingsRowsAreNotChangedThroughTheList) {
  auto db = LayeredDrawing();
  CDlgSetLayers dlg(nullptr);
  dlg.SetDatabase(db);
  Open(dlg);
  CSortListCtrl& list = dlg.List();
  ASSERT_EQ(list.GetItemCount(), 5);
  EXPECT_EQ(list.AppendRow(0, {wxString("a"), wxString("ON"), wxString("1")}), -1);
  EXPECT_FALSE(list.SetItemText(1, 0, "x"));
  EXPECT_FALSE(list.SetItemImage(1, 1));
  EXPECT_FALSE(list.SetRowUserData(1, 5));
  EXPECT_FALSE(list.DeleteRow(1));
  EXPECT_EQ(list.GetItemCount(), 5);
  EXPECT_EQ(list.RowTextUtf8(1, 0), "Walls");
  EXPECT_EQ(list.RowTextUtf8(1, 3), "");
  EXPECT_EQ(list.RowTextUtf8(5, 0), "");
  EXPECT_EQ(list.RecordOfRow(5), -1);
  list.SortByColumn(0);
  list.SortByColumn(0);
  EXPECT_EQ(list.RecordOfRow(0), 3);  // "Ecluse" last by name, first descending
  list.DeleteAllItems();
  EXPECT_EQ(list.GetItemCount(), 0);
  ASSERT_EQ(list.AppendRow(0, {wxString("a"), wxString("ON"), wxString("1")}), 0);
  EXPECT_EQ(list.RowTextUtf8(0, 0), "a");
  dlg.Hide();
}

TEST_F(LayerDialog, HeaderClicksSortBothWaysAndTogglesFollowTheNames) {
  auto db = LayeredDrawing();
  CDlgSetLayers dlg(nullptr);
  dlg.SetDatabase(db);
  Open(dlg);
  CSortListCtrl& list = dlg.List();
  const std::string ecluse = "\xC3\x89" "cluse";
  // Names without regard to case, ascending, then descending.
  ClickHeader(list, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"0", "doors", "Roof", "Walls", ecluse}));
  EXPECT_TRUE(list.SortAscending());
  ClickHeader(list, 0);
  EXPECT_EQ(Names(list), (std::vector<std::string>{ecluse, "Walls", "Roof", "doors", "0"}));
  // Colours by value (as text 100 would come before 12 and 3).
  ClickHeader(list, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{"Walls", "Roof", "0", "doors", ecluse}));
  ClickHeader(list, 2);
  EXPECT_EQ(Names(list), (std::vector<std::string>{ecluse, "doors", "0", "Roof", "Walls"}));
  // After the sort, a click and OK act on the row clicked and on its name.
  ClickRow(list, RowOf(list, "Roof"));
  EXPECT_EQ(list.GetItemText(RowOf(list, "Roof"), 1), "OFF");
  ClickButton(dlg, res::kIdOk);
  EXPECT_TRUE(IsOff(*db, "Roof"));
  EXPECT_FALSE(IsOff(*db, "Walls"));
  EXPECT_TRUE(IsOff(*db, "doors"));
  EXPECT_EQ(dlg.KeptOn(), (std::vector<std::string>{ecluse, "0", "Walls"}));
}

TEST_F(LayerDialog, ColumnWidthsComeBackAtTheNextOpeningAndADamagedValueGivesTheDefaults) {
  auto db = LayeredDrawing();
  {
    CDlgSetLayers dlg(nullptr);
    dlg.SetDatabase(db);
    Open(dlg);
    // The first column's right edge dragged 117 pixels to the left in the header, as a user
    // narrows a column.
    CSortListCtrl& list = dlg.List();
    wxRect first;
    ASSERT_TRUE(list.GetItemRect(0, first));
    const int edge = list.GetColumnWidth(0), y = first.y / 2;
    wxUIActionSimulator sim;
    sim.MouseMove(list.ClientToScreen(wxPoint(edge - 1, y)));
    pump_for(100);
    sim.MouseDown();
    pump_for(60);
    for (int step = 1; step <= 9; ++step) {
      sim.MouseMove(list.ClientToScreen(wxPoint(edge - 1 - 13 * step, y)));
      pump_for(30);
    }
    sim.MouseUp();
    pump_for(200);
    EXPECT_NEAR(list.GetColumnWidth(0), 123, 2);
    list.SetColumnWidth(0, 123);
    list.SetColumnWidth(2, 61);
    ClickButton(dlg, res::kIdCancel);
  }
  {
    CDlgSetLayers dlg(nullptr);
    dlg.SetDatabase(db);
    Open(dlg);
    EXPECT_EQ(dlg.List().GetColumnWidth(0), 123);
    EXPECT_EQ(dlg.List().GetColumnWidth(1), 100);
    EXPECT_EQ(dlg.List().GetColumnWidth(2), 61);
    dlg.Hide();
  }
  // Values a user or a crash may leave: short, for other columns, nonsense widths.
  const std::vector<std::vector<std::uint8_t>> damaged = {
      {3, 0, 0, 0, 50, 0, 0, 0}, {2, 0, 0, 0, 50, 0, 0, 0, 60, 0, 0, 0}, {3, 0}, {3, 0, 0, 0, 50, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 5, 0, 0, 0}};
  for (const auto& value : damaged) {
    {
      platform::Profile profile(CDlgSetLayers::ProfilePath());
      ASSERT_TRUE(profile.write_binary("ListCtrls", "14042", value.data(), value.size()));
    }
    CDlgSetLayers dlg(nullptr);
    dlg.SetDatabase(db);
    Open(dlg);
    EXPECT_EQ(dlg.List().GetColumnWidth(0), 240) << value.size() << " bytes";
    EXPECT_EQ(dlg.List().GetColumnWidth(1), 100);
    EXPECT_EQ(dlg.List().GetColumnWidth(2), 100);
    dlg.Hide();
  }
}

// A drawing of thousands of layers, as a colour conversion makes: every row there in the table's
// order, sorts by colour and by name over all of them, and a row switched after a sort acts on its
// own layer alone.
TEST_F(LayerDialog, ThousandsOfLayersListSortAndSwitchByTheirNames) {
  auto db = std::make_shared<kit::Database>();
  constexpr int kLayers = 5000;
  for (int i = 1; i <= kLayers; ++i) {
    const kit::Handle h = db->add_layer("Layer" + std::to_string(i), kit::Color::from_index(1 + (i * 37) % 255));
    db->at<kit::LayerRecord>(h).off = i % 3 == 0;
  }
  CDlgSetLayers dlg(nullptr);
  dlg.SetDatabase(db);
  Open(dlg);
  CSortListCtrl& list = dlg.List();
  ASSERT_EQ(list.GetItemCount(), kLayers + 1);
  EXPECT_EQ(list.GetItemText(0, 0), "0");
  EXPECT_EQ(list.GetItemText(kLayers, 0), "Layer5000");
  EXPECT_EQ(list.GetItemText(3, 1), "OFF");
  EXPECT_EQ(list.GetItemText(3, 2), std::to_string(1 + (3 * 37) % 255));
  wxListItem item;
  item.SetId(3);
  item.SetMask(wxLIST_MASK_IMAGE);
  list.GetItem(item);
  EXPECT_EQ(item.GetImage(), 1);
  // By colour, then by name, each over every row.
  list.SortByColumn(2);
  for (long i = 1; i < list.GetItemCount(); ++i)
    ASSERT_LE(std::stoi(list.GetItemText(i - 1, 2).ToStdString()), std::stoi(list.GetItemText(i, 2).ToStdString())) << i;
  list.SortByColumn(0);
  for (long i = 1; i < list.GetItemCount(); ++i)
    ASSERT_LT(sort_list::compare_texts(list.RowTextUtf8(i - 1, 0), list.RowTextUtf8(i, 0)), 0) << i;
  const long row = RowOf(list, "Layer4321");
  ASSERT_GE(row, 0);
  dlg.ToggleRow(row);
  EXPECT_EQ(list.GetItemText(row, 1), "OFF");
  ASSERT_TRUE(dlg.ApplyLayerStates());
  EXPECT_TRUE(IsOff(*db, "Layer4321"));
  EXPECT_FALSE(IsOff(*db, "Layer4322"));
  EXPECT_TRUE(IsOff(*db, "Layer4323"));
  EXPECT_EQ(dlg.KeptOn().size(), static_cast<std::size_t>(kLayers + 1 - kLayers / 3 - 1));
  dlg.Hide();
}

// Rows of another width than the columns are refused whole, however many come at once.
TEST_F(LayerDialog, ManyRowsAtOnceOfTheWrongWidthAddNone) {
  CDlgSetLayers dlg(nullptr);
  Open(dlg);
  CSortListCtrl& list = dlg.List();
  std::vector<SortListRow> rows(3);
  rows[0].texts = {"a", "ON", "1"};
  rows[1].texts = {"b", "ON"};
  rows[2].texts = {"c", "OFF", "2"};
  EXPECT_FALSE(list.AppendRows(rows));
  EXPECT_EQ(list.GetItemCount(), 0);
  rows[1].texts.push_back("3");
  rows[2].image = 1;
  EXPECT_TRUE(list.AppendRows(rows));
  ASSERT_EQ(list.GetItemCount(), 3);
  EXPECT_EQ(list.GetItemText(2, 0), "c");
  EXPECT_EQ(list.GetItemText(1, 2), "3");
  dlg.Hide();
}

TEST_F(LayerDialog, KitErrorsAreReportedNotThrown) {
  auto db = LayeredDrawing();
  std::vector<wxString> messages;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    messages.push_back(text);
    return wxOK;
  });
  CDlgSetLayers dlg(nullptr);
  dlg.SetDatabase(db);
  Open(dlg);
  ASSERT_EQ(dlg.List().GetItemCount(), 5);
  // The layer table then names an object that is not a layer.
  db->table(kit::TableKind::Layer).records.push_back(db->model_space());
  ClickRow(dlg.List(), 1);
  ClickButton(dlg, res::kIdOk);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].Find("could not be turned on or off"), wxNOT_FOUND) << messages[0];
  // Nothing changed, and the dialog stays for Cancel.
  EXPECT_FALSE(IsOff(*db, "Walls"));
  EXPECT_TRUE(dlg.IsShown());
  dlg.FillLayerList();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[1].Find("could not be read"), wxNOT_FOUND) << messages[1];
  EXPECT_EQ(dlg.List().GetItemCount(), 0);
  dlg.Hide();
}

TEST_F(LayerDialog, FrenchTextsAndScreenshot) {
  const char* dir = std::getenv("LINNET_SCREENSHOT_DIR");
  const fs::path shots = dir && *dir ? fs::path(dir) : fs::path(LINNET_BINARY_DIR);
  for (platform::Language language : {platform::Language::French, platform::Language::English}) {
    platform::set_resource_language(language);
    CDlgSetLayers dlg(nullptr);
    dlg.SetDatabase(LayeredDrawing());
    Open(dlg);
    const bool french = language == platform::Language::French;
    EXPECT_EQ(dlg.GetTitle().utf8_string(), french ? "Param\xC3\xA8tres calques" : "Setting Layers");
    EXPECT_EQ(dlg.FindWindow(res::kIdCancel)->GetLabel(), french ? "Annuler" : "Cancel");
    const wxImage grab = platform::gui_test::grab_screen(dlg.GetScreenRect());
    ASSERT_TRUE(grab.IsOk());
    // Not blank: the bulbs' yellow and the rows' text are there.
    std::set<unsigned long> colours;
    bool yellow = false;
    for (int y = 0; y < grab.GetHeight(); ++y)
      for (int x = 0; x < grab.GetWidth(); ++x) {
        const unsigned char r = grab.GetRed(x, y), g = grab.GetGreen(x, y), b = grab.GetBlue(x, y);
        colours.insert((r << 16) | (g << 8) | b);
        yellow = yellow || (r > 230 && g > 190 && b < 80);
      }
    EXPECT_GT(colours.size(), 20u);
    EXPECT_TRUE(yellow);
    grab.SaveFile((shots / (french ? "viewer-layers-fr.png" : "viewer-layers.png")).string(), wxBITMAP_TYPE_PNG);
    dlg.Hide();
  }
}

// Pixels of the view's grab in a layer's colour, below the notice lines.
long CountColour(const wxImage& img, int r, int g, int b) {
  long n = 0;
  for (int y = 80; y < img.GetHeight(); ++y)
    for (int x = 0; x < img.GetWidth(); ++x)
      n += std::abs(img.GetRed(x, y) - r) < 40 && std::abs(img.GetGreen(x, y) - g) < 40 && std::abs(img.GetBlue(x, y) - b) < 40;
  return n;
}

// Presses the toolbar's "Layers " button and, in the dialog it opens, clicks the row of `name` and OK.
void SwitchLayerFromTheViewer(CShowDWGDlg& viewer, const std::string& name) {
  wxToolBar& bar = *viewer.Host().ToolBar();
  bool done = false, seen = false;
  platform::gui_test::Ticker script(100, [&] {
    if (done) return;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* dlg = dynamic_cast<CDlgSetLayers*>(w);
      if (!dlg || !dlg->IsModal() || !dlg->IsShownOnScreen()) continue;
      done = seen = true;
      pump_for(200);
      ClickRow(dlg->List(), RowOf(dlg->List(), name));
      ClickButton(*dlg, res::kIdOk);
    }
  });
  // The six buttons share the bar's width; the last is "Layers ".
  const wxSize bar_size = bar.GetBestSize();
  ClickAt(bar, wxPoint(bar_size.x * 11 / 12, bar.GetClientSize().y / 2));
  pump_until([&] { return done; }, platform::gui_test::kPatienceMs);
  pump_for(400);
  EXPECT_TRUE(seen) << "the Layers button opened no dialog";
}

TEST_F(LayerDialog, ALayerTurnedOffLeavesTheViewAndIsOffInTheSavedDrawing) {
  TempFolder folder;
  auto db = LayeredDrawing();
  CShowDWGDlg viewer;
  viewer.View().SetDatabase(db);
  viewer.Show();
  viewer.InitDialog();
  viewer.Raise();
  pump_for(600);
  CDwgCtrl& view = viewer.View();
  const auto grab = [&] { return platform::gui_test::grab_screen(view.GetScreenRect()); };
  const wxImage before = grab();
  const long red = CountColour(before, 255, 0, 0), green = CountColour(before, 0, 255, 0);
  ASSERT_GT(red, 200);
  ASSERT_GT(green, 200);

  SwitchLayerFromTheViewer(viewer, "Walls");
  ASSERT_TRUE(IsOff(*db, "Walls"));
  const wxImage off = grab();
  EXPECT_EQ(CountColour(off, 255, 0, 0), 0);
  EXPECT_NEAR(CountColour(off, 0, 255, 0), green, green / 20);

  // Save as writes the layer off: LibreDWG reads the off bit of its flags, and through R2000 also
  // its colour negative; the layers that are on stay on.
  for (kit::Version version : {kit::Version::AC1015, kit::Version::AC1018}) {
    db->set_version(version);
    const fs::path out = folder.path / (std::string(kit::version_name(version)) + ".dwg");
    CShowDWGDlg::SetSavePathHookForTesting([&] { return std::optional<wxString>(wxString::FromUTF8(out.string())); });
    viewer.OnSaveAs();
    ASSERT_TRUE(fs::exists(out));
    const readers::Result res = readers::read(readers::Reader::Libredwg, out.string());
    ASSERT_TRUE(res.ran) << res.raw;
    EXPECT_TRUE(res.ok) << res.raw;
    for (const char* name : {"Walls", "doors", "Roof", "0"}) {
      const readers::Layer* layer = res.layer(name);
      ASSERT_NE(layer, nullptr) << name << ": " << res.raw;
      const bool off = std::string(name) == "Walls" || std::string(name) == "doors";
      EXPECT_EQ(layer->off, off ? 1 : 0) << name << ": " << res.raw;
      if (version == kit::Version::AC1015) {
        EXPECT_EQ(layer->color < 0, off) << name << ": " << res.raw;
      }
    }
  }

  // On again: back in the view.
  SwitchLayerFromTheViewer(viewer, "Walls");
  EXPECT_FALSE(IsOff(*db, "Walls"));
  EXPECT_NEAR(CountColour(grab(), 255, 0, 0), red, red / 20);
  viewer.Hide();
}

}  // namespace

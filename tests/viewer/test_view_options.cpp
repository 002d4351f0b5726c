// The view's operations that the program itself does not call: opening a drawing file, printing
// to a PDF file, the background colour, lineweights by colour index, the device point of a
// drawing point, the current view, hiding the layout tabs, and the settings look-ups.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include <wx/app.h>
#include <wx/image.h>
#include <wx/print.h>
#include <wx/toolbar.h>

#include "app/drawing_services.h"
#include "controls/custom_tab_ctrl.h"
#include "kit/database.h"
#include "kit/error.h"
#include "kit/gs/device.h"
#include "kit/save.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "readers/readers.h"
#include "viewer/dialog_hooks.h"
#include "viewer/settings_lookup.h"
#include "viewer/drawing_file.h"
#include "viewer/dwg_bind_ctrl.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/show_dwg_dlg.h"
#include "viewer/viewer_texts.h"
#include "tests/temp_folder.h"
#include "tests/viewer/viewer_fixture.h"

namespace fs = std::filesystem;
using platform::gui_test::pump_for;

namespace {

using test_support::TempFolder;

// Three zigzags 40 wide and 60 high and a line above them at y = 70, on a layer of colour 7.
const viewer_test::Zigzags kZigzags{3, 40, 60, 70, "Ink", std::nullopt};

// The zigzag drawing comes from kZigzags, the same description that MatchGrab and the extent
// checks below use to know where the lines should fall. Every caller gets its database from this
// one function.
std::shared_ptr<kit::Database> Zigzags() { return viewer_test::ZigzagDrawing(kZigzags); }

// TearDown clears the hooks these tests install: the colour choice, the print setup, the settings
// store, the message box and the resource language. A test that stops at a failed ASSERT therefore
// does not leave its replacement in place for the tests after it.
class ViewOptions : public viewer_test::KitSuite {
 protected:
  void TearDown() override {
    SetColourChoiceHookForTesting(nullptr);
    SetPrintSetupHookForTesting(nullptr);
    // The store hook points at a MemoryStore that lives on a test's stack. Clearing it here keeps
    // later look-ups from reaching an object that no longer exists.
    SetRegistryStoreForTesting(nullptr);
    platform::clear_message_box_hook();
    platform::clear_resource_language();
  }
};

// The file goes through the whole path, from kit::save to the dialog's open and then to the
// screen. The four model-space entities are the three zigzags and the line above them.
TEST_F(ViewOptions, OpenDwgFileShowsTheDrawingAndAFileItCannotReadLeavesNone) {
  TempFolder folder;
  const fs::path dxf = folder.path / "zigzags.dxf";
  kit::save(*Zigzags(), dxf.string(), kit::FileType::Dxf, kit::Version::AC1015);
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, nullptr, 100);
  CDwgCtrl& view = dlg.View();

  // OpenDwgFile answers 1 when the drawing is read and 0 when it is not; the loop below checks
  // both answers.
  ASSERT_EQ(dlg.OpenDwgFile(dxf.string()), 1);
  ASSERT_NE(view.Database(), nullptr);
  EXPECT_EQ(view.Database()->entities(view.Database()->model_space()).size(), 4u);
  // The dialog is raised and events are pumped for 400 ms so the fitted view is painted on screen
  // before the grab. Without this the grab could catch a covered or stale area.
  view.ShowInitialView();
  dlg.Raise();
  pump_for(400);
  const wxImage grab = platform::gui_test::grab_screen(view.GetScreenRect());
  ASSERT_TRUE(grab.IsOk());
  ASSERT_NE(view.GetActiveView(), nullptr);
  // MatchGrab maps the expected zigzag segments through the active view and compares them with the
  // grabbed pixels. The share it reports must reach 0.9.
  EXPECT_GE(viewer_test::MatchGrab(grab, *view.GetActiveView(), viewer_test::ZigzagSegments(kZigzags), 80).worse_share(), 0.9);

  // Files the kit cannot read: each drops the drawing that was there and leaves the placeholder.
  const fs::path garbage = folder.path / "garbage.dxf", dwg = folder.path / "drawing.dwg";
  { std::ofstream(garbage) << "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\nnot a number\n"; }
  { std::ofstream(dwg, std::ios::binary) << std::string("AC1015\0\0\0\0\0", 11) << std::string(200, '\x01'); }
  // Each bad file is tried only after a good open. This shows that a failed open drops a drawing
  // that was loaded, rather than only finding none. The three bad files are one that does not
  // exist, a DXF with a coordinate that is not a number, and a file with a DWG version header
  // followed by filler bytes.
  for (const fs::path& bad : {folder.path / "missing.dxf", garbage, dwg}) {
    // The host's open is used here, so the failure path of the control that holds the view is the
    // one under test, and it must clear both the database and the device.
    ASSERT_EQ(dlg.Host().OpenDwgFile(dxf.string()), 1);
    view.ShowInitialView();
    EXPECT_EQ(dlg.Host().OpenDwgFile(bad.string()), 0) << bad;
    EXPECT_EQ(view.Database(), nullptr) << bad;
    EXPECT_EQ(view.Device(), nullptr) << bad;
  }
  // With no database the view paints its placeholder. A refresh and a 300 ms pump make sure that
  // is what the grab below sees.
  view.Refresh();
  pump_for(300);
  const wxImage placeholder = platform::gui_test::grab_screen(view.GetScreenRect());
  // Only pure white pixels count, and they must cover more than 90 percent of the view. For a 400
  // by 300 view that means more than 108000 pixels, so no stroke of the earlier drawing can
  // remain.
  long white = 0;
  for (int y = 0; y < placeholder.GetHeight(); ++y)
    for (int x = 0; x < placeholder.GetWidth(); ++x)
      white += placeholder.GetRed(x, y) == 255 && placeholder.GetGreen(x, y) == 255 && placeholder.GetBlue(x, y) == 255;
  EXPECT_GT(white, 0.9 * placeholder.GetWidth() * placeholder.GetHeight());
  dlg.Hide();
}

// A drawing that holds entities the kit does not keep opens with a message, in the user's
// language, of their kinds and counts; one that holds none opens without a word.
TEST_F(ViewOptions, OpenDwgFileSaysWhichEntitiesTheDrawingLeftOut) {
  // ezdxf writes the foreign drawing: one line, two TEXT, one MTEXT and one POINT. Only the line
  // survives the open, as the single-entity check shows.
  TempFolder folder;
  const fs::path other = folder.path / "ezdxf.dxf", ours = folder.path / "zigzags.dxf";
  const std::string script =
      "import ezdxf, sys\n"
      "d = ezdxf.new('R2010')\n"
      "m = d.modelspace()\n"
      "m.add_line((0, 0), (10, 5))\n"
      "m.add_text('one')\n"
      "m.add_text('two')\n"
      "m.add_mtext('three')\n"
      "m.add_point((1, 1))\n"
      "d.saveas(sys.argv[1])\n";
  // The script is passed through a quoted heredoc, so the shell leaves its quotes and parentheses
  // alone. The output path is its only argument, and a non-zero exit stops the test.
  ASSERT_EQ(std::system(("/usr/bin/python3 -c \"$(cat <<'PYEOF'\n" + script + "PYEOF\n)\" '" + other.string() + "'").c_str()), 0);
  kit::save(*Zigzags(), ours.string(), kit::FileType::Dxf, kit::Version::AC1015);
  // Said holds one message box call: its text, its caption and its style bits.
  struct Said {
    wxString text, caption;
    long style;
  };
  std::vector<Said> said;
  // The hook stands in for the real message box. It records each call and answers wxOK, so the
  // open continues without a user.
  platform::set_message_box_hook([&](const wxString& text, const wxString& caption, long style) {
    said.push_back({text, caption, style});
    return wxOK;
  });
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, nullptr, 100);
  struct Case {
    platform::Language language;
    const char* opening;
    const char* lines;
  };
  // In both languages the kinds appear in name order: MTEXT, POINT, TEXT. The French text puts a
  // space before each colon, so the list is formatted per language and not only the opening
  // sentence.
  for (const Case& c : {Case{platform::Language::English, "The drawing holds entities that the viewer does not keep.",
                             "\nMTEXT: 1\nPOINT: 1\nTEXT: 2"},
                        Case{platform::Language::French, "Le dessin contient des entit\xC3\xA9s que la visionneuse ne conserve pas.",
                             "\nMTEXT : 1\nPOINT : 1\nTEXT : 2"}}) {
    // The language is set before the open because the message is built during OpenDwgFile.
    platform::set_resource_language(c.language);
    said.clear();
    ASSERT_EQ(dlg.OpenDwgFile(other.string()), 1);
    EXPECT_EQ(dlg.View().Database()->entities(dlg.View().Database()->model_space()).size(), 1u);
    ASSERT_EQ(said.size(), 1u);
    const std::string text = said[0].text.utf8_string();
    // rfind with start 0 can only match at position 0, so this checks that the message begins with
    // the opening sentence.
    EXPECT_EQ(text.rfind(c.opening, 0), 0u) << text;
    EXPECT_NE(text.find(c.lines), std::string::npos) << text;
    // The warning borrows the dialog's title as its caption and must carry the warning icon bit.
    EXPECT_EQ(said[0].caption, dlg.GetTitle());
    EXPECT_NE(said[0].style & wxICON_WARNING, 0);
    said.clear();
    // The drawing saved by the kit holds only entities the viewer keeps. Reopening it must
    // therefore raise no message at all.
    ASSERT_EQ(dlg.OpenDwgFile(ours.string()), 1);
    EXPECT_TRUE(said.empty()) << said[0].text;
  }
  dlg.Hide();

  // Many kinds: the first by name, the rest counted together.
  platform::set_resource_language(platform::Language::English);
  std::map<std::string, int> kinds;
  // There are fifteen kinds, KIND10 to KIND24, with counts 1 to 15.
  for (int i = 0; i < 15; ++i) kinds["KIND" + std::to_string(10 + i)] = i + 1;
  const std::string many = viewer_texts::LeftOut(kinds).utf8_string();
  // The message names twelve kinds, KIND10 to KIND21 with counts 1 to 12. It sums the last three
  // as 13 + 14 + 15 = 42 entities of 3 other kinds, which is why KIND22 must not appear by name.
  EXPECT_NE(many.find("\nKIND21: 12\nand 42 entities of 3 other kinds"), std::string::npos) << many;
  EXPECT_EQ(many.find("KIND22"), std::string::npos) << many;
}

// A DXF named .dwg and a DWG named .dxf must both read fully, with all four entities and nothing
// left out. The reader goes by what the file holds, not by its extension.
TEST_F(ViewOptions, ADrawingFileIsReadByItsContentNotItsName) {
  TempFolder folder;
  const fs::path dxf_named_dwg = folder.path / "really-dxf.dwg", dwg_named_dxf = folder.path / "really-dwg.dxf";
  kit::save(*Zigzags(), dxf_named_dwg.string(), kit::FileType::Dxf, kit::Version::AC1018);
  kit::save(*Zigzags(), dwg_named_dxf.string(), kit::FileType::Dwg, kit::Version::AC1018);
  for (const fs::path& p : {dxf_named_dwg, dwg_named_dxf}) {
    const DrawingFile file = ReadDrawingFile(p.string());
    ASSERT_NE(file.database, nullptr) << p;
    EXPECT_EQ(file.database->entities(file.database->model_space()).size(), 4u) << p;
    EXPECT_TRUE(file.left_out.empty()) << p;
  }
  // Each header carries a version string or the binary DXF sentinel, followed by 200 filler bytes.
  // That is enough for the reader to identify the file and then refuse it.
  const fs::path newer = folder.path / "newer.dwg", older = folder.path / "older.dwg", binary = folder.path / "binary.dxf";
  { std::ofstream(newer, std::ios::binary) << std::string("AC1032\0\0\0\0\0", 11) << std::string(200, '\x01'); }
  { std::ofstream(older, std::ios::binary) << std::string("AC2.10\0\0\0\0\0", 11) << std::string(200, '\x01'); }
  { std::ofstream(binary, std::ios::binary) << std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) << std::string(200, '\x01'); }
  struct Case {
    fs::path path;
    kit::ErrorCode code;
    const char* text;
  };
  // Every case must fail with FileError and a message containing the given text. For the folder
  // itself the text is empty, and find of an empty string always matches, so only the code is
  // checked there.
  for (const Case& c : {Case{newer, kit::ErrorCode::FileError, "AC1032"},
                        Case{older, kit::ErrorCode::FileError, "version AC2.10 (before R13) are not read"},
                        Case{binary, kit::ErrorCode::FileError, "binary DXF"},
                        Case{folder.path / "missing.dxf", kit::ErrorCode::FileError, "cannot open"},
                        Case{folder.path, kit::ErrorCode::FileError, ""}}) {
    // ReadDrawingFile reports failure by throwing kit::Error. A normal return is recorded as a
    // test failure.
    try {
      ReadDrawingFile(c.path.string());
      ADD_FAILURE() << c.path << " was read";
    } catch (const kit::Error& e) {
      EXPECT_EQ(e.code(), c.code) << c.path << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.text), std::string::npos) << e.what();
    }
  }
}

TEST_F(ViewOptions, LineweightFromMillimetresKnowsOnlyTheStandardWidths) {
  const std::map<double, int> standard = {
      {0, 0},     {0.05, 5},  {0.09, 9},   {0.13, 13},  {0.15, 15},  {0.18, 18},  {0.2, 20},  {0.25, 25},
      {0.3, 30},  {0.35, 35}, {0.4, 40},   {0.5, 50},   {0.53, 53},  {0.6, 60},   {0.7, 70},  {0.8, 80},
      {0.9, 90},  {1.0, 100}, {1.06, 106}, {1.2, 120},  {1.4, 140},  {1.58, 158}, {2.0, 200}, {2.11, 211}};
  // The comparison is exact, with no rounding to the nearest standard width. So 0.25000001 and
  // 0.051, though very close to standard widths, give 0, as do negative and oversized values.
  for (const auto& [mm, lw] : standard) EXPECT_EQ(CDwgCtrl::LineweightFromMillimetres(mm), lw) << mm;
  // Between the standard widths, around them, beyond them: none.
  for (double mm : {0.26, 0.01, 0.1, 0.051, 0.049, 0.25000001, 1.5, 2.1, 2.12, 3.0, -0.05, -0.25, 25.0, 0.0025})
    EXPECT_EQ(CDwgCtrl::LineweightFromMillimetres(mm), 0) << mm;
}

TEST_F(ViewOptions, PenWidthsStartAtAHairAndIgnoreIndexesOutsideThePalette) {
  // The pen widths are static state shared by all tests. Every index, including -1, 256 and 300
  // outside the 0 to 255 palette, reads the default 0.05 before any change.
  for (int i : {0, 1, 7, 128, 255, -1, 256, 300}) EXPECT_EQ(CQZOpenDwg::GetPenWidth(i), 0.05) << i;
  // Setting an index outside the palette is ignored. Entries 0 and 255 stay at 0.05, and index 300
  // still reads 0.05 through entry 0.
  CQZOpenDwg::SetPenWidth(300, 0.7);
  CQZOpenDwg::SetPenWidth(-1, 0.7);
  for (int i : {0, 255, 300}) EXPECT_EQ(CQZOpenDwg::GetPenWidth(i), 0.05) << i;
  // Entry 0 is changed so the read of -4 below can show that an outside index falls back to it.
  CQZOpenDwg::SetPenWidth(9, 0.35);
  CQZOpenDwg::SetPenWidth(0, 0.5);
  EXPECT_EQ(CQZOpenDwg::GetPenWidth(9), 0.35);
  EXPECT_EQ(CQZOpenDwg::GetPenWidth(8), 0.05);
  EXPECT_EQ(CQZOpenDwg::GetPenWidth(-4), 0.5);  // outside: entry 0
  // The defaults are put back by hand, since the widths outlive this test.
  CQZOpenDwg::SetPenWidth(9, 0.05);
  CQZOpenDwg::SetPenWidth(0, 0.05);
}

// Restores the pen widths a test changed.
struct PenWidths {
  // The constructor sets only the listed entries. The destructor resets all 256 entries to 0.05,
  // so the state is restored even when an ASSERT ends the test early.
  explicit PenWidths(const std::map<int, double>& widths) {
    for (const auto& [i, w] : widths) CQZOpenDwg::SetPenWidth(i, w);
  }
  ~PenWidths() {
    for (int i = 0; i < 256; ++i) CQZOpenDwg::SetPenWidth(i, 0.05);
  }
};

// The line is built with its colour and handed over as a unique_ptr; the database takes ownership
// through add_entity.
std::unique_ptr<kit::Line> MakeLine(kit::Point3 a, kit::Point3 b, kit::Color c) {
  auto l = std::make_unique<kit::Line>();
  l->start = a;
  l->end = b;
  l->color = c;
  return l;
}

// A hatch inside a turned reference: its arc edges, drawn either way round, start and end where
// the reference puts the block's.
TEST_F(ViewOptions, LineweightsByColourTurnAHatchsArcEdgesWithTheirReference) {
  // Colour 5 gets 0.5 mm, the colour of the reference, so that ApplyLineweightsByColor has a
  // reason to replace the reference with its contents.
  PenWidths pens({{5, 0.5}});
  auto db = std::make_shared<kit::Database>();
  const kit::Handle block = db->add_block("Fill");
  auto hatch = std::make_unique<kit::Hatch>();
  // Two loops hold the same arc, one stored counter-clockwise and one clockwise. This shows the
  // transform handles both ways of storing the angles.
  for (const bool ccw : {true, false}) {
    kit::Hatch::Edge arc;
    arc.kind = kit::Hatch::Edge::Kind::Arc;
    arc.center = {2, 1};
    arc.radius = 1;
    arc.counter_clockwise = ccw;
    // Stored negated when clockwise: from 0.3 to 2.0 radians either way.
    arc.start_angle = ccw ? 0.3 : -0.3;
    arc.end_angle = ccw ? 2.0 : -2.0;
    kit::Hatch::Loop loop;
    loop.edges.push_back(arc);
    hatch->loops.push_back(loop);
  }
  db->add_entity(std::move(hatch), block);
  auto ref = std::make_unique<kit::BlockReference>();
  ref->block = block;
  ref->position = {10, 0, 0};
  // The reference turns a quarter about its insertion point at (10, 0) and gives colour 5 to the
  // block's contents.
  ref->rotation = M_PI / 2;
  ref->color = kit::Color::from_index(5);
  db->add_entity(std::move(ref));

  CShowDWGDlg dlg;
  dlg.View().SetDatabase(db);
  // After ApplyLineweightsByColor, model space holds a single hatch that is a copy of the block's,
  // with both loops moved by the reference.
  dlg.View().ApplyLineweightsByColor();

  const std::vector<const kit::Entity*> model = db->entities(db->model_space());
  ASSERT_EQ(model.size(), 1u);
  const auto* copy = dynamic_cast<const kit::Hatch*>(model[0]);
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->loops.size(), 2u);
  // A point of the block at angle a round (2, 1) lies, turned a quarter about the origin and
  // moved to (10, 0), at angle a + pi/2 round (9, 2).
  const auto at = [](const kit::Hatch::Edge& e, double stored) {
    const double a = e.counter_clockwise ? stored : -stored;
    return kit::Point2{e.center.x + e.radius * std::cos(a), e.center.y + e.radius * std::sin(a)};
  };
  for (const auto& loop : copy->loops) {
    SCOPED_TRACE(loop.edges[0].counter_clockwise ? "counter-clockwise" : "clockwise");
    const kit::Hatch::Edge& e = loop.edges[0];
    // The centre (2, 1) turned a quarter about the origin becomes (-1, 2), and moved by (10, 0) it
    // becomes (9, 2).
    EXPECT_NEAR(e.center.x, 9, 1e-9);
    EXPECT_NEAR(e.center.y, 2, 1e-9);
    const kit::Point2 start = at(e, e.start_angle), end = at(e, e.end_angle);
    EXPECT_NEAR(start.x, 9 + std::cos(0.3 + M_PI / 2), 1e-9);
    EXPECT_NEAR(start.y, 2 + std::sin(0.3 + M_PI / 2), 1e-9);
    EXPECT_NEAR(end.x, 9 + std::cos(2.0 + M_PI / 2), 1e-9);
    EXPECT_NEAR(end.y, 2 + std::sin(2.0 + M_PI / 2), 1e-9);
  }
}

TEST_F(ViewOptions, LineweightsByColourReachTheEntitiesInsideBlockReferences) {
  // Every colour used below gets a width. Entry 2 is set to 0.26 mm, which is not a standard
  // width, so its lineweight comes out as 0.
  PenWidths pens({{0, 0.13}, {1, 0.25}, {3, 0.3}, {5, 0.5}, {6, 0.6}, {2, 0.26}});
  auto db = std::make_shared<kit::Database>();
  // Block "Inner": a line by block and an arc of colour 3, base point (1, 1).
  const kit::Handle inner = db->add_block("Inner", {1, 1, 0});
  db->add_entity(MakeLine({1, 1, 0}, {3, 1, 0}, kit::Color::by_block()), inner);
  auto arc = std::make_unique<kit::Arc>();
  arc->center = {2, 2, 0};
  arc->radius = 1;
  arc->start_angle = 0;
  arc->end_angle = 1.5;
  arc->color = kit::Color::from_index(3);
  db->add_entity(std::move(arc), inner);
  // Block "Outer": a polyline of colour 2 (no standard width) and a reference to "Inner".
  const kit::Handle outer = db->add_block("Outer");
  auto pl = std::make_unique<kit::Polyline>();
  // The polyline gives the exploded Outer block a third kind of entity, besides the line and the
  // arc, that must come out in model space with colour 5's weight.
  pl->vertices = {{0, 0}, {4, 0, 0.5}, {4, 3}};
  pl->color = kit::Color::from_index(2);
  db->add_entity(std::move(pl), outer);
  auto nested = std::make_unique<kit::BlockReference>();
  nested->block = inner;
  nested->position = {10, 0, 0};
  // Scaling by 3 and turning half a turn are chosen so the copy coordinates come out as whole
  // numbers that are easy to check.
  nested->scale = {3, 3, 1};
  nested->rotation = M_PI;
  db->add_entity(std::move(nested), outer);
  // Model space: a line of colour 1, one by layer, a true colour near index 6, a reference to
  // "Outer" of colour 5 (scaled, turned) and one scaled unevenly.
  const kit::Handle red = db->add_entity(MakeLine({0, 0, 0}, {1, 0, 0}, kit::Color::from_index(1)));
  auto placed = std::make_unique<kit::BlockReference>();
  placed->block = outer;
  placed->position = {50, 20, 0};
  placed->scale = {2, 2, 2};
  placed->rotation = M_PI / 2;
  placed->color = kit::Color::from_index(5);
  db->add_entity(std::move(placed));
  const kit::Handle by_layer = db->add_entity(MakeLine({0, 5, 0}, {1, 5, 0}, kit::Color::by_layer()));
  const kit::Handle magenta = db->add_entity(MakeLine({0, 6, 0}, {1, 6, 0}, kit::Color::from_rgb(255, 0, 255)));
  auto uneven = std::make_unique<kit::BlockReference>();
  uneven->block = inner;
  uneven->position = {-20, 0, 0};
  // A scale of 1 by 2 is uneven, which is the case that leaves this reference in place instead of
  // replacing it with copies.
  uneven->scale = {1, 2, 1};
  uneven->color = kit::Color::from_index(5);
  const kit::Handle uneven_h = db->add_entity(std::move(uneven));
  // The extents are taken before the rewrite, so the test can show that exploding moves nothing
  // that model space shows.
  const kit::Extents before = db->model_extents();

  CShowDWGDlg dlg;
  dlg.View().SetDatabase(db);
  dlg.View().ApplyLineweightsByColor();

  // The reference to "Outer" became its entities, in its place, each with the lineweight of
  // colour 5, nested ones included; what model space shows is where it was.
  const std::vector<const kit::Entity*> model = db->entities(db->model_space());
  // Model space held five entities. The reference to Outer becomes three copies in its own
  // position, so the count is 7, and the other entities keep their order around it.
  ASSERT_EQ(model.size(), 7u);
  EXPECT_EQ(model[0]->handle, red);
  // Colour 1 gets 0.25 mm, which gives lineweight 25.
  EXPECT_EQ(model[0]->lineweight, 25);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(model[i]->type(), kit::ObjectType::BlockReference) << i;
    EXPECT_EQ(model[i]->lineweight, 50) << i;
  }
  EXPECT_EQ(model[1]->type(), kit::ObjectType::Polyline);
  EXPECT_EQ(model[4]->handle, by_layer);
  // A line by layer is left alone with lineweight -1, since it has no colour index of its own.
  EXPECT_EQ(model[4]->lineweight, -1);
  EXPECT_EQ(model[5]->handle, magenta);
  // The true colour (255, 0, 255) takes the width of index 6, 0.6 mm, which gives 60.
  EXPECT_EQ(model[5]->lineweight, 60);
  // A reference the copies could not show exactly stays, with its own lineweight.
  EXPECT_EQ(model[6]->handle, uneven_h);
  EXPECT_EQ(model[6]->lineweight, 50);
  const kit::Extents after = db->model_extents();
  // Equal extents show that the copies cover exactly what the reference showed, to within 1e-9.
  EXPECT_NEAR(after.min.x, before.min.x, 1e-9);
  EXPECT_NEAR(after.min.y, before.min.y, 1e-9);
  EXPECT_NEAR(after.max.x, before.max.x, 1e-9);
  EXPECT_NEAR(after.max.y, before.max.y, 1e-9);
  // The copies of the inner line (1,1)-(3,1) and arc: from base (1, 1) to (10, 0), x3, turned
  // half a turn, then x2, a quarter turn, at (50, 20).
  const auto* line = dynamic_cast<const kit::Line*>(model[2]);
  const auto* turned = dynamic_cast<const kit::Arc*>(model[3]);
  ASSERT_NE(line, nullptr);
  ASSERT_NE(turned, nullptr);
  // Worked through: (1, 1)-(3, 1) relative to the base (1, 1) is (0, 0)-(2, 0). Scaled by 3,
  // turned by pi and moved to (10, 0), it is (10, 0)-(4, 0). Scaled by 2, turned a quarter and
  // moved to (50, 20), it is (50, 40)-(50, 28).
  EXPECT_NEAR(line->start.x, 50, 1e-9);
  EXPECT_NEAR(line->start.y, 40, 1e-9);
  EXPECT_NEAR(line->end.x, 50, 1e-9);
  EXPECT_NEAR(line->end.y, 28, 1e-9);
  // The arc centre (2, 2) becomes (1, 1), then (7, -3) inside Outer, then (56, 34). The radius is
  // 1 x 3 x 2 = 6, and the angles gain pi + pi/2 = 1.5 pi.
  EXPECT_NEAR(turned->center.x, 56, 1e-9);
  EXPECT_NEAR(turned->center.y, 34, 1e-9);
  EXPECT_NEAR(turned->radius, 6, 1e-12);
  EXPECT_NEAR(turned->start_angle, 1.5 * M_PI, 1e-12);
  EXPECT_NEAR(turned->end_angle, kit::Arc::normalize_angle(1.5 + 1.5 * M_PI), 1e-12);
  // The blocks themselves get the lineweights of their own entities' colours.
  const std::vector<const kit::Entity*> in_inner = db->entities(inner), in_outer = db->entities(outer);
  EXPECT_EQ(in_inner[0]->lineweight, 13);  // by block: entry 0
  EXPECT_EQ(in_inner[1]->lineweight, 30);
  EXPECT_EQ(in_outer[0]->lineweight, 0);  // 0.26 is no standard width
  EXPECT_EQ(in_outer[1]->type(), kit::ObjectType::BlockReference);
  // The audit finding no errors shows the rewritten database stays consistent: handles, blocks and
  // the remaining reference all hold together.
  EXPECT_EQ(db->audit(false).errors_found, 0);

  // The drawing as the independent readers see it once saved: the copies in model space.
  TempFolder folder;
  const fs::path dwg = folder.path / "weights.dwg", dxf = folder.path / "weights.dxf";
  // The same database is saved in both formats, so each outside reader gets the file it reads.
  kit::save(*db, dwg.string(), kit::FileType::Dwg, kit::Version::AC1018);
  kit::save(*db, dxf.string(), kit::FileType::Dxf, kit::Version::AC1018);
  struct Read {
    readers::Reader reader;
    fs::path file;
  };
  for (const Read& r : {Read{readers::Reader::Libredwg, dwg}, Read{readers::Reader::Ezdxf, dxf}}) {
    const readers::Result res = readers::read(r.reader, r.file.string());
    ASSERT_TRUE(res.ran) << res.raw;
    EXPECT_TRUE(res.ok) << readers::reader_name(r.reader) << ": " << res.raw;
    // Model space counts: four lines (red, the copy of the inner line, by layer and magenta), the
    // arc copy, the polyline copy and the uneven reference left as an INSERT.
    EXPECT_EQ(res.count("LINE"), 4) << readers::reader_name(r.reader) << ": " << res.raw;
    EXPECT_EQ(res.count("ARC"), 1) << readers::reader_name(r.reader);
    EXPECT_EQ(res.count("LWPOLYLINE"), 1) << readers::reader_name(r.reader);
    EXPECT_EQ(res.count("INSERT"), 1) << readers::reader_name(r.reader);
  }
}

// The cases agree with a background counting as light once any channel reaches 128. For 0x7F7F80
// only blue does, and that is enough to switch.
TEST_F(ViewOptions, BackgroundColourSwitchesThePaletteAt128) {
  CShowDWGDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  CDwgCtrl& view = dlg.View();
  // Without a drawing nothing is asked.
  bool asked = false;
  // The hook answers a colour without opening a dialog. It stays unasked while the view holds no
  // drawing, so ChooseBackgroundColor returns early.
  SetColourChoiceHookForTesting([&](std::uint32_t) -> std::optional<std::uint32_t> {
    asked = true;
    return 0xFFFFFF;
  });
  view.ChooseBackgroundColor();
  EXPECT_FALSE(asked);
  view.SetDatabase(Zigzags());
  view.ShowInitialView();
  pump_for(100);
  struct Case {
    std::uint32_t rgb;
    bool light;
  };
  for (const Case c : {Case{0x7F7F7F, false}, Case{0x800000, true}, Case{0x008000, true}, Case{0x000080, true},
                       Case{0x7F7F80, true}, Case{0x000000, false}, Case{0xFFFFFF, true}, Case{0x10207F, false}}) {
    // The starting value is one that no case sets, so a hook that was never called makes the check
    // below fail.
    std::uint32_t offered = 0xDEAD;
    SetColourChoiceHookForTesting([&](std::uint32_t current) -> std::optional<std::uint32_t> {
      offered = current;
      return c.rgb;
    });
    const std::uint32_t previous = view.Background();
    view.ChooseBackgroundColor();
    // The chooser is offered the current background as its start, and the new colour reaches both
    // the view and its device.
    EXPECT_EQ(offered, previous);
    EXPECT_EQ(view.Background(), c.rgb);
    EXPECT_EQ(view.Device()->background(), c.rgb);
    // Palette entry 7, the colour of the drawing's layer, becomes black on a light background and
    // white on a dark one, so the lines stay visible.
    EXPECT_EQ(view.Device()->palette()[7], c.light ? 0x000000u : 0xFFFFFFu) << std::hex << c.rgb;
    pump_for(100);
    const wxRect r = view.GetScreenRect();
    // A 3 by 3 patch near the bottom-right corner, where no line is drawn, is grabbed. Its middle
    // pixel is packed as 0xRRGGBB and must equal the chosen colour.
    const wxImage corner = platform::gui_test::grab_screen(wxRect(r.GetRight() - 4, r.GetBottom() - 4, 3, 3));
    ASSERT_TRUE(corner.IsOk());
    EXPECT_EQ((corner.GetRed(1, 1) << 16) | (corner.GetGreen(1, 1) << 8) | corner.GetBlue(1, 1), static_cast<int>(c.rgb))
        << std::hex << c.rgb;
  }
  // Cancel keeps the colour.
  SetColourChoiceHookForTesting([](std::uint32_t) { return std::optional<std::uint32_t>(); });
  view.ChooseBackgroundColor();
  EXPECT_EQ(view.Background(), 0x10207Fu);
  dlg.Hide();
}

TEST_F(ViewOptions, WorldPointToDeviceFollowsTheView) {
  CShowDWGDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  CDwgCtrl& view = dlg.View();
  wxPoint p(-7, -7);
  // Before a device exists the call leaves the output point untouched, so the -7 values survive.
  view.WorldPointToDevice({60, 35, 0}, &p);
  EXPECT_EQ(p, wxPoint(-7, -7));  // no device yet
  view.SetDatabase(Zigzags());
  view.ShowInitialView();
  pump_for(100);
  // The drawing's centre is at the middle of the view, whatever its z; a pan moves it along.
  const wxSize c = view.GetClientSize();
  // The zigzags span 0 to 120 in x and 0 to 70 in y, so (60, 35) is the drawing's centre. The same
  // device point for z = 0 and z = 100 shows that z does not change the result in this view.
  for (double z : {0.0, 100.0}) {
    view.WorldPointToDevice({60, 35, z}, &p);
    EXPECT_NEAR(p.x, c.x / 2.0, 1.0);
    EXPECT_NEAR(p.y, c.y / 2.0, 1.0);
  }
  const kit::gs::View& v = *view.GetActiveView();
  wxPoint left, right;
  view.WorldPointToDevice({0, 70, 0}, &left);
  view.WorldPointToDevice({120, 70, 0}, &right);
  EXPECT_EQ(left.y, right.y);
  // Both ends of the top line map to one device row, and their distance is the 120 drawing units
  // times the view's scale, within a pixel.
  EXPECT_NEAR(right.x - left.x, 120 * v.scale(), 1.0);
  dlg.Hide();
}

TEST_F(ViewOptions, TheDoubleBufferOptionIsReadWhenTheViewOpensAndIsOnWithoutAValue) {
  // The profile lives in a folder of the test's own, named as the program's settings are.
  TempFolder folder;
  // The result of getenv may be overwritten by setenv, so the old value is copied before the
  // variable is changed.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_copy = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
  // The profile is named after the application, the same way the program's own settings file is
  // named, inside the temporary folder.
  const fs::path profile = folder.path / (wxTheApp->GetAppName().utf8_string() + ".ini");
  struct Case {
    const char* name;
    const char* text;  // the profile file; none when null
    int expected;
  };
  // A missing profile, entry or section gives 1. A value that is present is returned as written,
  // so 7 comes back as 7 rather than being turned into 0 or 1.
  for (const Case& c : {Case{"no profile", nullptr, 1}, Case{"no such entry", "[options]\nOther=0\n", 1},
                        Case{"no such section", "[elsewhere]\nEnable Double Buffer=0\n", 1},
                        Case{"off", "[options]\nEnable Double Buffer=0\n", 0},
                        Case{"on", "[options]\nEnable Double Buffer=1\n", 1},
                        Case{"another number", "[options]\nEnable Double Buffer=7\n", 7}}) {
    SCOPED_TRACE(c.name);
    // The previous case's file is removed first. fs::remove just returns false when there is none.
    fs::remove(profile);
    if (c.text) std::ofstream(profile) << c.text;
    // A new dialog is built for each case because the option is read when the view opens.
    CShowDWGDlg dlg;
    dlg.View().SetDatabase(Zigzags());
    dlg.View().ShowInitialView();
    EXPECT_EQ(dlg.View().EnableDoubleBuffer(), c.expected);
  }
  // The loop uses EXPECT only, so this restore always runs and later tests see the variable as it
  // was.
  if (saved)
    setenv("XDG_CONFIG_HOME", saved_copy.c_str(), 1);
  else
    unsetenv("XDG_CONFIG_HOME");
}

// The current view is the last one constructed. Deleting the current one clears it to nullptr
// rather than falling back to an older view.
TEST_F(ViewOptions, TheCurrentViewIsTheLastOneMadeAndNoneOnceItIsGone) {
  auto* first = new CShowDWGDlg();
  EXPECT_EQ(GetCurrentView(), &first->View());
  auto* second = new CShowDWGDlg();
  EXPECT_EQ(GetCurrentView(), &second->View());
  delete second;
  EXPECT_EQ(GetCurrentView(), nullptr);
  auto* third = new CShowDWGDlg();
  delete first;  // not the current one: the current stays
  EXPECT_EQ(GetCurrentView(), &third->View());
  delete third;
  EXPECT_EQ(GetCurrentView(), nullptr);
}

TEST_F(ViewOptions, HiddenLayoutTabsGiveTheViewTheirStripAndComeBack) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, Zigzags(), 100);
  CDwgBindCtrl& host = dlg.Host();
  // The rectangles are taken at the original size. The dialog is shrunk back before the tabs
  // return, so the restored layout can be compared exactly.
  const wxRect normal = host.View()->GetRect();
  const wxRect tabs = host.Tabs()->GetRect();
  host.HideLayoutTabs(1);
  pump_for(50);
  EXPECT_TRUE(host.TabsHidden());
  EXPECT_FALSE(host.Tabs()->IsShown());
  EXPECT_TRUE(host.ToolBar()->IsShown());
  const wxSize c = host.GetClientSize();
  // The view fills the client area from just under the toolbar to the bottom. With a toolbar
  // bottom of 29 and a 500 by 400 client area it is (0, 30, 500, 370), which takes over the strip
  // the tabs held.
  EXPECT_EQ(host.View()->GetRect(), wxRect(0, host.ToolBar()->GetRect().GetBottom() + 1, c.x, c.y - host.ToolBar()->GetRect().GetBottom() - 1));
  EXPECT_EQ(host.View()->GetRect().GetBottom(), tabs.GetBottom());
  // Growing the dialog keeps the layout without tabs.
  dlg.SetSize(dlg.GetSize() + wxSize(60, 40));
  pump_for(150);
  EXPECT_FALSE(host.Tabs()->IsShown());
  EXPECT_EQ(host.View()->GetRect().GetBottom() + 1, host.GetClientSize().y);
  dlg.SetSize(dlg.GetSize() - wxSize(60, 40));
  pump_for(150);
  host.HideLayoutTabs(0);
  pump_for(50);
  EXPECT_FALSE(host.TabsHidden());
  EXPECT_TRUE(host.Tabs()->IsShown());
  EXPECT_EQ(host.View()->GetRect(), normal);
  EXPECT_EQ(host.Tabs()->GetRect(), tabs);
  dlg.Hide();
}

// Printing to a PDF file: the page shows the drawing, fitted to it, and the notice.
TEST_F(ViewOptions, PrintingToAFileShowsTheDrawingAndTheNoticeOnThePage) {
  TempFolder folder;
  // The page is printed to a PostScript file and made a PDF by ghostscript.
  const fs::path ps = folder.path / "page.ps", pdf = folder.path / "page.pdf";
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, Zigzags(), 100);
  CDwgCtrl& view = dlg.View();
  const std::uint32_t screen_background = view.Background();
  // Cancel prints nothing.
  SetPrintSetupHookForTesting([](wxPrintDialogData&) { return false; });
  view.PrintDrawing();
  EXPECT_FALSE(fs::exists(ps));
  // This hook sends the print job to a file at the PostScript path, so no printer is needed.
  SetPrintSetupHookForTesting([&](wxPrintDialogData& data) {
    data.GetPrintData().SetPrintMode(wxPRINT_MODE_FILE);
    data.GetPrintData().SetFilename(wxString::FromUTF8(ps.string()));
    return true;
  });
  view.PrintDrawing();
  pump_for(200);
  ASSERT_TRUE(fs::exists(ps));
  // After printing, LWDISPLAY is 0, the print device is released, and the screen background is as
  // it was before.
  EXPECT_EQ(std::get<std::int16_t>(view.Database()->system_variable("LWDISPLAY")), 0);
  EXPECT_EQ(view.PrintDevice(), nullptr);
  EXPECT_EQ(view.Background(), screen_background);

  const std::string to_pdf = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile='" + pdf.string() +
                             "' '" + ps.string() + "'";
  ASSERT_EQ(std::system(to_pdf.c_str()), 0) << to_pdf;
  const fs::path png = folder.path / "page.png";
  // pdftoppm renders at 72 dpi with no anti-aliasing, so pixels are plain colours that the
  // thresholds below can sort.
  const std::string cmd = "pdftoppm -r 72 -aa no -aaVector no -png -singlefile '" + pdf.string() + "' '" + (folder.path / "page").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  wxImage page;
  ASSERT_TRUE(page.LoadFile(png.string(), wxBITMAP_TYPE_PNG));
  // A copy of the rendered page is kept in the build folder for inspection.
  page.SaveFile((fs::path(LINNET_BINARY_DIR) / "printed-page.png").string(), wxBITMAP_TYPE_PNG);
  const int w = page.GetWidth(), h = page.GetHeight();
  int x0 = w, y0 = h, x1 = -1, y1 = -1;
  long red = 0, red_low = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int r = page.GetRed(x, y), g = page.GetGreen(x, y), b = page.GetBlue(x, y);
      // Reddish pixels count toward the notice, and they must all lie in the top fifth of the
      // page. Dark pixels extend the bounding box of the drawing instead.
      if (r > 150 && g < 120 && b < 120) {
        ++red;
        if (y > h / 5) ++red_low;
      } else if (r < 128 && g < 128 && b < 128) {
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  // The notice: five lines of red text at the top of the page.
  EXPECT_GT(red, 200);
  EXPECT_EQ(red_low, 0);
  // The drawing in black on white, 120 by 70 fitted across the page's width with a small margin.
  ASSERT_GT(x1, x0);
  const double bw = x1 - x0 + 1, bh = y1 - y0 + 1;
  // The dark box must keep the drawing's 120 by 70 shape, a ratio of about 1.71 within 0.1, and
  // span more than 90 percent of the page width.
  EXPECT_NEAR(bw / bh, 120.0 / 70.0, 0.1) << bw << " x " << bh;
  EXPECT_GT(bw, 0.9 * w);
  EXPECT_LE(bw, w);
  // The zigzags' peaks: dark pixels at the three tops and along the line above them.
  long dark_rows = 0;
  // A row counts when it has at least one dark pixel. With the zigzags rising across the full
  // height, more than 80 percent of the box's rows must count.
  for (int y = y0; y <= y1; ++y) {
    bool any = false;
    for (int x = x0; x <= x1 && !any; ++x) any = page.GetRed(x, y) < 128 && page.GetGreen(x, y) < 128;
    dark_rows += any;
  }
  EXPECT_GT(dark_rows, 0.8 * bh);
  dlg.Hide();
}

// A settings store in memory for the look-ups; it gives keys for reading only, as a store does
// for a user without administrator rights, and notes what access was asked.
struct MemoryStore : RegistryStore {
  // Keys are stored under their root and lowercased path, so look-ups ignore the case of the path.
  // Key inserts through operator[], and std::map keeps earlier pointers valid when it does.
  std::map<std::pair<RegistryRoot, std::wstring>, RegistryKey> keys;
  mutable std::vector<RegistryAccess> asked;
  static std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
  }
  RegistryKey& Key(RegistryRoot root, const std::wstring& path) { return keys[{root, Lower(path)}]; }
  // Every request is logged before any answer. Any access other than Read gets nullptr, as does a
  // key that does not exist.
  const RegistryKey* Open(RegistryRoot root, const std::wstring& path, RegistryAccess access) const override {
    asked.push_back(access);
    if (access != RegistryAccess::Read) return nullptr;
    const auto it = keys.find({root, Lower(path)});
    return it == keys.end() ? nullptr : &it->second;
  }
};

// These are shorthands for the two roots used in the look-up tests.
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine, kUser = RegistryRoot::CurrentUser;

TEST_F(ViewOptions, WithoutASettingsStoreEveryLookUpFindsNothing) {
  // With no store installed every look-up fails or returns an empty string, and the destination
  // buffer is not written.
  char dest[16] = "untouched";
  EXPECT_FALSE(ReadRegistryString(kMachine, "SOFTWARE\\Glimmet", "FontPath", dest, sizeof dest));
  EXPECT_STREQ(dest, "untouched");
  EXPECT_EQ(GetAcadLocation(), "");
  EXPECT_EQ(GetAcadProfileKey(), "");
  EXPECT_EQ(GetAcadSupportPath(), "");
  EXPECT_EQ(FindFontSubstitute("Helv"), "");
  EXPECT_EQ(FindAltFontName("txt"), "");
}

TEST_F(ViewOptions, ARegistryReadGivesTheValueAndNeverASubkeyName) {
  MemoryStore store;
  RegistryKey& key = store.Key(kMachine, L"SOFTWARE\\Glimmet");
  key.values = {{L"FontPath", L"/usr/share/fonts"}, {L"Long", std::wstring(600, L'x')}, {L"Name", L"P\u00e9pin"}};
  key.subkeys = {L"FirstSubkey"};
  SetRegistryStoreForTesting(&store);

  wchar_t wide[64];
  // The path and the value name are matched without regard to case, so the lowercase request finds
  // FontPath.
  ASSERT_TRUE(ReadRegistryStringW(kMachine, L"software\\glimmet", L"fontpath", wide, 64));
  EXPECT_STREQ(wide, L"/usr/share/fonts");
  // With room for 5 wide characters the value is cut to 4 and terminated, which gives "/usr".
  ASSERT_TRUE(ReadRegistryStringW(kMachine, L"SOFTWARE\\Glimmet", L"FontPath", wide, 5));
  EXPECT_STREQ(wide, L"/usr");
  // A missing value fails, whatever subkeys the key has; the destination is left alone.
  wcscpy(wide, L"before");
  EXPECT_FALSE(ReadRegistryStringW(kMachine, L"SOFTWARE\\Glimmet", L"Missing", wide, 64));
  EXPECT_STREQ(wide, L"before");
  EXPECT_FALSE(ReadRegistryStringW(kMachine, L"SOFTWARE\\Other", L"FontPath", wide, 64));
  EXPECT_FALSE(ReadRegistryStringW(kUser, L"SOFTWARE\\Glimmet", L"FontPath", wide, 64));
  // A size of 0 leaves no room even for the terminator, so the read fails.
  EXPECT_FALSE(ReadRegistryStringW(kMachine, L"SOFTWARE\\Glimmet", L"FontPath", wide, 0));
  std::vector<wchar_t> big(1000);
  // The 600-character value read into a 1000-character buffer gives 511 characters, so reads are
  // capped there whatever room is offered.
  ASSERT_TRUE(ReadRegistryStringW(kMachine, L"SOFTWARE\\Glimmet", L"Long", big.data(), big.size()));
  EXPECT_EQ(std::wcslen(big.data()), 511u);

  // UTF-8 on the narrow side, cut at a character boundary.
  char narrow[16];
  ASSERT_TRUE(ReadRegistryString(kMachine, "SOFTWARE\\Glimmet", "Name", narrow, sizeof narrow));
  EXPECT_STREQ(narrow, "P\xC3\xA9pin");
  // "Pépin" takes 6 bytes in UTF-8. With 3 bytes of room, 2 are usable, and the two-byte é does
  // not fit whole, so only "P" is kept. With 4 bytes P and é fit.
  ASSERT_TRUE(ReadRegistryString(kMachine, "SOFTWARE\\Glimmet", "Name", narrow, 3));
  EXPECT_STREQ(narrow, "P");
  ASSERT_TRUE(ReadRegistryString(kMachine, "SOFTWARE\\Glimmet", "Name", narrow, 4));
  EXPECT_STREQ(narrow, "P\xC3\xA9");
  // A path that is not valid UTF-8 fails instead of being looked up.
  EXPECT_FALSE(ReadRegistryString(kMachine, "SOFTWARE\\Gl\xFFmmet", "Name", narrow, 4));

  // The font folder is read with read access alone, so a store that refuses more still answers.
  store.asked.clear();
  CShowDWGDlg dlg;
  // Clearing the log first means it holds only the accesses ReadFontPath asks for, and each must
  // be Read.
  dlg.Host().ReadFontPath();
  ASSERT_FALSE(store.asked.empty());
  for (RegistryAccess a : store.asked) EXPECT_EQ(a, RegistryAccess::Read);
}

TEST_F(ViewOptions, InstallationAndFontLookUps) {
  MemoryStore store;
  const std::wstring base = L"SOFTWARE\\Autodesk\\AutoCAD";
  // Each root holds the same CurVer chain: the base key names R9, and R9 names X1.
  for (RegistryRoot root : {kMachine, kUser}) {
    store.Key(root, base).values = {{L"CurVer", L"R9"}};
    store.Key(root, base + L"\\R9").values = {{L"CurVer", L"X1"}};
  }
  store.Key(kMachine, base + L"\\R9\\X1").values = {{L"AcadLocation", L"/opt/cad"}};
  store.Key(kUser, base + L"\\R9\\X1\\Profiles").subkeys = {L"First", L"Second"};
  store.Key(kUser, base + L"\\R9\\X1\\Profiles\\First\\General").values = {{L"ACAD", L"/opt/cad/support"}};
  store.Key(kMachine, base + L"\\R9\\X1\\AltFontNames").values = {{L"txt", L"simplex"}};
  store.Key(kMachine, L"Software\\Microsoft\\Windows nt\\CurrentVersion\\FontSubstitutes").values = {
      {L"Helv", L"MS Sans Serif"}, {L"Arial Baltic,186", L"Arial,186"}, {L"Odd", L",leading comma"}, {L"Tms Rmn", L"Times,0"}};
  SetRegistryStoreForTesting(&store);

  // The location follows the chain base, then R9, then X1 under the machine root and reads
  // AcadLocation there.
  EXPECT_EQ(GetAcadLocation(), "/opt/cad");
  // No default profile named: the first one.
  EXPECT_EQ(GetAcadProfileKey(), "SOFTWARE\\Autodesk\\AutoCAD\\R9\\X1\\Profiles\\First");
  EXPECT_EQ(GetAcadSupportPath(), "/opt/cad/support");
  // A default value, with an empty name, on the Profiles key names the profile to use instead of
  // the first subkey.
  store.Key(kUser, base + L"\\R9\\X1\\Profiles").values = {{L"", L"Second"}};
  EXPECT_EQ(GetAcadProfileKey(), "SOFTWARE\\Autodesk\\AutoCAD\\R9\\X1\\Profiles\\Second");
  EXPECT_EQ(GetAcadSupportPath(), "");  // that profile has no "General"
  EXPECT_EQ(FindAltFontName("TXT"), "simplex");
  EXPECT_EQ(FindAltFontName("romans"), "");

  // Names match without regard to case, and a comma inside a name is part of the name. A ",number"
  // suffix is dropped from the value, except when the value starts with a comma, which is kept
  // whole. An unknown name gives an empty string.
  const std::map<std::string, std::string> substitutes = {{"helv", "MS Sans Serif"}, {"Arial Baltic,186", "Arial"},
                                                          {"Odd", ",leading comma"}, {"TMS RMN", "Times"}, {"Courier", ""}};
  for (const auto& [name, expected] : substitutes) EXPECT_EQ(FindFontSubstitute(name), expected) << name;

  // One missing step: nothing.
  store.Key(kMachine, base + L"\\R9").values.clear();
  EXPECT_EQ(GetAcadLocation(), "");
}

// Leaves the text as a seed for the conversion fuzzer when LINNET_UTF8_CORPUS names a folder.
void Seed(const std::string& text) {
  // The serial counts every call in the process, so each seed gets its own file name. Nothing is
  // written unless the variable names a non-empty folder.
  static int serial = 0;
  if (const char* corpus = std::getenv("LINNET_UTF8_CORPUS"); corpus && *corpus)
    std::ofstream(std::string(corpus) + "/seed-" + std::to_string(serial++), std::ios::binary) << text;
}

TEST_F(ViewOptions, EncodingConversionsAreUtf8BothWays) {
  // Each pair must convert both ways exactly, from the empty string up to the four-byte forms at
  // the top of the Unicode range.
  const std::map<std::string, std::wstring> valid = {
      {"", L""}, {"plain", L"plain"}, {"P\xC3\xA9pin", L"P\u00e9pin"}, {"\xE2\x82\xAC", L"\u20ac"},
      {"\xF0\x9F\x98\x80", L"\U0001F600"}, {"\xF4\x8F\xBF\xBF", L"\U0010FFFF"}};
  for (const auto& [utf8, wide] : valid) {
    Seed(utf8);
    std::unique_ptr<wchar_t[]> w;
    ASSERT_EQ(AnsiToWide(utf8.c_str(), &w), 0) << utf8;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wstring(w.get()), wide);
    std::unique_ptr<char[]> a;
    ASSERT_EQ(WideToAnsi(wide.c_str(), &a), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::string(a.get()), utf8);
  }
  // None of these byte sequences is valid UTF-8. Each must return kConversionFailed.
  for (const char* bad : {"\xC3", "a\xC3", "\xC0\x80", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF",
                          "\x80", "\xE2\x82", "\xF8\x88\x80\x80\x80"}) {
    Seed(bad);
    // The output is filled in advance, so the test can see that a failed conversion resets it to
    // nullptr rather than leaving it as it was.
    std::unique_ptr<wchar_t[]> w(new wchar_t[1]);
    EXPECT_EQ(AnsiToWide(bad, &w), kConversionFailed) << bad;
    EXPECT_EQ(w, nullptr);
  }
  // A lone surrogate and a value past the Unicode range cannot be encoded, so the wide-to-narrow
  // conversion fails and leaves no buffer.
  for (std::wstring bad : {std::wstring(1, static_cast<wchar_t>(0xD800)), std::wstring(1, static_cast<wchar_t>(0x110000))}) {
    std::unique_ptr<char[]> a;
    EXPECT_EQ(WideToAnsi(bad.c_str(), &a), kConversionFailed);
    EXPECT_EQ(a, nullptr);
  }
  std::unique_ptr<wchar_t[]> w(new wchar_t[1]);
  // A null input is not an error: it returns 0 and releases any buffer already held, leaving
  // nullptr.
  EXPECT_EQ(AnsiToWide(nullptr, &w), 0);
  EXPECT_EQ(w, nullptr);
  std::unique_ptr<char[]> a(new char[1]);
  EXPECT_EQ(WideToAnsi(nullptr, &a), 0);
  EXPECT_EQ(a, nullptr);
}

}  // namespace

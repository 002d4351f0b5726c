// The drawing viewer: which layouts get tabs, the result dialog's layout when it is resized and
// maximised, "Save as" (written, cancelled, failed), and a whole conversion answered with "Yes",
// whose view shows the traced picture; screenshots in English and French.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/image.h>
#include <wx/toolbar.h>

#include "app/drawing_services.h"
#include "app/main_dialog.h"
#include "controls/custom_tab_ctrl.h"
#include "kit/database.h"
#include "kit/gs/device.h"
#include "platform/cursors.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "readers/readers.h"
#include "res/ids.h"
#include "res/viewer_resources.h"
#include "viewer/dwg_bind_ctrl.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/layout_tabs.h"
#include "viewer/show_dwg_dlg.h"
#include "tests/temp_folder.h"
#include "tests/viewer/viewer_fixture.h"

namespace fs = std::filesystem;
using platform::gui_test::pump_for;
using platform::gui_test::pump_until;

namespace {

using test_support::TempFolder;

// A paper layout of that name on the second paper space; set up when `viewport` is not 0.
kit::Handle AddLayout(kit::Database& db, const std::string& name, kit::Handle viewport, kit::Handle block) {
  auto l = std::make_unique<kit::Layout>();
  l->name = name;
  l->tab_order = 9;
  l->block_record = block;
  l->last_viewport = viewport;
  const kit::Handle h = db.add_object(std::move(l), db.standard().layout_dict);
  db.add_dictionary_entry(db.standard().layout_dict, name, h);
  return h;
}

// Five zigzags 20 wide and 40 high and a line above them at y = 50, on "Layer1", an R2000 drawing.
std::shared_ptr<kit::Database> SmallDrawing() {
  return viewer_test::ZigzagDrawing({5, 20, 40, 50, "Layer1", kit::Version::AC1015});
}

TEST(LayoutTabs, ListsSetUpLayoutsAndPagesInSortedOrder) {
  {
    kit::Database db;  // Layout1 and Layout2 were never set up
    const LayoutTabList list = ListLayoutTabs(db);
    EXPECT_EQ(list.names, std::vector<std::string>{"Model"});
    EXPECT_EQ(list.active, 0);
  }
  kit::Database db;
  const kit::Handle some_object = db.standard().layer0;  // any object that exists
  AddLayout(db, "Zeta plan", some_object, db.standard().paper_space1);
  AddLayout(db, "My Page", 0, db.standard().paper_space1);
  AddLayout(db, "my page", 0, db.standard().paper_space1);  // "Page" is searched case-sensitively
  AddLayout(db, "Alpha", 0, db.standard().paper_space1);
  AddLayout(db, "MODEL", some_object, db.standard().paper_space1);  // never a second model tab
  db.at<kit::Layout>(db.standard().layout1).last_viewport = some_object;
  db.set_current_layout("Layout1");
  const LayoutTabList list = ListLayoutTabs(db);
  EXPECT_EQ(list.names, (std::vector<std::string>{"Model", "Layout1", "My Page", "Zeta plan"}));
  EXPECT_EQ(list.active, 1);
}

class Viewer : public viewer_test::KitSuite {
 protected:
  void TearDown() override {
    platform::clear_message_box_hook();
    platform::clear_resource_language();
    CShowDWGDlg::SetSavePathHookForTesting(nullptr);
  }
};

struct Placement {
  wxRect toolbar, view, tabs, host, close, save, grip;
  bool operator==(const Placement&) const = default;
};

Placement Read(CShowDWGDlg& dlg) {
  Placement p;
  CDwgBindCtrl& host = dlg.Host();
  p.toolbar = host.ToolBar()->GetRect();
  p.view = host.View()->GetRect();
  p.tabs = host.Tabs()->GetRect();
  p.host = host.GetRect();
  p.close = dlg.FindWindow(res::kIdOk)->GetRect();
  p.save = dlg.FindWindow(res::kIdcSaveAs)->GetRect();
  p.grip = dlg.SizeGrip()->GetRect();
  return p;
}

void ExpectHostLayout(CShowDWGDlg& dlg) {
  CDwgBindCtrl& host = dlg.Host();
  const wxSize c = host.GetClientSize();
  const Placement p = Read(dlg);
  EXPECT_EQ(p.toolbar.GetTopLeft(), wxPoint(0, 0));
  EXPECT_EQ(p.toolbar.width, c.x);
  EXPECT_EQ(p.tabs.height, 18);
  EXPECT_EQ(p.tabs.GetBottom() + 1, c.y);
  EXPECT_EQ(p.tabs.width, c.x);
  EXPECT_EQ(p.view.y, p.toolbar.GetBottom() + 1);
  EXPECT_EQ(p.view.GetBottom() + 1, p.tabs.y);
  EXPECT_EQ(p.view.width, c.x);
}

TEST_F(Viewer, ResizingKeepsToolbarViewAndTabsInPlaceAndMaximisingComesBack) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, SmallDrawing(), 200);
  ExpectHostLayout(dlg);
  const Placement start = Read(dlg);
  const wxSize size = dlg.GetSize();

  dlg.SetSize(size.x + 200, size.y + 150);
  pump_for(200);
  const wxSize grown = dlg.GetClientSize() - dlg.InitialClientSize();
  ASSERT_GT(grown.x, 0);
  ExpectHostLayout(dlg);
  const Placement bigger = Read(dlg);
  EXPECT_EQ(bigger.host.GetSize(), start.host.GetSize() + grown);
  EXPECT_EQ(bigger.close.GetTopLeft(), start.close.GetTopLeft() + grown);
  EXPECT_EQ(bigger.save.GetTopLeft(), start.save.GetTopLeft() + grown);
  EXPECT_EQ(bigger.grip.GetTopLeft(), start.grip.GetTopLeft() + grown);

  // Smaller than it opened is refused.
  dlg.SetSize(size.x - 100, size.y - 100);
  pump_for(100);
  EXPECT_GE(dlg.GetSize().x, size.x);
  EXPECT_GE(dlg.GetSize().y, size.y);

  // Maximise (a resize with no frame drag) and restore: every control where it started.
  dlg.SetSize(size);
  pump_for(100);
  dlg.Maximize(true);
  pump_for(300);
  if (dlg.GetSize() == size) dlg.SetSize(wxGetDisplaySize());  // no window manager to maximise
  pump_for(200);
  ExpectHostLayout(dlg);
  dlg.Maximize(false);
  pump_for(300);
  dlg.SetSize(size);
  pump_for(200);
  EXPECT_EQ(Read(dlg), start);
  dlg.Hide();
}

// Blocks twelve levels deep, each placing the next ten times side by side at a tenth of its size:
// 10^12 squares from a drawing of 121 references. The view opens and shows the row, the pieces
// smaller than a pixel as dots, with a few thousand things drawn.
TEST_F(Viewer, BlocksNestedTwelveLevelsDeepOpenInTheViewWithBoundedDrawing) {
  auto db = std::make_shared<kit::Database>();
  kit::Handle next = db->add_block("Level12");
  auto square = std::make_unique<kit::Polyline>();
  square->vertices = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  square->set_closed(true);
  db->add_entity(std::move(square), next);
  for (int level = 11; level >= 0; --level) {
    const kit::Handle block = db->add_block("Level" + std::to_string(level));
    for (int i = 0; i < 10; ++i) {
      auto r = std::make_unique<kit::BlockReference>();
      r->block = next;
      r->position = {i / 10.0, 0, 0};
      r->scale = {0.1, 0.1, 1};
      db->add_entity(std::move(r), block);
    }
    next = block;
  }
  auto top = std::make_unique<kit::BlockReference>();
  top->block = next;
  top->scale = {100, 100, 1};
  db->add_entity(std::move(top));
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, db, 100);
  CDwgCtrl& view = dlg.View();
  view.Refresh();
  view.Update();
  ASSERT_NE(view.Device(), nullptr);
  const kit::gs::UpdateStats& stats = view.Device()->last_stats();
  EXPECT_GT(stats.references_as_dots, 0u);
  EXPECT_LT(stats.references_as_dots + stats.entities_drawn, 10000u);
  // The row runs across the view at its middle, in the light of colour 7 on the dark background.
  const kit::gs::View* v = view.GetActiveView();
  ASSERT_NE(v, nullptr);
  const kit::gs::DevicePoint left = v->to_device(0, 0), right = v->to_device(100, 0);
  ASSERT_GE(left.x, 0);
  ASSERT_LE(right.x, view.GetClientSize().x);
  ASSERT_GT(right.x - left.x, view.GetClientSize().x / 2);
  dlg.Raise();
  pump_for(300);
  const wxImage grab = platform::gui_test::grab_screen(view.GetScreenRect());
  ASSERT_TRUE(grab.IsOk());
  const int row = static_cast<int>(left.y);
  int inked = 0;
  for (int x = static_cast<int>(left.x) + 1; x < static_cast<int>(right.x); ++x)
    inked += viewer_test::Ink(grab, x, row - 1) || viewer_test::Ink(grab, x, row) || viewer_test::Ink(grab, x, row + 1);
  EXPECT_GE(inked, static_cast<int>(right.x - left.x) - 3);
  dlg.Hide();
}

TEST_F(Viewer, SaveAsWritesTheDrawingCancelWritesNothingAndAFailureSaysSo) {
  TempFolder folder;
  CShowDWGDlg dlg;
  auto db = SmallDrawing();
  viewer_test::ShowViewer(dlg, db, 100);
  std::vector<wxString> messages;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    messages.push_back(text);
    return wxOK;
  });

  // Cancel.
  CShowDWGDlg::SetSavePathHookForTesting([] { return std::optional<wxString>(); });
  dlg.OnSaveAs();
  EXPECT_TRUE(fs::is_empty(folder.path));

  // Written, and read by both DWG readers as the same drawing.
  const fs::path out = folder.path / "saved.dwg";
  CShowDWGDlg::SetSavePathHookForTesting([&] { return std::optional<wxString>(wxString::FromUTF8(out.string())); });
  dlg.OnSaveAs();
  ASSERT_TRUE(fs::exists(out));
  EXPECT_TRUE(messages.empty());
  for (readers::Reader r : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
    const readers::Result res = readers::read(r, out.string());
    ASSERT_TRUE(res.ran) << res.raw;
    EXPECT_TRUE(res.ok) << readers::reader_name(r) << ": " << res.raw;
    EXPECT_EQ(res.count("LWPOLYLINE"), 5) << readers::reader_name(r) << ": " << res.raw;
    EXPECT_EQ(res.count("LINE"), 1) << readers::reader_name(r);
    EXPECT_NE(res.layer("Layer1"), nullptr) << readers::reader_name(r);
  }

  // A target name too long for a hidden temporary name beside it still saves (the kit then uses a
  // short temporary name), replacing the file that was there.
  const fs::path existing = folder.path / (std::string(245, 'n') + ".dwg");
  { std::ofstream(existing) << "keep me"; }
  CShowDWGDlg::SetSavePathHookForTesting([&] { return std::optional<wxString>(wxString::FromUTF8(existing.string())); });
  dlg.OnSaveAs();
  EXPECT_TRUE(messages.empty());
  EXPECT_GT(fs::file_size(existing), 7u);

  // A save that cannot be made (its folder does not exist) says so and leaves nothing behind.
  const fs::path missing = folder.path / "no such folder" / "x.dwg";
  CShowDWGDlg::SetSavePathHookForTesting([&] { return std::optional<wxString>(wxString::FromUTF8(missing.string())); });
  dlg.OnSaveAs();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].Find("could not be saved"), wxNOT_FOUND) << messages[0];
  EXPECT_FALSE(fs::exists(missing.parent_path()));
  dlg.Hide();
}

TEST_F(Viewer, ALayoutTabShowsThatLayoutAndABadOneIsReported) {
  auto db = SmallDrawing();
  db->at<kit::Layout>(db->standard().layout1).last_viewport = db->standard().layer0;
  auto line = std::make_unique<kit::Line>();
  line->start = {0, 0, 0};
  line->end = {5, 5, 0};
  db->add_entity(std::move(line), db->paper_space());
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, db, 100);
  CCustomTabCtrl& tabs = *dlg.Host().Tabs();
  ASSERT_EQ(tabs.GetItemCount(), 2);
  EXPECT_EQ(tabs.GetCurSel(), 0);
  tabs.Strip().SetCurSelInternal(1, true, false);
  tabs.Notify(TCXN_SELCHANGE, 1);
  EXPECT_TRUE(dlg.View().Device()->paper());
  EXPECT_EQ(dlg.View().PaperFlag(), 1);
  // A tab whose layout is gone: the error is shown, the dialog goes on.
  std::vector<wxString> messages;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    messages.push_back(text);
    return wxOK;
  });
  tabs.SetTabText(0, "Nowhere");
  tabs.Strip().SetCurSelInternal(0, true, false);
  tabs.Notify(TCXN_SELCHANGE, 0);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].Find("Error Selecting Layout"), wxNOT_FOUND);
  dlg.Hide();
}

// The strokes of the test picture: rectangles two pixels thick.
const wxRect kStrokes[] = {{20, 30, 260, 2}, {20, 30, 2, 150}, {20, 178, 200, 2}, {150, 60, 2, 100}, {260, 30, 2, 120}};

// A white picture with those black strokes, traced along their centrelines.
bool WritePicture(const fs::path& file, wxImage& image) {
  image.Create(300, 200);
  image.SetRGB(wxRect(0, 0, 300, 200), 255, 255, 255);
  for (const wxRect& r : kStrokes) image.SetRGB(r, 0, 0, 0);
  return image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

using viewer_test::Ink;

TEST_F(Viewer, YesAfterAConversionShowsTheTracedPicture) {
  const char* dir = std::getenv("LINNET_SCREENSHOT_DIR");
  const fs::path shots = dir && *dir ? fs::path(dir) : fs::path(LINNET_BINARY_DIR);
  for (platform::Language language : {platform::Language::English, platform::Language::French}) {
    platform::set_resource_language(language);
    TempFolder folder;
    const fs::path picture = folder.path / "strokes.png";
    wxImage source;
    ASSERT_TRUE(WritePicture(picture, source));
    CLinnetDlg dlg;
    dlg.Show();
    dlg.InitDialog();
    dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
    dlg.m_cbVersion->SetSelection(4);  // R2000

    int questions = 0;
    platform::set_message_box_hook([&](const wxString&, const wxString&, long style) {
      ++questions;
      return (style & wxYES_NO) ? wxYES : wxOK;
    });
    // "Yes" opens the result dialog modally with the conversion's drawing; it is taken and the
    // dialog closed. (Under the test display a nested modal loop started from the test's own event
    // pumping does not repaint, so the picture is read from the same dialog shown again below.)
    std::shared_ptr<kit::Database> shown_db;
    bool seen = false;
    platform::gui_test::Ticker ticker(50, [&] {
      for (wxWindow* w : wxTopLevelWindows) {
        auto* viewer = dynamic_cast<CShowDWGDlg*>(w);
        if (!viewer || !viewer->IsModal()) continue;
        seen = true;
        shown_db = viewer->View().Database();
        EXPECT_NE(viewer->View().Device(), nullptr);
        viewer->EndModal(res::kIdOk);
      }
    });
    wxCommandEvent click(wxEVT_BUTTON, res::kIdcConvert);
    dlg.FindWindow(res::kIdcConvert)->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && seen; }, 120000));
    EXPECT_EQ(questions, 1);
    ASSERT_NE(shown_db, nullptr);
    EXPECT_GT(shown_db->entities(shown_db->model_space()).size(), 0u);

    CShowDWGDlg viewer;
    viewer.View().SetDatabase(shown_db);
    viewer.Show();
    viewer.InitDialog();
    viewer.Raise();
    pump_for(600);
    CDwgCtrl& view = viewer.View();
    const wxImage grab = platform::gui_test::grab_screen(view.GetScreenRect());
    const kit::gs::View* v = view.GetActiveView();
    ASSERT_TRUE(grab.IsOk());
    ASSERT_NE(v, nullptr);
    // The picture's strokes as the view's zoom-extents transform shows them: the axis of each
    // stroke (centrelines run through pixel centres: x = column, y = height - 1 - row). The
    // notice's lines at the top are left out.
    const double ph = source.GetHeight();
    viewer_test::Segments strokes;
    for (const wxRect& r : kStrokes) {
      const double cx0 = r.width > r.height ? r.x : r.x + (r.width - 1) / 2.0;
      const double cy0 = r.width > r.height ? r.y + (r.height - 1) / 2.0 : r.y;
      const double cx1 = r.width > r.height ? r.x + r.width - 1 : cx0;
      const double cy1 = r.width > r.height ? cy0 : r.y + r.height - 1;
      strokes.push_back({{cx0, ph - 1 - cy0}, {cx1, ph - 1 - cy1}});
    }
    // Within a pixel: a shown pixel matches when an expected one is at most one away, and the
    // other way round; IoU = matched / (shown + expected - matched).
    const viewer_test::GrabMatch match = viewer_test::MatchGrab(grab, *v, strokes, 80);
    const long both = match.both();
    const long either = match.either();
    ASSERT_GT(either, 0);
    EXPECT_GE(static_cast<double>(both) / either, 0.9) << both << " of " << either;
    const char* name = language == platform::Language::French ? "viewer-fr.png" : "viewer-en.png";
    platform::gui_test::grab_screen(viewer.GetScreenRect()).SaveFile((shots / name).string(), wxBITMAP_TYPE_PNG);
    if (language == platform::Language::English) {
      // Three wheel notches about the middle of the free-standing stroke: that point stays under
      // the pointer, and the stroke, grown by 1.333 cubed, now runs the view's whole height.
      const double sx = 150.5, sy = ph - 1 - 110;
      const kit::gs::DevicePoint middle = v->to_device(sx, sy);
      const int cx = static_cast<int>(std::lround(middle.x)), cy = static_cast<int>(std::lround(middle.y));
      const double scale = v->scale();
      CQZGePoint under;
      view.DeviceToWorld(cx, cy, under);
      for (int i = 0; i < 3; ++i) view.ZoomAtPoint(cx, cy, 120);
      view.Update();
      pump_for(300);
      const wxImage zoomed = platform::gui_test::grab_screen(view.GetScreenRect());
      ASSERT_TRUE(zoomed.IsOk());
      EXPECT_NEAR(v->scale() / scale, 1.333 * 1.333 * 1.333, 1e-9);
      const kit::gs::DevicePoint still = v->to_device(under.x, under.y);
      EXPECT_NEAR(still.x, cx, 1);
      EXPECT_NEAR(still.y, cy, 1);
      int inked = 0, rows = 0;
      for (int y = 80; y < zoomed.GetHeight(); ++y, ++rows)
        inked += Ink(zoomed, cx - 1, y) || Ink(zoomed, cx, y) || Ink(zoomed, cx + 1, y);
      EXPECT_GE(inked, rows * 9 / 10);
      platform::gui_test::grab_screen(viewer.GetScreenRect()).SaveFile((shots / "viewer-zoomed-en.png").string(), wxBITMAP_TYPE_PNG);
    }
    viewer.Hide();

    dlg.Hide();
  }
}

}  // namespace

namespace {
void send_mouse(wxWindow& w, wxEventType type, int x, int y, bool left, bool middle, int wheel = 0) {
  wxMouseEvent e(type);
  e.SetEventObject(&w);
  e.SetPosition({x, y});
  e.m_leftDown = left;
  e.m_middleDown = middle;
  e.m_wheelRotation = wheel;
  e.m_wheelDelta = 120;
  w.GetEventHandler()->ProcessEvent(e);
}
}  // namespace

TEST_F(Viewer, MouseNavigationPansZoomsAndComesBack) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, SmallDrawing(), 100);
  CDwgCtrl& view = dlg.View();
  kit::gs::View* v = view.GetActiveView();
  ASSERT_NE(v, nullptr);
  const kit::Point2 c0 = v->center();
  const double s0 = v->scale();

  // A middle-button drag moves the drawing by the drag.
  const kit::gs::DevicePoint before = v->to_device(c0.x, c0.y);
  send_mouse(view, wxEVT_MIDDLE_DOWN, 100, 100, false, true);
  for (int i = 1; i <= 20; ++i) send_mouse(view, wxEVT_MOTION, 100 + 2 * i, 100 + i, false, true);
  const kit::gs::DevicePoint after = v->to_device(c0.x, c0.y);
  EXPECT_NEAR(after.x - before.x, 40, 1);
  EXPECT_NEAR(after.y - before.y, 20, 1);

  // One wheel notch keeps the point under the pointer and grows the drawing by 1.333.
  const kit::Point2 under = v->to_world({150, 90});
  send_mouse(view, wxEVT_MOUSEWHEEL, 150, 90, false, false, 120);
  const kit::gs::DevicePoint d = v->to_device(under.x, under.y);
  EXPECT_NEAR(d.x, 150, 1);
  EXPECT_NEAR(d.y, 90, 1);
  EXPECT_NEAR(v->scale() / s0, 1.333, 1e-6);

  // Zoom In enlarges, Zoom Out shrinks, Zoom All returns to the first view.
  const double s1 = v->scale();
  view.OnZoomIn();
  EXPECT_NEAR(v->scale() / s1, 2.0, 1e-9);
  view.OnZoomOut();
  view.OnZoomOut();
  EXPECT_NEAR(v->scale() / s1, 0.5, 1e-9);
  view.OnZoomAll();
  EXPECT_NEAR(v->scale(), s0, 1e-9);
  EXPECT_NEAR(v->center().x, c0.x, 1e-9);
  EXPECT_NEAR(v->center().y, c0.y, 1e-9);

  // After Zoom All a left drag does nothing; Zoom Window arms the tool again and the dragged rectangle then fills the view on its longer side.
  view.OnZoomWindow();
  const kit::Point2 a = v->to_world({60, 50}), b = v->to_world({160, 70});
  send_mouse(view, wxEVT_LEFT_DOWN, 60, 50, true, false);
  send_mouse(view, wxEVT_MOTION, 160, 70, true, false);
  send_mouse(view, wxEVT_LEFT_UP, 160, 70, false, false);
  const kit::gs::DevicePoint da = v->to_device(a.x, a.y), db = v->to_device(b.x, b.y);
  EXPECT_NEAR(da.x, 0, 2);
  EXPECT_NEAR(db.x, v->width(), 2);
  dlg.Hide();
}

// A drawing too slow to draw at every mouse move: during a middle-button drag the last picture
// moves with the pointer (the strip it uncovers shows the background), and once the button comes
// up the drawing is drawn where it came to rest.
TEST_F(Viewer, AMiddleDragOnASlowDrawingMovesThePictureThenDrawsIt) {
  // Wide strokes of two colours in turn all over the view: each band of each is a fill of its own.
  auto db = std::make_shared<kit::Database>();
  const kit::Handle layers[2] = {db->add_layer("A", kit::Color::from_index(1)), db->add_layer("B", kit::Color::from_index(3))};
  for (int i = 0; i < 20000; ++i) {
    auto stroke = std::make_unique<kit::Polyline>();
    const double x = (i % 200) * 2.0, y = (i / 200) * 2.0;
    stroke->vertices = {{x, y}, {x + 1.2, y + 0.4}, {x + 0.4, y + 1.5}};
    stroke->set_constant_width(0.6);
    stroke->layer = layers[i % 2];
    db->add_entity(std::move(stroke));
  }
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, db, 100);
  CDwgCtrl& view = dlg.View();
  // Every drawing counts as slow, however quick this machine draws it.
  view.SetLiveDrawSeconds(0);
  // Closer, so that the drawing goes on beyond the view's edges.
  view.OnZoomIn();
  view.Update();
  pump_for(100);
  const wxImage before = platform::gui_test::grab_screen(view.GetScreenRect());
  send_mouse(view, wxEVT_MIDDLE_DOWN, 100, 100, false, true);
  send_mouse(view, wxEVT_MOTION, 130, 100, false, true);
  view.Update();
  const wxImage moving = platform::gui_test::grab_screen(view.GetScreenRect());
  ASSERT_TRUE(before.IsOk() && moving.IsOk());
  const int w = before.GetWidth(), h = before.GetHeight();
  auto same = [](const wxImage& a, int ax, int ay, const wxImage& b, int bx, int by) {
    return a.GetRed(ax, ay) == b.GetRed(bx, by) && a.GetGreen(ax, ay) == b.GetGreen(bx, by) && a.GetBlue(ax, ay) == b.GetBlue(bx, by);
  };
  auto ink = [](const wxImage& img, int x, int y) { return img.GetRed(x, y) > 60 || img.GetGreen(x, y) > 60; };
  // Below the notice, the picture 30 pixels to the right, and the background where it was.
  long moved = 0, compared = 0, strip_ink = 0;
  for (int y = 80; y < h; ++y) {
    for (int x = 0; x + 30 < w; ++x, ++compared) moved += same(moving, x + 30, y, before, x, y);
    for (int x = 0; x < 30; ++x) strip_ink += ink(moving, x, y);
  }
  EXPECT_GE(moved, compared * 99 / 100);
  EXPECT_EQ(strip_ink, 0);
  // The button up: the drawing, the strip included.
  send_mouse(view, wxEVT_MIDDLE_UP, 130, 100, false, false);
  view.Update();
  pump_for(150);
  const wxImage after = platform::gui_test::grab_screen(view.GetScreenRect());
  ASSERT_TRUE(after.IsOk());
  strip_ink = 0;
  for (int y = 80; y < h; ++y)
    for (int x = 0; x < 30; ++x) strip_ink += ink(after, x, y);
  EXPECT_GT(strip_ink, 0);
  dlg.Hide();
}

// A drag with the middle button and one with the pan tool, on a drawing of lines, wide polylines
// and fills quick enough to draw at every move: each move draws only what comes into view (the
// device's last update drew far fewer entities than the whole view holds), and the window shows
// what drawing the whole view there again shows, pixel for pixel.
TEST_F(Viewer, DragsMoveThePictureAsTheWholeDrawingDrawsIt) {
  auto db = std::make_shared<kit::Database>();
  std::uint64_t seed = 17;
  auto unit = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (int i = 0; i < 1500; ++i) {
    auto p = std::make_unique<kit::Polyline>();
    const double x = unit() * 400, y = unit() * 300;
    p->vertices = {{x, y}, {x + unit() * 40 - 20, y + unit() * 40 - 20}, {x + unit() * 30 - 15, y + unit() * 30 - 15}};
    if (i % 10 == 0) p->set_constant_width(2 + unit() * 3);
    p->color = kit::Color::from_index(1 + i % 7);
    db->add_entity(std::move(p));
  }
  for (int i = 0; i < 30; ++i) {
    auto h = std::make_unique<kit::Hatch>();
    kit::Hatch::Loop l;
    const double x = unit() * 400, y = unit() * 300, w = 5 + unit() * 30;
    for (const auto& [ax, ay, bx, by] : {std::array{x, y, x + w, y}, {x + w, y, x + w, y + w}, {x + w, y + w, x, y}}) {
      kit::Hatch::Edge e;
      e.start = {ax, ay};
      e.end = {bx, by};
      l.edges.push_back(e);
    }
    h->loops = {l};
    h->color = kit::Color::from_index(4);
    db->add_entity(std::move(h));
  }
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, db, 100);
  CDwgCtrl& view = dlg.View();
  // Every drawing counts as quick, however slowly a loaded machine (or a sanitizer) draws it.
  view.SetLiveDrawSeconds(1e9);
  view.OnZoomIn();  // the drawing goes on beyond the view's edges
  view.Update();
  pump_for(100);
  const std::size_t whole = view.Device()->last_stats().entities_drawn;
  auto same_as_drawn_whole = [&](const char* what) {
    SCOPED_TRACE(what);
    EXPECT_LT(view.Device()->last_stats().entities_drawn, whole / 2);
    const wxImage moved = platform::gui_test::grab_screen(view.GetScreenRect());
    view.InvalidateDrawing();
    view.Refresh();
    view.Update();
    EXPECT_GT(view.Device()->last_stats().entities_drawn, whole / 2);
    const wxImage drawn = platform::gui_test::grab_screen(view.GetScreenRect());
    ASSERT_TRUE(moved.IsOk() && drawn.IsOk());
    long differ = 0;
    for (int y = 0; y < moved.GetHeight(); ++y)
      for (int x = 0; x < moved.GetWidth(); ++x)
        differ += moved.GetRed(x, y) != drawn.GetRed(x, y) || moved.GetGreen(x, y) != drawn.GetGreen(x, y) ||
                  moved.GetBlue(x, y) != drawn.GetBlue(x, y);
    EXPECT_EQ(differ, 0);
  };
  send_mouse(view, wxEVT_MIDDLE_DOWN, 100, 100, false, true);
  int x = 100, y = 100;
  for (const auto& [dx, dy] : {std::pair{12, -7}, {1, 0}, {-5, 9}}) {
    x += dx, y += dy;
    send_mouse(view, wxEVT_MOTION, x, y, false, true);
    view.Update();
    same_as_drawn_whole("a middle-button drag");
  }
  send_mouse(view, wxEVT_MIDDLE_UP, x, y, false, false);
  view.OnPan();
  send_mouse(view, wxEVT_LEFT_DOWN, 150, 120, true, false);
  send_mouse(view, wxEVT_MOTION, 140, 131, true, false);
  send_mouse(view, wxEVT_LEFT_UP, 140, 131, false, false);
  view.Update();
  same_as_drawn_whole("the pan tool");
  dlg.Hide();
}

namespace {
// How many pixels of a row (or column) between two points differ between two grabs.
int Changed(const wxImage& a, const wxImage& b, wxPoint from, wxPoint to) {
  int n = 0;
  const int steps = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
  for (int i = 0; i <= steps; ++i) {
    const int x = from.x + (to.x - from.x) * i / std::max(steps, 1);
    const int y = from.y + (to.y - from.y) * i / std::max(steps, 1);
    if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) || a.GetBlue(x, y) != b.GetBlue(x, y)) ++n;
  }
  return n;
}

wxImage GrabView(CDwgCtrl& view) {
  view.Refresh();
  view.Update();
  pump_for(150);
  return platform::gui_test::grab_screen(view.GetScreenRect());
}
}  // namespace

TEST_F(Viewer, RubberBandFollowsTheDragAndLeavesNothingBehind) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, SmallDrawing(), 150);
  CDwgCtrl& view = dlg.View();
  const wxSize size = view.GetClientSize();
  ASSERT_GT(size.x, 200);
  ASSERT_GT(size.y, 160);
  // Below the red notice lines.
  const wxPoint a(40, 90), b(size.x - 40, size.y - 20), c(size.x / 2, 130);
  const wxImage before = GrabView(view);
  ASSERT_TRUE(before.IsOk());

  struct Tool { const char* name; void (CDwgCtrl::*arm)(); bool rectangle; };
  for (const Tool t : {Tool{"zoom window", &CDwgCtrl::OnZoomWindow, true}, Tool{"pan", &CDwgCtrl::OnPan, false}}) {
    SCOPED_TRACE(t.name);
    (view.*t.arm)();
    send_mouse(view, wxEVT_LEFT_DOWN, a.x, a.y, true, false);
    send_mouse(view, wxEVT_MOTION, b.x, b.y, true, false);
    const wxImage wide = GrabView(view);
    if (t.rectangle) {
      // A dotted rectangle: about every other pixel of each side shows the band.
      for (const auto& side : {std::pair{a, wxPoint(b.x, a.y)}, std::pair{wxPoint(a.x, b.y), b},
                               std::pair{a, wxPoint(a.x, b.y)}, std::pair{wxPoint(b.x, a.y), b}}) {
        const int len = std::max(std::abs(side.second.x - side.first.x), std::abs(side.second.y - side.first.y));
        EXPECT_GE(Changed(before, wide, side.first, side.second), len / 3);
      }
    } else {
      EXPECT_GE(Changed(before, wide, a, b), (b.x - a.x) / 3);
      EXPECT_LE(Changed(before, wide, wxPoint(a.x + 5, b.y), wxPoint(b.x - 5, b.y)), 2);
    }
    // A smaller figure: the old one's far parts are gone.
    send_mouse(view, wxEVT_MOTION, c.x, c.y, true, false);
    const wxImage small = GrabView(view);
    EXPECT_EQ(Changed(before, small, wxPoint(c.x + 5, b.y), wxPoint(b.x, b.y)), 0);
    EXPECT_EQ(Changed(before, small, wxPoint(b.x, c.y + 5), wxPoint(b.x, b.y)), 0);
    EXPECT_GE(Changed(before, small, a, t.rectangle ? wxPoint(c.x, a.y) : c), (c.x - a.x) / 3);
    // A release outside any figure's reach of the tool: put the drawing back where it was.
    send_mouse(view, wxEVT_LEFT_UP, a.x, a.y, false, false);
    EXPECT_TRUE(view.ToolState().RubberBand().empty());
    const wxImage after = GrabView(view);
    EXPECT_EQ(Changed(before, after, a, wxPoint(b.x, a.y)), 0);
    EXPECT_EQ(Changed(before, after, a, c), 0);
  }
  dlg.Hide();
}

TEST_F(Viewer, ToolsShowTheirCursorsAndImages) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, SmallDrawing(), 50);
  CDwgCtrl& view = dlg.View();
  struct Case { void (CDwgCtrl::*arm)(); int cursor; };
  for (const Case c : {Case{&CDwgCtrl::OnPan, res::kIdcPanCursor}, Case{&CDwgCtrl::OnZoomWindow, res::kIdcZoomCursor},
                       Case{&CDwgCtrl::OnZoomIn, res::kIdcViewCursor}, Case{&CDwgCtrl::OnZoomAll, res::kIdcViewCursor}}) {
    (view.*c.arm)();
    EXPECT_EQ(view.ToolState().CursorId(), c.cursor);
    const wxImage image = platform::load_cursor_image(c.cursor);
    ASSERT_TRUE(image.IsOk()) << c.cursor;
    EXPECT_EQ(image.GetSize(), wxSize(32, 32));
    // The point that acts is a drawn pixel, not the transparent ground (the standard cursor's
    // pick box is hollow).
    if (c.cursor != res::kIdcViewCursor) {
      EXPECT_FALSE(image.IsTransparent(image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X),
                                     image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y))) << c.cursor;
    }
  }
  // The plus is on the command that enlarges, the minus on the one that shrinks: both have the
  // horizontal bar, only "Zoom In" the vertical one.
  auto red = [](const wxImage& img, int x, int y) {
    return img.GetRed(x, y) > 150 && img.GetGreen(x, y) < 100 && img.GetBlue(x, y) < 100;
  };
  wxToolBar* bar = dlg.Host().ToolBar();
  const wxImage in = bar->FindById(CDwgBindCtrl::kCmdZoomIn)->GetNormalBitmap().ConvertToImage();
  const wxImage out = bar->FindById(CDwgBindCtrl::kCmdZoomOut)->GetNormalBitmap().ConvertToImage();
  ASSERT_TRUE(in.IsOk() && out.IsOk());
  EXPECT_TRUE(red(in, 4, 6) && red(out, 4, 6));
  EXPECT_TRUE(red(in, 6, 4) && red(in, 6, 8));
  EXPECT_FALSE(red(out, 6, 4) || red(out, 6, 8));
  EXPECT_EQ(bar->GetToolShortHelp(CDwgBindCtrl::kCmdZoomIn), "Zoom In");
  EXPECT_EQ(bar->GetToolShortHelp(CDwgBindCtrl::kCmdZoomOut), "Zoom Out");
  dlg.Hide();
}

TEST_F(Viewer, SmallWheelDeltasAddUpToOneZoomStep) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, SmallDrawing(), 50);
  CDwgCtrl& view = dlg.View();
  kit::gs::View* v = view.GetActiveView();
  ASSERT_NE(v, nullptr);
  const double s0 = v->scale();
  CQZGePoint under;
  view.DeviceToWorld(140, 100, under);
  for (int delta : {30, 30, 30}) send_mouse(view, wxEVT_MOUSEWHEEL, 140, 100, false, false, delta);
  EXPECT_DOUBLE_EQ(v->scale(), s0);
  send_mouse(view, wxEVT_MOUSEWHEEL, 140, 100, false, false, 30);
  EXPECT_NEAR(v->scale() / s0, 1.333, 1e-9);
  wxPoint d;
  view.WorldToDevice(under, d);
  EXPECT_LE(std::abs(d.x - 140), 1);
  EXPECT_LE(std::abs(d.y - 100), 1);
  // Backwards, the same way down.
  for (int i = 0; i < 4; ++i) send_mouse(view, wxEVT_MOUSEWHEEL, 140, 100, false, false, -30);
  EXPECT_NEAR(v->scale() / s0, 1.333 * 0.75, 1e-9);
  dlg.Hide();
}

TEST_F(Viewer, DragsWithOtherButtonsOrKeysHeldNeitherDrawNorPan) {
  CShowDWGDlg dlg;
  viewer_test::ShowViewer(dlg, SmallDrawing(), 50);
  CDwgCtrl& view = dlg.View();
  kit::gs::View* v = view.GetActiveView();
  ASSERT_NE(v, nullptr);
  view.OnZoomWindow();
  struct Case { bool left, middle, shift; };
  for (const Case c : {Case{true, true, false}, Case{true, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.middle << c.shift);
    const kit::Point2 centre = v->center();
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetPosition({50, 100});
    down.m_leftDown = true;
    view.GetEventHandler()->ProcessEvent(down);
    wxMouseEvent move(wxEVT_MOTION);
    move.SetPosition({150, 160});
    move.m_leftDown = c.left;
    move.m_middleDown = c.middle;
    move.m_shiftDown = c.shift;
    view.GetEventHandler()->ProcessEvent(move);
    EXPECT_TRUE(view.ToolState().RubberBand().empty());
    EXPECT_EQ(v->center(), centre);
    // The release still applies the tool.
    const double s = v->scale();
    send_mouse(view, wxEVT_LEFT_UP, 150, 160, false, false);
    EXPECT_GT(v->scale(), s);
  }
  dlg.Hide();
}

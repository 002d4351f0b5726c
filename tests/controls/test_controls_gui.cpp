// The split button, the link label and the image preview in real windows on a private display:
// clicks open the menu below the button or send the button event, links open only what they may,
// and the preview paints the picture's colours into its area.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/textctrl.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/settings.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include "controls/bold_button.h"
#include "controls/cool_button.h"
#include "controls/custom_tab_ctrl.h"
#include "controls/draw_image_static.h"
#include "controls/label.h"
#include "platform/gui_test_harness.h"
#include "platform/open_link.h"

namespace gui = platform::gui_test;

namespace {

// The flag is shared by the fixture's SetUp, which starts the display and wxWidgets once, and the
// environment's TearDown, which stops them only if they were started.
bool g_gui_started = false;

// Starts the display and wxWidgets the first time a GUI test needs them, so the plain tests of
// this program never start a display.
class GuiCleanup : public testing::Environment {
 public:
  void TearDown() override {
    if (g_gui_started) gui::stop();
  }
};
// Registering during static initialisation hands the environment to gtest, which runs its TearDown
// after all tests.
testing::Environment* const g_cleanup = testing::AddGlobalTestEnvironment(new GuiCleanup);

class ControlsGui : public testing::Test {
 protected:
  void SetUp() override {
    // If either start fails, the assertion ends SetUp before the flag is set, so the next GUI test
    // tries again.
    if (!g_gui_started) {
      std::string error;
      ASSERT_TRUE(gui::start_display(&error)) << error;
      ASSERT_TRUE(gui::start_wx(&error)) << error;
      g_gui_started = true;
    }
    // Each test gets a fresh 400 x 300 frame with a child window covering it, to parent the
    // controls under test.
    frame_ = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(20, 20), wxSize(400, 300));
    panel_ = new wxWindow(frame_, wxID_ANY, wxPoint(0, 0), wxSize(400, 300));
  }
  void TearDown() override {
    // The open-link hook is cleared so one test's recorder cannot receive another test's links.
    platform::clear_open_link_hook();
    if (frame_) frame_->Destroy();
    // wxWidgets destroys top-level windows later, from the event loop, so pumping briefly lets the
    // frame actually go away.
    gui::pump_for(20);
  }
  void ShowAndSettle() {
    frame_->Show();
    frame_->Raise();
    // The wait ends when the frame is on screen. The extra 100 ms lets the first paint happen
    // before pixels are read.
    gui::pump_until([this] { return frame_->IsShownOnScreen(); }, gui::kPatienceMs);
    gui::pump_for(100);
  }
  // The event goes straight to the window's handler and is handled before Send returns, without
  // passing through the display.
  static void Send(wxWindow* w, wxEventType type, wxPoint at) {
    wxMouseEvent e(type);
    e.SetPosition(at);
    e.SetEventObject(w);
    // Down and motion events report the left button as held, so drag handling treats a motion as a
    // move with the button down.
    if (type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION) e.SetLeftDown(true);
    w->GetEventHandler()->ProcessEvent(e);
  }

  wxFrame* frame_ = nullptr;
  wxWindow* panel_ = nullptr;
};

// Records where the menu would open instead of waiting for a user to pick an item.
class RecordingBtn : public CCoolBtn {
 public:
  // Each call to TrackDropMenu appends one entry to all three vectors.
  std::vector<wxPoint> opened_at;
  std::vector<bool> open_flag_while_shown;
  std::vector<wxColour> drop_edge_while_shown;
  // answer is returned as the menu's choice. wxID_NONE stands for a menu dismissed without a
  // choice.
  int answer = wxID_NONE;

 protected:
  int TrackDropMenu(const wxPoint& screen_pos) override {
    opened_at.push_back(screen_pos);
    open_flag_while_shown.push_back(IsMenuOpen());
    // The pixel 20 points from the right edge, at mid-height, is sampled while the menu is
    // reported open.
    drop_edge_while_shown.push_back(PixelOfDrawing(*this, wxPoint(GetClientSize().x - 20, GetClientSize().y / 2)));
    return answer;
  }

 public:
  // The button is drawn into an offscreen 24-bit bitmap rather than read from the screen.
  static wxColour PixelOfDrawing(CCoolBtn& b, wxPoint p) {
    const wxSize size = b.GetClientSize();
    wxBitmap bmp(size.x, size.y, 24);
    {
      // The memory DC is scoped so the bitmap is released from it before ConvertToImage reads it.
      wxMemoryDC dc(bmp);
      b.DrawButton(dc);
    }
    const wxImage img = bmp.ConvertToImage();
    return wxColour(img.GetRed(p.x, p.y), img.GetGreen(p.x, p.y), img.GetBlue(p.x, p.y));
  }
};

struct MenuRecorder {
  std::vector<int> commands;
  void OnMenu(wxCommandEvent& e) { commands.push_back(e.GetId()); }
};

TEST_F(ControlsGui, SplitButtonOpensItsMenuBelowItselfFromAnyPartAndSendsTheChoice) {
  // A plain button with id 1017 is created first, so SubclassDlgItem has a window to take over.
  new wxButton(panel_, 1017, "Help", wxPoint(10, 200), wxSize(78, 26));
  auto* btn = new RecordingBtn;
  ASSERT_TRUE(btn->SubclassDlgItem(1017, panel_));
  // After subclassing, the id finds the new control, and the original label is kept.
  EXPECT_EQ(panel_->FindWindow(1017), btn);
  EXPECT_EQ(btn->GetLabel(), "Help");
  MenuRecorder recorder;
  panel_->Bind(wxEVT_MENU, &MenuRecorder::OnMenu, &recorder);
  btn->SetCommandTarget(panel_);
  ASSERT_TRUE(btn->AppendDropItem(108, "&About"));
  ASSERT_TRUE(btn->AppendDropItem(110, "&Help"));
  ShowAndSettle();

  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  // Face and shadow must differ, or the sunken-edge check below could not tell the two states
  // apart.
  ASSERT_NE(face, shadow);
  const wxSize size = btn->GetClientSize();
  const wxRect screen = btn->GetScreenRect();
  // The arrow sample lies 8 pixels from the right and the caption sample 12 pixels from the left.
  // Both must open the menu.
  const wxPoint arrow(size.x - 8, size.y / 2);
  const wxPoint caption(12, size.y / 2);
  int expected_commands = 0;
  for (const wxPoint at : {arrow, caption}) {
    SCOPED_TRACE(testing::Message() << "click at " << at.x << "," << at.y);
    btn->opened_at.clear();
    btn->open_flag_while_shown.clear();
    btn->drop_edge_while_shown.clear();
    btn->answer = at == arrow ? 110 : 108;
    Send(btn, wxEVT_LEFT_DOWN, at);
    ASSERT_EQ(btn->opened_at.size(), 1u);
    // The menu opens at the button's bottom-left corner in screen coordinates.
    EXPECT_EQ(btn->opened_at[0], wxPoint(screen.x, screen.y + screen.height));
    EXPECT_TRUE(btn->open_flag_while_shown[0]);
    // The drop-down part shows its sunken edge while the menu is up, and loses it afterwards.
    EXPECT_EQ(btn->drop_edge_while_shown[0], shadow);
    // Once TrackDropMenu returns, the open flag is off, the edge is back to the face colour and
    // the button is not left pressed.
    EXPECT_FALSE(btn->IsMenuOpen());
    EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, wxPoint(size.x - 20, size.y / 2)), face);
    EXPECT_FALSE(btn->IsPressed());
    Send(btn, wxEVT_LEFT_UP, at);
    ++expected_commands;
    // The chosen command is waited for with pumping, so it may arrive through the event queue
    // rather than during Send.
    ASSERT_TRUE(gui::pump_until([&] { return static_cast<int>(recorder.commands.size()) == expected_commands; }, gui::kPatienceMs));
    EXPECT_EQ(recorder.commands.back(), btn->answer);
  }
  // Dismissing the menu sends nothing.
  btn->answer = wxID_NONE;
  Send(btn, wxEVT_LEFT_DOWN, caption);
  Send(btn, wxEVT_LEFT_UP, caption);
  gui::pump_for(50);
  EXPECT_EQ(static_cast<int>(recorder.commands.size()), expected_commands);
}

// With the pointer and keyboard of the display itself: a click opens the real menu, the keys pick
// an item and its command reaches the command target; on a button without items a click sends the
// button event.
TEST_F(ControlsGui, RealClicksOpenTheMenuOrPressTheButton) {
  // A real CCoolBtn shows the real menu, unlike RecordingBtn, which only records where the menu
  // would open.
  auto* split = new CCoolBtn;
  ASSERT_TRUE(split->Create("Help", 0, wxRect(10, 10, 78, 26), panel_, 1017));
  split->AppendDropItem(108, "&About");
  split->AppendDropItem(110, "&Help");
  auto* plain = new CCoolBtn;
  ASSERT_TRUE(plain->Create("Go", 0, wxRect(10, 60, 78, 26), panel_, 1018));
  std::vector<int> menu_commands;
  std::vector<int> button_clicks;
  panel_->Bind(wxEVT_MENU, [&](wxCommandEvent& e) { menu_commands.push_back(e.GetId()); });
  panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { button_clicks.push_back(e.GetId()); });
  ShowAndSettle();

  // Inside the menu's own loop: once it is up, move to the second item and choose it.
  bool saw_menu_open = false;
  bool keys_sent = false;
  // The ticker keeps firing inside the menu's own event loop. It sends its keys once, on the first
  // tick that sees the menu open.
  gui::Ticker ticker(50, [&] {
    if (!split->IsMenuOpen() || keys_sent) return;
    saw_menu_open = true;
    keys_sent = true;
    wxUIActionSimulator keys;
    // Two Down presses and then Return choose the second item, 110, as checked below.
    keys.Char(WXK_DOWN);
    keys.Char(WXK_DOWN);
    keys.Char(WXK_RETURN);
  });
  wxUIActionSimulator sim;
  // Point (70, 13) of the 78 x 26 button lies on the arrow part.
  sim.MouseMove(split->ClientToScreen(wxPoint(70, 13)));  // on the arrow
  gui::pump_for(50);
  sim.MouseClick();
  ASSERT_TRUE(gui::pump_until([&] { return !menu_commands.empty(); }, gui::kPatienceMs));
  EXPECT_TRUE(saw_menu_open);
  EXPECT_EQ(menu_commands, (std::vector<int>{110}));
  EXPECT_FALSE(split->IsMenuOpen());
  // Choosing from the menu sends no button event.
  EXPECT_TRUE(button_clicks.empty());

  // The plain button has no items, so a click on its body sends a button event with its own id.
  sim.MouseMove(plain->ClientToScreen(wxPoint(12, 13)));  // on the body
  gui::pump_for(50);
  sim.MouseClick();
  ASSERT_TRUE(gui::pump_until([&] { return !button_clicks.empty(); }, gui::kPatienceMs));
  EXPECT_EQ(button_clicks, (std::vector<int>{1018}));
  EXPECT_FALSE(plain->IsPressed());
  EXPECT_EQ(menu_commands.size(), 1u);
}

TEST_F(ControlsGui, ButtonWithoutMenuItemsIsAPlainPushButton) {
  auto* btn = new RecordingBtn;
  ASSERT_TRUE(btn->Create("Go", 0, wxRect(10, 10, 78, 26), panel_, 1234));
  std::vector<int> clicks;
  panel_->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks.push_back(e.GetId()); });
  ShowAndSettle();
  const wxPoint body(12, 13);
  const wxPoint arrow(70, 13);

  // Without items, the arrow part behaves like the body. Each down presses the button and each up
  // releases it and sends one event.
  for (const wxPoint at : {body, arrow}) {
    Send(btn, wxEVT_LEFT_DOWN, at);
    EXPECT_TRUE(btn->IsPressed());
    Send(btn, wxEVT_LEFT_UP, at);
    EXPECT_FALSE(btn->IsPressed());
  }
  // TrackDropMenu is never called on a button without items.
  EXPECT_TRUE(btn->opened_at.empty());
  EXPECT_EQ(clicks, (std::vector<int>{1234, 1234}));

  // Moving off the button while it is held releases it, and the release then sends nothing.
  Send(btn, wxEVT_LEFT_DOWN, body);
  ASSERT_TRUE(btn->IsPressed());
  // x = 200 lies outside the 78-pixel-wide button.
  Send(btn, wxEVT_MOTION, wxPoint(200, 13));
  EXPECT_FALSE(btn->IsPressed());
  EXPECT_FALSE(btn->HasCapture());
  Send(btn, wxEVT_LEFT_UP, wxPoint(200, 13));
  // The release outside the button adds no third click.
  EXPECT_EQ(clicks.size(), 2u);
}

TEST_F(ControlsGui, ArrowTipIsBlackAndTheArrowGreyWhenDisabled) {
  auto* btn = new RecordingBtn;
  ASSERT_TRUE(btn->Create("Go", 0, wxRect(10, 10, 78, 26), panel_, wxID_ANY));
  ShowAndSettle();
  // Arrow centre of a 78 x 26 button: (67, 13); the row above is drawn with the pen colour.
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  const wxColour grey = wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT);
  // The tip pixel stays black whether the button is enabled or disabled. Only the row above
  // changes colour.
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {67, 13}), *wxBLACK);
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {66, 12}), text);
  btn->Disable();
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {67, 13}), *wxBLACK);
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {66, 12}), grey);
  // No black frame around a disabled button.
  EXPECT_NE(RecordingBtn::PixelOfDrawing(*btn, {30, 0}), *wxBLACK);
}

TEST_F(ControlsGui, BoldButtonKeepsItsFontButBold) {
  // The parent's italic 11-point font must be inherited by the button, with only its weight turned
  // bold.
  panel_->SetFont(wxFont(11, wxFONTFAMILY_SWISS, wxFONTSTYLE_ITALIC, wxFONTWEIGHT_NORMAL));
  auto* btn = new CAButton;
  ASSERT_TRUE(btn->Create(panel_, wxID_ANY, "Bold"));
  EXPECT_EQ(btn->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
  EXPECT_EQ(btn->GetFont().GetPointSize(), 11);
  EXPECT_EQ(btn->GetFont().GetStyle(), wxFONTSTYLE_ITALIC);
}

TEST_F(ControlsGui, FaceIsDrawnWithItsMaskColourTransparent) {
  auto* btn = new RecordingBtn;
  ASSERT_TRUE(btn->Create("Help", 0, wxRect(10, 10, 120, 40), panel_, wxID_ANY));
  ShowAndSettle();
  // Loading id 9999 fails and leaves the button without a face.
  EXPECT_FALSE(btn->LoadFaceBitmap(9999, wxColour(255, 0, 255)));
  EXPECT_FALSE(btn->HasFace());
  // Bitmap 140 has #203030 in its corner and #e04040 one pixel in; the face sits at (6, 3).
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour corner(0x20, 0x30, 0x30), inside(0xe0, 0x40, 0x40);
  ASSERT_NE(face, corner);
  // Using the corner colour as the mask makes the corner pixels transparent, so the button face
  // shows through there.
  ASSERT_TRUE(btn->LoadFaceBitmap(140, corner));
  EXPECT_TRUE(btn->HasFace());
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {6, 3}), face);
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {7, 4}), inside);
  // Disabled: the face moves down to (6, 6), greyed, its mask colour turned white first.
  btn->Disable();
  const wxColour disabled_corner = RecordingBtn::PixelOfDrawing(*btn, {6, 6});
  EXPECT_NE(disabled_corner, corner);
  EXPECT_NE(disabled_corner, face);
  EXPECT_NE(RecordingBtn::PixelOfDrawing(*btn, {7, 7}), inside);
  // With the face moved down, the old position (7, 4) now shows plain button face.
  EXPECT_EQ(RecordingBtn::PixelOfDrawing(*btn, {7, 4}), face);
}

TEST_F(ControlsGui, LinkLabelsOpenOnlyWebAndMailAddresses) {
  std::vector<std::string> opened;
  // The hook records each address and reports success instead of opening anything.
  platform::set_open_link_hook([&](const std::string& a) {
    opened.push_back(a);
    return true;
  });
  std::vector<wxCommandEvent> notes;
  panel_->Bind(EVT_LABEL_CLICK_NOTIFY, [&](wxCommandEvent& e) { notes.push_back(e); });
  new wxStaticText(panel_, 1032, "https://www.example.com", wxPoint(10, 10), wxSize(200, 16));
  auto* label = new CLabel;
  // Subclassing takes over the static text with id 1032 and keeps its text.
  ASSERT_TRUE(label->SubclassDlgItem(1032, panel_));
  // Setters chain on the one label.
  CLabel& chained = label->SetUrlLink(true, false).SetTextColor(*wxBLUE).SetUnderline(true);
  EXPECT_EQ(&chained, label);
  EXPECT_TRUE(label->GetLabelFont().GetUnderlined());
  ShowAndSettle();

  struct Case {
    const char* name;
    bool mail;
    bool notify;
    const char* url;
    const char* text;
    const char* opens;  // nullptr: nothing
  } const cases[] = {
      {"web link opens its text", false, false, "", "https://www.example.com", "https://www.example.com"},
      {"web link opens its address over its text", false, false, "http://example.org/a", "Home page",
       "http://example.org/a"},
      {"web link with a program for text", false, false, "", "/usr/bin/xterm", nullptr},
      {"web link with a command for text", false, false, "", "x; rm -rf ~", nullptr},
      {"mail link", true, false, "", "support@example.com", "mailto:support@example.com"},
      {"mail link with a non-address", true, false, "", "file:///etc/passwd", nullptr},
      {"notifying web link opens nothing", false, true, "", "https://www.example.com", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    opened.clear();
    notes.clear();
    // A non-empty url is opened instead of the text. With an empty url the text itself is judged,
    // and it is opened only if it is a web or mail address.
    label->SetUrl(c.url).SetText(c.text);
    if (c.mail) label->SetMailLink(true, c.notify);
    else label->SetUrlLink(true, c.notify);
    // (3, 3) lies inside the label. The click is handled before Send returns, so the results can
    // be checked at once.
    Send(label, wxEVT_LEFT_DOWN, wxPoint(3, 3));
    if (c.opens) EXPECT_EQ(opened, (std::vector<std::string>{c.opens}));
    else EXPECT_TRUE(opened.empty());
    // A notifying link opens nothing. It sends one event with the label's id, kLabelClickNotify as
    // its int and the label as its object.
    if (c.notify) {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].GetId(), 1032);
      EXPECT_EQ(notes[0].GetInt(), kLabelClickNotify);
      EXPECT_EQ(notes[0].GetEventObject(), label);
    } else {
      EXPECT_TRUE(notes.empty());
    }
  }
  // Not a link at all.
  opened.clear();
  // With the link turned off, even a valid web address in the text is not opened.
  label->SetUrlLink(false, false).SetText("https://www.example.com");
  Send(label, wxEVT_LEFT_DOWN, wxPoint(3, 3));
  EXPECT_TRUE(opened.empty());
}

TEST_F(ControlsGui, FlashingTextAlternatesWithTheBackgroundColour) {
  auto* label = new CLabel;
  ASSERT_TRUE(label->Create(panel_, wxID_ANY, "flash", wxPoint(10, 10), wxSize(80, 16)));
  ShowAndSettle();
  label->SetTextColor(*wxRED).SetTextFlashing(true);
  // Turning flashing on starts the timer.
  EXPECT_TRUE(label->IsFlashTimerRunning());
  // No background colour chosen: the first phase draws the text black.
  EXPECT_EQ(label->CurrentTextColour(), *wxBLACK);
  // The test waits on the timer for phase 1, which shows the chosen text colour.
  ASSERT_TRUE(gui::pump_until([&] { return label->GetFlashPhase() == 1; }, gui::kPatienceMs));
  EXPECT_EQ(label->CurrentTextColour(), *wxRED);
  // Restarting flashing after a background is chosen resets the phase to 0, and phase 0 draws the
  // text in the background colour.
  label->SetBkColor(*wxGREEN).SetTextFlashing(true);
  EXPECT_EQ(label->GetFlashPhase(), 0);
  EXPECT_EQ(label->CurrentTextColour(), *wxGREEN);
  // Stopping flashing stops the timer and brings back the real text colour.
  label->SetTextFlashing(false);
  EXPECT_FALSE(label->IsFlashTimerRunning());
  EXPECT_EQ(label->CurrentTextColour(), *wxRED);
}

TEST_F(ControlsGui, GradientLabelFillsEveryRowFromStartToEndColour) {
  auto* label = new CLabel;
  ASSERT_TRUE(label->Create(panel_, wxID_ANY, "", wxPoint(10, 10), wxSize(50, 10)));
  // The third argument makes the background a gradient from black to (250, 250, 250) across the
  // columns.
  label->SetBkColor(wxColour(0, 0, 0), wxColour(250, 250, 250), true);
  wxBitmap bmp(50, 10, 24);
  {
    wxMemoryDC dc(bmp);
    // Clearing to red first means that any pixel the label fails to paint would show up as red.
    dc.SetBackground(*wxRED_BRUSH);
    dc.Clear();
    label->DrawLabelContents(dc, wxSize(50, 10));
  }
  const wxImage img = bmp.ConvertToImage();
  // The first and last rows must match, so every row gets the same gradient.
  for (int y : {0, 9}) {
    SCOPED_TRACE(y);
    EXPECT_EQ(img.GetRed(0, y), 0);
    EXPECT_EQ(img.GetGreen(0, y), 0);
    // Column 49 of 50: 49 steps of 250 * 256 / 50.
    EXPECT_EQ(img.GetRed(49, y), 245);
    EXPECT_EQ(img.GetGreen(49, y), 245);
  }
}

struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // The folder name includes the process id, so runs in parallel do not share it.
    path = std::filesystem::temp_directory_path() / ("controls_gui_" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path, ec);
  }
};

// A 20 x 10 picture: red left half, blue right half.
bool write_two_colour_png(const std::string& path, const wxColour& left, const wxColour& right) {
  wxImage img(20, 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 20; ++x) {
      // Columns 0 to 9 take the left colour and columns 10 to 19 the right colour.
      const wxColour& c = x < 10 ? left : right;
      img.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
    }
  return img.SaveFile(path, wxBITMAP_TYPE_PNG);
}

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb at(const wxImage& img, int x, int y) { return {img.GetRed(x, y), img.GetGreen(x, y), img.GetBlue(x, y)}; }

TEST_F(ControlsGui, PreviewPaintsThePictureFittedIntoItsArea) {
  TempDir dir;
  const std::string picture = (dir.path / "two.png").string();
  // The name holds ".PPM" in upper case, so the preview must match it regardless of case. The file
  // is filled green, so showing it would be detectable.
  const std::string skipped = (dir.path / "old.PPM.d.png").string();
  ASSERT_TRUE(write_two_colour_png(picture, *wxRED, *wxBLUE));
  ASSERT_TRUE(write_two_colour_png(skipped, *wxGREEN, *wxGREEN));

  // A plain 100 x 60 window with id 1016 is created for the preview to take over.
  new wxWindow(panel_, 1016, wxPoint(10, 10), wxSize(100, 60));
  auto* preview = new CDrawImageStatic;
  ASSERT_TRUE(preview->SubclassDlgItem(1016, panel_));
  ShowAndSettle();
  const wxRect area = preview->GetScreenRect();
  ASSERT_EQ(area.GetSize(), wxSize(100, 60));

  // A 2:1 picture in a 100 x 60 box: full width, rows 5 to 54, white bands above and below.
  const Rgb white{255, 255, 255}, red{255, 0, 0}, blue{0, 0, 255};
  // Scaling the 20 x 10 picture by 5 gives 100 x 50, centred with (60 - 50) / 2 = 5 white rows
  // above and below. Points (2, 6) and (97, 53) check the picture's own corners.
  auto shows_picture = [&](const wxImage& g) {
    return g.IsOk() && at(g, 50, 2) == white && at(g, 50, 57) == white && at(g, 25, 30) == red &&
           at(g, 75, 30) == blue && at(g, 2, 6) == red && at(g, 97, 53) == blue;
  };
  auto shows_white = [&](const wxImage& g) {
    return g.IsOk() && at(g, 50, 2) == white && at(g, 25, 30) == white && at(g, 75, 30) == white;
  };

  preview->LoadImageFile(picture);
  wxImage grab;
  // grab is assigned inside the lambda, so after the wait it holds the last screen capture.
  EXPECT_TRUE(gui::pump_until([&] { return shows_picture(grab = gui::grab_screen(area)); }, gui::kPatienceMs));
  // Rows 4 and 55 are still white, so the picture takes no more than rows 5 to 54.
  EXPECT_EQ(at(grab, 50, 4), white);
  EXPECT_EQ(at(grab, 50, 55), white);

  // A path holding ".ppm" in any case leaves the picture shown.
  preview->LoadImageFile(skipped);
  gui::pump_for(100);
  // The green file must never replace the two-colour picture on screen.
  EXPECT_TRUE(shows_picture(gui::grab_screen(area)));

  // An unreadable file leaves the area white, with the reason kept.
  const std::string missing = (dir.path / "missing.png").string();
  preview->LoadImageFile(missing);
  // The failed load leaves no valid picture and keeps a non-empty reason.
  EXPECT_FALSE(preview->Picture().IsValid());
  EXPECT_FALSE(preview->LastError().empty());
  EXPECT_TRUE(gui::pump_until([&] { return shows_white(gui::grab_screen(area)); }, gui::kPatienceMs));
}

}  // namespace

// Under LeakSanitizer, fontconfig's process-lifetime caches are not ours to report (see
// tests/lsan.supp); everything else still is.
extern "C" const char* __lsan_default_options() {
  // The path is joined by string-literal concatenation, so LINNET_SOURCE_DIR must expand to a
  // string literal.
  return "suppressions=" LINNET_SOURCE_DIR "/tests/lsan.supp";
}

namespace {

struct TabEvents {
  // sent holds each notification's code and item, in order.
  std::vector<std::pair<unsigned, int>> sent;
  long label_edit_answer = 0;
  void On(TabNotifyEvent& e) {
    sent.emplace_back(e.GetInfo().code, e.GetInfo().item);
    // Only label-edit queries get an answer. A nonzero answer refuses the new text and keeps the
    // editor open, as the edit test shows.
    if (e.GetInfo().code == TCXN_LABELEDIT) e.SetResult(label_edit_answer);
  }
};

CCustomTabCtrl* MakeTabs(wxWindow* parent, unsigned style, int width, int count) {
  auto* tabs = new CCustomTabCtrl();
  // The strip is 18 pixels high with id 77. Tab 0 is named "Model" and the others "Layout1",
  // "Layout2" and so on, with tab 0 selected.
  tabs->Create(style, wxRect(0, 0, width, 18), parent, 77);
  for (int i = 0; i < count; ++i) tabs->AddTab(i, i == 0 ? wxString("Model") : wxString::Format("Layout%d", i), 0);
  tabs->SelectTab(0);
  return tabs;
}

wxPoint TabCentre(CCustomTabCtrl& tabs, int i) {
  wxRect r;
  tabs.GetTabRect(i, r);
  // y = 9 is the middle row of the 18-pixel strip.
  return wxPoint(r.x + r.width / 2, 9);
}

void SendKey(wxWindow* w, int key) {
  // The key goes to the box's handler as a char-hook event with its key code set directly.
  wxKeyEvent e(wxEVT_CHAR_HOOK);
  e.m_keyCode = key;
  e.SetEventObject(w);
  w->GetEventHandler()->ProcessEvent(e);
}

}  // namespace

TEST_F(ControlsGui, TabClicksSelectAndNotify) {
  CCustomTabCtrl* tabs = MakeTabs(panel_, 0, 380, 3);
  TabEvents events;
  panel_->Bind(EVT_TAB_NOTIFY, &TabEvents::On, &events);
  ShowAndSettle();
  struct Case {
    wxPoint at;
    bool right;
    std::vector<std::pair<unsigned, int>> expected;
    int selected;
  };
  // The cases run in order, each starting from the previous selection. Clicking a new tab notifies
  // a click and then a selection change, while clicking the current tab notifies only a click.
  // Right clicks never change the selection. Point (370, 9) hits no tab, and (20, 9) hits the
  // next-scroll area.
  const Case cases[] = {
      {TabCentre(*tabs, 1), false, {{TCXN_CLICK, 1}, {TCXN_SELCHANGE, 1}}, 1},
      {TabCentre(*tabs, 1), false, {{TCXN_CLICK, 1}}, 1},
      {wxPoint(370, 9), false, {{TCXN_CLICK, kHitNothing}}, 1},
      {TabCentre(*tabs, 2), true, {{TCXN_RCLICK, 2}}, 1},
      {wxPoint(20, 9), true, {{TCXN_RCLICK, kHitNext}}, 1},
      {TabCentre(*tabs, 0), false, {{TCXN_CLICK, 0}, {TCXN_SELCHANGE, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << (c.right ? " right" : " left"));
    events.sent.clear();
    Send(tabs, c.right ? wxEVT_RIGHT_DOWN : wxEVT_LEFT_DOWN, c.at);
    Send(tabs, c.right ? wxEVT_RIGHT_UP : wxEVT_LEFT_UP, c.at);
    EXPECT_EQ(events.sent, c.expected);
    EXPECT_EQ(tabs->GetCurSel(), c.selected);
  }
  // No mouse capture is left behind after all the clicks.
  EXPECT_FALSE(tabs->HasCapture());
}

TEST_F(ControlsGui, ScrollButtonsAppearWhenTabsDoNotFitAndScrollWhileHeld) {
  CCustomTabCtrl* tabs = MakeTabs(panel_, TCX_AUTOHIDEBUTTONS, 200, 1);
  ShowAndSettle();
  // With one tab that fits, the auto-hidden next button is off.
  EXPECT_EQ(tabs->Strip().ButtonState(kButtonNext), 0);
  for (int i = 1; i < 9; ++i) tabs->AddTab(i, wxString::Format("Layout%d", i), 0);
  ASSERT_EQ(tabs->Strip().ButtonState(kButtonNext), 1);
  EXPECT_EQ(tabs->HitTest(20, 9), kHitNext);
  const wxPoint next(20, 9), previous(5, 9);
  Send(tabs, wxEVT_LEFT_DOWN, next);
  // Pressing next scrolls one step at once, before any timer tick.
  EXPECT_EQ(tabs->Strip().FirstVisible(), 1);
  // Held: one more step at each tick once 250 ms have passed (ticks a loaded machine may delay).
  EXPECT_TRUE(gui::pump_until([&] { return tabs->Strip().FirstVisible() >= 3; }, gui::kPatienceMs));
  const int held = tabs->Strip().FirstVisible();
  EXPECT_GE(held, 3);
  Send(tabs, wxEVT_LEFT_UP, next);
  // After release, 400 ms of pumping must add no further steps.
  gui::pump_for(400);
  EXPECT_EQ(tabs->Strip().FirstVisible(), held);
  EXPECT_EQ(tabs->Strip().ButtonState(kButtonNext), 1);
  // The first tabs have scrolled out of sight.
  EXPECT_EQ(tabs->Strip().Tab(0).m_shape, 0);
  // Point (5, 9) is the previous button, and one press scrolls back exactly one step.
  Send(tabs, wxEVT_LEFT_DOWN, previous);
  Send(tabs, wxEVT_LEFT_UP, previous);
  EXPECT_EQ(tabs->Strip().FirstVisible(), held - 1);
}

TEST_F(ControlsGui, LabelEditEnterKeepsEscDropsAndTheParentMayRefuse) {
  CCustomTabCtrl* tabs = MakeTabs(panel_, TCX_EDITLABELS, 380, 3);
  TabEvents events;
  panel_->Bind(EVT_TAB_NOTIFY, &TabEvents::On, &events);
  ShowAndSettle();
  // Editing requires the tab to be selected, and index 7 is out of range.
  EXPECT_EQ(tabs->EditLabel(1), TCX_ERR_NOTSELECTED);
  EXPECT_EQ(tabs->EditLabel(7), TCX_ERR_BADINDEX);
  struct Case {
    std::vector<int> keys;  // pressed one per tick once the typing is done
    long answer;
    const char* kept;
  };
  for (const Case& c : {Case{{WXK_RETURN}, 0, "Plan A"}, Case{{WXK_ESCAPE}, 0, "Model"},
                        Case{{WXK_RETURN, WXK_ESCAPE}, 1, "Model"}}) {
    SCOPED_TRACE(c.kept);
    tabs->SetTabText(0, "Model");
    events.label_edit_answer = c.answer;
    events.sent.clear();
    std::size_t step = 0;
    bool typed_shows = false, open_after_refusal = false;
    // The ticker runs inside the editor's loop. At step 0 it types the new text and checks that
    // the tab already shows it; after that it presses one key per tick.
    gui::Ticker driver(30, [&] {
      wxTextCtrl* box = tabs->EditBox();
      if (!box) return;
      if (step == 0) {
        box->SetValue("Plan A");
        wxString shown;
        tabs->GetTabText(0, shown);
        typed_shows = shown == "Plan A";
      } else if (step <= c.keys.size()) {
        // By the second key the first Return has been answered. With a refusal the box must still
        // be open.
        if (step == 2) open_after_refusal = tabs->EditBox() != nullptr;
        SendKey(box, c.keys[step - 1]);
      }
      ++step;
    });
    // A double-click on the selected tab opens the editor; the call returns when the edit ends.
    Send(tabs, wxEVT_LEFT_DCLICK, TabCentre(*tabs, 0));
    wxString text;
    tabs->GetTabText(0, text);
    EXPECT_EQ(text, c.kept);
    EXPECT_TRUE(typed_shows);
    EXPECT_EQ(tabs->EditBox(), nullptr);
    if (c.answer) {
      EXPECT_TRUE(open_after_refusal);
    }
    // A label-edit query for tab 0 is sent only when Return ends the edit; Escape asks nothing.
    const bool asked = !events.sent.empty() && events.sent.back() == std::make_pair(TCXN_LABELEDIT, 0);
    EXPECT_EQ(asked, c.keys[0] == WXK_RETURN);
  }
  gui::pump_for(50);
}

TEST_F(ControlsGui, LabelEditEndsWhenItsDialogClosesOrTheStripGoesOrALoopIsQuit) {
  enum class End { DialogCloses, StripDestroyed, OuterLoopQuits };
  for (const End end : {End::DialogCloses, End::StripDestroyed, End::OuterLoopQuits}) {
    SCOPED_TRACE(static_cast<int>(end));
    wxDialog dlg(frame_, wxID_ANY, "edit", wxDefaultPosition, wxSize(300, 100));
    // The strip lives inside a dialog, so closing that dialog is one way the edit can end.
    CCustomTabCtrl* tabs = MakeTabs(&dlg, TCX_EDITLABELS, 280, 2);
    wxGUIEventLoop outer;
    int started = 0, result = 99;
    bool box_seen = false;
    // EditLabel is called on the first tick and does not return until the edit ends, so result
    // shows its final value.
    gui::Ticker starter(40, [&] {
      if (started++ == 0) result = tabs->EditLabel(0);
    });
    // Once the editor exists, the ticker types "Kept" and then ends the edit the chosen way. It
    // does nothing after the strip is destroyed.
    gui::Ticker ender(60, [&] {
      if (!tabs || !tabs->EditBox()) return;
      box_seen = true;
      tabs->EditBox()->SetValue("Kept");
      switch (end) {
        case End::DialogCloses: dlg.EndModal(wxID_CANCEL); break;
        case End::StripDestroyed:
          tabs->Destroy();
          // Clearing the pointer keeps later code and the ticker from touching the destroyed
          // strip.
          tabs = nullptr;
          outer.ScheduleExit(0);
          break;
        case End::OuterLoopQuits: outer.ScheduleExit(0); break;
      }
    });
    if (end == End::DialogCloses) {
      EXPECT_EQ(dlg.ShowModal(), wxID_CANCEL);
    } else {
      dlg.Show();
      outer.Run();
    }
    EXPECT_TRUE(box_seen);
    // EditLabel returns 0 however the edit ends.
    EXPECT_EQ(result, 0);
    // When the strip survives, the editor is closed and the typed text has been kept even without
    // Return.
    if (tabs) {
      EXPECT_EQ(tabs->EditBox(), nullptr);
      wxString text;
      tabs->GetTabText(0, text);
      EXPECT_EQ(text, "Kept");
    }
    // The dialog is hidden before it is destroyed at the end of the iteration.
    dlg.Hide();
  }
  gui::pump_for(50);
}

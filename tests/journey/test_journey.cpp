// The program as a user starts it: the built executable, on a display of its own with a window
// manager, driven from outside with synthesised keys and clicks (xdotool). A picture's path typed,
// "Convert", "Yes": the viewer opens and shows the traced picture; the viewer closed, "Convert"
// again, "No"; the main window closed: the process ends at once with code 0. In English and in
// French. And a photograph traced in colour, shown in the viewer, with its layer dialog opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <utility>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include "app/main_dialog.h"
#include "kit/gs/device.h"
#include "platform/gui_test_harness.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "tests/temp_folder.h"
#include "viewer/drawing_file.h"
#include "viewer/dwg_ctrl.h"
#include "tests/viewer/viewer_fixture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Generous: CI runs every test at once on a loaded machine. Each wait ends as soon as what it
// waits for has come; how soon is for the benchmarks to measure.
constexpr int kWindowGuardMs = 60000;
// The viewer following "Yes", the process ending after its main window is closed.
constexpr int kViewerMs = kWindowGuardMs;
constexpr int kExitMs = kWindowGuardMs;

// ---- the display: Xvfb of this process, with a window manager

pid_t g_wm = -1;

bool WaitForWindowManager(int timeout_ms);

class JourneyEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // A display of our own even when one is set: the window manager must be ours.
    unsetenv("DISPLAY");
    std::string error;
    ASSERT_TRUE(platform::gui_test::start_display(&error)) << error;
    ASSERT_TRUE(platform::gui_test::start_wx(&error)) << error;
    g_wm = fork();
    if (g_wm == 0) {
      const int null_fd = open("/dev/null", O_WRONLY);
      if (null_fd >= 0) {
        dup2(null_fd, 1);
        dup2(null_fd, 2);
      }
      execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(g_wm, 0) << "cannot start the window manager";
    // A window mapped while the window manager is still starting can be left unmapped for good
    // (openbox neither maps nor manages it), as a user's desktop never does: the program starts
    // only once the window manager manages new windows.
    ASSERT_TRUE(WaitForWindowManager(kWindowGuardMs)) << "the window manager did not start";
  }
  void TearDown() override {
    if (g_wm > 0) {
      kill(g_wm, SIGTERM);
      waitpid(g_wm, nullptr, 0);
    }
    platform::gui_test::stop();
  }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new JourneyEnvironment);

// ---- commands

// Runs a shell command; its standard output, and whether it exited with 0.
struct Output {
  std::string text;
  bool ok = false;
};
Output Shell(const std::string& command) {
  Output out;
  FILE* p = popen((command + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.text.append(buffer, n);
  out.ok = pclose(p) == 0;
  return out;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// xdotool with a time limit, so that a window that never comes cannot hang the test.
Output Xdo(const std::string& args) { return Shell("timeout 10 xdotool " + args); }

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// True once a probe window of this process has been mapped through the window manager. A probe
// whose mapping the manager missed while starting is hidden and shown again.
bool WaitForWindowManager(int timeout_ms) {
  const char* const title = "window manager probe";
  wxFrame* probe = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0), wxSize(64, 64));
  const std::string search = "search --onlyvisible --pid " + std::to_string(getpid()) + " --name '^" + title + "$'";
  bool managed = false;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!managed && Clock::now() < deadline) {
    probe->Show();
    managed = platform::gui_test::pump_until([&] { return !Xdo(search).text.empty(); }, 2000);
    if (!managed) probe->Hide();
  }
  probe->Destroy();
  platform::gui_test::pump_for(50);
  return managed;
}

// ---- the program under test

class Program {
 public:
  Program(const fs::path& folder, const std::string& lang) : folder_(folder) {
    stderr_path_ = folder / "stderr.txt";
    pid_ = fork();
    if (pid_ == 0) {
      // The environment a user's desktop gives: the language in LANG, nothing forcing another.
      unsetenv("LC_ALL");
      unsetenv("LC_MESSAGES");
      unsetenv("LANGUAGE");
      setenv("LANG", lang.c_str(), 1);
      setenv("HOME", folder.c_str(), 1);
      setenv("XDG_CONFIG_HOME", (folder / ".config").c_str(), 1);
      // Under the leak checker, the system GUI libraries' process-lifetime allocations are not ours.
      setenv("LSAN_OPTIONS", "suppressions=" LINNET_SOURCE_DIR "/tests/lsan.supp:print_suppressions=0", 0);
      if (chdir(folder.c_str()) != 0) _exit(126);
      const int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (err >= 0) dup2(err, 2);
      // LINNET_PROGRAM runs these journeys with another build of the program.
      const char* other = std::getenv("LINNET_PROGRAM");
      const char* program = other && *other ? other : LINNET_EXECUTABLE;
      execl(program, program, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Program() {
    if (pid_ > 0 && !code_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  pid_t pid() const { return pid_; }

  // Waits for the process to end; its exit code, or nothing when it is still running.
  std::optional<int> WaitExit(int timeout_ms) {
    WaitFor([&] { return !Running(); }, timeout_ms);
    return code_;
  }
  bool Running() {
    if (code_) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  std::string Stderr() const {
    std::ifstream in(stderr_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  fs::path folder_;
  fs::path stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> code_;
};

// The visible windows of the program whose title is exactly `title`.
std::vector<std::string> Windows(Program& p, const std::string& title) {
  std::string pattern = "^";
  for (char c : title) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) pattern += '\\';
    pattern += c;
  }
  pattern += "$";
  const Output out = Xdo("search --all --onlyvisible --pid " + std::to_string(p.pid()) + " --name " + Quote(pattern));
  std::vector<std::string> ids;
  std::istringstream lines(out.text);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) ids.push_back(line);
  return ids;
}

std::string WaitForWindow(Program& p, const std::string& title, int timeout_ms) {
  std::string id;
  WaitFor(
      [&] {
        const auto ids = Windows(p, title);
        if (!ids.empty()) id = ids.back();
        return !id.empty() || !p.Running();
      },
      timeout_ms);
  return id;
}

// What the display holds of the program, for a failure's message: each of its windows, with its
// name and whether it is mapped.
std::string WindowsOf(Program& p) {
  const Output out = Xdo("search --all --pid " + std::to_string(p.pid()) + " .");
  std::string listing = p.Running() ? "the program is running; its windows:\n"
                                    : "the program has ended with code " + std::to_string(p.WaitExit(0).value_or(-1)) + "\n";
  std::istringstream lines(out.text);
  for (std::string id; std::getline(lines, id);) {
    if (id.empty()) continue;
    const Output name = Xdo("getwindowname " + id);
    const Output info = Shell("timeout 10 xwininfo -id " + id + " | grep 'Map State'");
    listing += "  " + id + " \"" + name.text.substr(0, name.text.find('\n')) + "\"" + info.text;
  }
  return listing;
}

bool WaitGone(Program& p, const std::string& title, int timeout_ms) {
  return WaitFor([&] { return Windows(p, title).empty(); }, timeout_ms);
}

// The window's place on the screen (its client area, without the window manager's frame).
wxRect Geometry(const std::string& id) {
  const Output out = Shell("timeout 10 xwininfo -id " + id);
  wxRect r;
  std::istringstream lines(out.text);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    key.erase(0, key.find_first_not_of(' '));
    const int value = std::atoi(line.c_str() + colon + 1);
    if (key == "Absolute upper-left X") r.x = value;
    if (key == "Absolute upper-left Y") r.y = value;
    if (key == "Width") r.width = value;
    if (key == "Height") r.height = value;
  }
  return r;
}

void Activate(const std::string& id) { Xdo("windowactivate --sync " + id); }

// Keys go to the window that has the focus, as a user's keys do.
void Key(const std::string& id, const std::string& keys) {
  Activate(id);
  Xdo("key --clearmodifiers " + keys);
}

void Click(const std::string& id, const wxPoint& at, int button = 1) {
  Activate(id);
  Xdo("mousemove --window " + id + " " + std::to_string(at.x) + " " + std::to_string(at.y));
  Xdo("click " + std::to_string(button));
}

// ---- what the program's windows look like

// Where the main dialog's controls lie in its client area, as the program lays them out in that
// language, scaled to the window's actual size.
struct MainLayout {
  wxPoint input, convert, cancel, ignore_colour, outline;
};
MainLayout MainDialogLayout(platform::Language language, const wxSize& actual) {
  platform::set_resource_language(language);
  CLinnetDlg probe;
  const wxSize laid = probe.GetClientSize();
  auto centre = [&](int id) {
    wxWindow* w = probe.FindWindow(id);
    if (!w) return wxPoint();
    const wxRect r = w->GetRect();
    return wxPoint((r.x + r.width / 2) * actual.x / std::max(1, laid.x),
                   (r.y + r.height / 2) * actual.y / std::max(1, laid.y));
  };
  MainLayout l{centre(res::kIdcInputPath), centre(res::kIdcConvert), centre(res::kIdCancel), centre(res::kIdcIgnoreColor),
                centre(res::kIdcOutline)};
  probe.Destroy();
  platform::set_resource_language(platform::Language::English);
  return l;
}

// The view: the dark rectangle inside the viewer's window (in window coordinates): the longest
// runs of rows and of columns that are mostly dark (the drawing and the notice on it are thin).
wxRect DarkArea(const wxImage& grab) {
  const int w = grab.GetWidth(), h = grab.GetHeight();
  auto dark = [&](int x, int y) { return grab.GetRed(x, y) + grab.GetGreen(x, y) + grab.GetBlue(x, y) < 24; };
  auto longest_run = [](std::vector<bool> mostly) {
    // A stroke of the drawing along a row or column interrupts it for a pixel or two.
    for (std::size_t i = 1; i < mostly.size(); ++i)
      if (!mostly[i] && mostly[i - 1])
        for (std::size_t j = i + 1; j < mostly.size() && j <= i + 3; ++j)
          if (mostly[j]) {
            std::fill(mostly.begin() + static_cast<std::ptrdiff_t>(i), mostly.begin() + static_cast<std::ptrdiff_t>(j), true);
            break;
          }
    int best_start = 0, best_length = 0;
    for (int i = 0, start = 0; i <= static_cast<int>(mostly.size()); ++i) {
      if (i < static_cast<int>(mostly.size()) && mostly[i]) continue;
      if (i - start > best_length) best_start = start, best_length = i - start;
      start = i + 1;
    }
    return std::make_pair(best_start, best_length);
  };
  std::vector<bool> rows(h), columns(w);
  for (int y = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += dark(x, y);
    rows[y] = n * 2 > w;
  }
  for (int x = 0; x < w; ++x) {
    int n = 0;
    for (int y = 0; y < h; ++y) n += dark(x, y);
    columns[x] = n * 2 > h;
  }
  const auto [top, height] = longest_run(rows);
  const auto [left, width] = longest_run(columns);
  return wxRect(left, top, width, height);
}

// Pixels near white: a menu's or a list's face, which a window left undrawn (black) lacks.
long LightPixels(const wxImage& grab) {
  if (!grab.IsOk()) return 0;
  long n = 0;
  const unsigned char* p = grab.GetData();
  for (long i = 0, count = static_cast<long>(grab.GetWidth()) * grab.GetHeight(); i < count; ++i, p += 3)
    n += p[0] > 200 && p[1] > 200 && p[2] > 200;
  return n;
}
// A menu of five items covers well over this many pixels.
constexpr long kMenuFaceMin = 4000;

// Pixels light in `after` that were not light in `before` (images of one size).
long NewLightPixels(const wxImage& before, const wxImage& after) {
  if (!before.IsOk() || !after.IsOk() || before.GetSize() != after.GetSize()) return 0;
  long n = 0;
  const unsigned char *a = before.GetData(), *b = after.GetData();
  for (long i = 0, count = static_cast<long>(before.GetWidth()) * before.GetHeight(); i < count; ++i, a += 3, b += 3)
    n += !(a[0] > 200 && a[1] > 200 && a[2] > 200) && b[0] > 200 && b[1] > 200 && b[2] > 200;
  return n;
}
// A tooltip's line of letters lights at least this many pixels.
constexpr long kTooltipLettersMin = 30;

// The lines of text on the white face of a list (the layer dialog's): bands of pixel rows with
// dark pixels inside the tallest run of rows that are mostly white. The column titles count as one
// when their face is white too; a window left undrawn has none.
int ListTextLines(const wxImage& grab) {
  if (!grab.IsOk()) return 0;
  const int w = grab.GetWidth(), h = grab.GetHeight();
  auto white = [&](int x, int y) { return grab.GetRed(x, y) > 250 && grab.GetGreen(x, y) > 250 && grab.GetBlue(x, y) > 250; };
  auto dark = [&](int x, int y) { return grab.GetRed(x, y) + grab.GetGreen(x, y) + grab.GetBlue(x, y) < 300; };
  int best_top = 0, best_height = 0;
  for (int y = 0, top = 0; y <= h; ++y) {
    int n = 0;
    for (int x = 0; y < h && x < w; ++x) n += white(x, y);
    if (y < h && n * 2 > w) continue;
    if (y - top > best_height) best_top = top, best_height = y - top;
    top = y + 1;
  }
  int lines = 0;
  bool in_line = false;
  for (int y = best_top; y < best_top + best_height; ++y) {
    int n = 0;
    for (int x = 0; x < w; ++x) n += dark(x, y);
    const bool inked = n >= 3;
    lines += inked && !in_line;
    in_line = inked;
  }
  return lines;
}

// The strokes of the test picture: rectangles two pixels thick.
const wxRect kStrokes[] = {{20, 30, 260, 2}, {20, 30, 2, 150}, {20, 178, 200, 2}, {150, 60, 2, 100}, {260, 30, 2, 120}};
constexpr int kPictureWidth = 300, kPictureHeight = 200;

bool WritePicture(const fs::path& file) {
  wxImage image(kPictureWidth, kPictureHeight);
  image.SetRGB(wxRect(0, 0, kPictureWidth, kPictureHeight), 255, 255, 255);
  for (const wxRect& r : kStrokes) image.SetRGB(r, 0, 0, 0);
  return image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

// The strokes' axes in drawing units (centrelines run through pixel centres, y upwards).
viewer_test::Segments StrokeAxes() {
  viewer_test::Segments s;
  const double ph = kPictureHeight;
  for (const wxRect& r : kStrokes) {
    const bool wide = r.width > r.height;
    const double x0 = wide ? r.x : r.x + (r.width - 1) / 2.0, y0 = wide ? r.y + (r.height - 1) / 2.0 : r.y;
    const double x1 = wide ? r.x + r.width - 1 : x0, y1 = wide ? y0 : r.y + r.height - 1;
    s.push_back({{x0, ph - 1 - y0}, {x1, ph - 1 - y1}});
  }
  return s;
}

// How well the view's grab matches the picture's strokes as the view shows the saved drawing
// zoomed to its extents: matched pixels over all inked or expected ones.
double ViewMatch(const wxImage& view_grab, const fs::path& drawing) {
  std::unique_ptr<kit::Database> db = ReadDrawingFile(drawing.string()).database;
  kit::gs::Device device(*db);
  device.set_output_size(view_grab.GetWidth(), view_grab.GetHeight());
  device.zoom_extents(0, 1.02);
  // The notice's lines at the top are left out.
  const viewer_test::GrabMatch m = viewer_test::MatchGrab(view_grab, device.view(0), StrokeAxes(), 80);
  return m.either() > 0 ? static_cast<double>(m.both()) / m.either() : 0;
}

fs::path ShotFolder() {
  const char* dir = std::getenv("LINNET_SCREENSHOT_DIR");
  return dir && *dir ? fs::path(dir) : fs::path(LINNET_BINARY_DIR);
}

// The toolbar's buttons, from a grab of the viewer: the six pictures in the strip just above the
// view, left to right (window coordinates of their centres).
std::vector<wxPoint> ToolbarButtons(const wxImage& grab, const wxRect& view) {
  std::vector<wxPoint> centres;
  const int bottom = view.y - 3, top = std::max(0, view.y - 24);
  if (bottom <= top) return centres;
  const int bx = std::min(grab.GetWidth() - 1, view.GetRight() - 4);
  const int br = grab.GetRed(bx, bottom), bg = grab.GetGreen(bx, bottom), bb = grab.GetBlue(bx, bottom);
  int run_start = -1;
  for (int x = view.x; x <= std::min(view.GetRight(), view.x + 400); ++x) {
    bool ink = false;
    for (int y = top; y <= bottom && !ink; ++y)
      ink = std::abs(grab.GetRed(x, y) - br) + std::abs(grab.GetGreen(x, y) - bg) + std::abs(grab.GetBlue(x, y) - bb) > 90;
    if (ink && run_start < 0) run_start = x;
    if (!ink && run_start >= 0) {
      if (x - run_start >= 6) centres.push_back({(run_start + x - 1) / 2, (top + bottom) / 2});
      run_start = -1;
    }
  }
  return centres;
}

struct Texts {
  platform::Language language;
  const char* lang;
  const char* main;
  const char* question;
  const char* viewer;
  const char* layers;
  const char* suffix;
};

void PrintTo(const Texts& t, std::ostream* os) { *os << t.suffix; }

class Journey : public testing::TestWithParam<Texts> {};

TEST_P(Journey, YesOpensTheViewerNoDoesNotAndClosingTheWindowEndsTheProgram) {
  const Texts& t = GetParam();
  test_support::TempFolder folder;
  const fs::path picture = folder.path / "strokes.png";
  const fs::path drawing = folder.path / "strokes.dwg";
  ASSERT_TRUE(WritePicture(picture));

  Program program(folder.path, t.lang);
  const std::string main = WaitForWindow(program, t.main, kWindowGuardMs);
  ASSERT_FALSE(main.empty()) << "the main dialog did not appear; " << WindowsOf(program) << "stderr:\n"
                              << program.Stderr();
  const wxRect main_rect = Geometry(main);
  const MainLayout layout = MainDialogLayout(t.language, main_rect.GetSize());

  // The path typed into the input field, then "Convert".
  Click(main, layout.input);
  Xdo("type --delay 10 " + Quote(picture.string()));
  Click(main, layout.convert);

  // The question, answered "Yes" with Return.
  std::string question = WaitForWindow(program, t.question, kWindowGuardMs);
  ASSERT_FALSE(question.empty()) << "no question after the conversion; " << WindowsOf(program) << "stderr:\n"
                                  << program.Stderr();
  ASSERT_TRUE(fs::exists(drawing));
  Key(question, "Return");

  // The viewer opens at once, over the main dialog, and shows the traced picture.
  const std::string viewer = WaitForWindow(program, t.viewer, kViewerMs);
  ASSERT_FALSE(viewer.empty()) << "\"Yes\" did not open the viewer within " << kViewerMs / 1000 << " s";
  EXPECT_TRUE(Windows(program, t.question).empty()) << "the question is still there";
  const wxRect viewer_rect = Geometry(viewer);
  wxImage grab, view_grab;
  wxRect view;
  double match = 0;
  // The view is drawn shortly after the window maps: look until it matches, or time runs out.
  WaitFor(
      [&] {
        grab = platform::gui_test::grab_screen(viewer_rect);
        if (!grab.IsOk()) return false;
        view = DarkArea(grab);
        if (view.width < 200 || view.height < 150) return false;
        view_grab = grab.GetSubImage(view);
        match = ViewMatch(view_grab, drawing);
        return match >= 0.9;
      },
      kWindowGuardMs / 4);
  EXPECT_GE(match, 0.9) << "the view (" << view.x << ", " << view.y << ", " << view.width << " x " << view.height
                        << " in the window) does not show the traced picture";
  if (grab.IsOk()) grab.SaveFile((ShotFolder() / (std::string("journey-viewer-") + t.suffix + ".png")).string(), wxBITMAP_TYPE_PNG);

  if (t.language == platform::Language::English) {
    // The right-click menu opens over the view, drawn (its light face, not a black box); Esc
    // closes it and the view is as before; the toolkit had nothing to complain about. Only the
    // view is compared: the buttons below it may show the focus differently afterwards.
    const wxPoint centre(view.x + view.width / 2, view.y + view.height / 2);
    const wxRect view_on_screen(viewer_rect.GetPosition() + view.GetPosition(), view.GetSize());
    const long light_before = LightPixels(view_grab);
    Click(viewer, centre, 3);
    wxImage with_menu;
    EXPECT_TRUE(WaitFor(
        [&] {
          with_menu = platform::gui_test::grab_screen(view_on_screen);
          return LightPixels(with_menu) - light_before > kMenuFaceMin;
        },
        kWindowGuardMs / 4))
        << "no menu was drawn over the view (" << LightPixels(with_menu) - light_before << " light pixels more)";
    if (with_menu.IsOk()) with_menu.SaveFile((ShotFolder() / "journey-menu-en.png").string(), wxBITMAP_TYPE_PNG);
    Xdo("key Escape");
    EXPECT_TRUE(WaitFor([&] { return !platform::gui_test::images_differ(platform::gui_test::grab_screen(view_on_screen), view_grab); },
                        kWindowGuardMs / 4))
        << "the menu did not go";
    EXPECT_EQ(program.Stderr().find("assert"), std::string::npos) << program.Stderr();
  } else if (grab.IsOk()) {
    // The layer dialog from the toolbar's last button, closed with Esc.
    const std::vector<wxPoint> buttons = ToolbarButtons(grab, view);
    ASSERT_EQ(buttons.size(), 6u) << "the toolbar's buttons were not found";
    Click(viewer, buttons[5]);
    const std::string layers = WaitForWindow(program, t.layers, kWindowGuardMs / 4);
    ASSERT_FALSE(layers.empty()) << "the layer dialog did not open";
    // Its rows are drawn: the column titles and at least the drawing's one layer.
    wxImage list;
    EXPECT_TRUE(WaitFor(
        [&] {
          list = platform::gui_test::grab_screen(Geometry(layers));
          return ListTextLines(list) >= 2;
        },
        kWindowGuardMs / 4))
        << "the layer dialog's rows were not drawn (" << ListTextLines(list) << " lines of text)";
    if (list.IsOk()) list.SaveFile((ShotFolder() / (std::string("journey-layers-") + t.suffix + ".png")).string(), wxBITMAP_TYPE_PNG);
    Key(layers, "Escape");
    EXPECT_TRUE(WaitGone(program, t.layers, kWindowGuardMs / 4));

    // The first button's tooltip, drawn: it opens below the pointer, over the view, where its
    // light letters are new (the button's own look changes under the pointer too).
    const wxRect view_on_screen(viewer_rect.GetPosition() + view.GetPosition(), view.GetSize());
    const wxImage before = platform::gui_test::grab_screen(view_on_screen);
    Xdo("mousemove --window " + viewer + " " + std::to_string(buttons[0].x) + " " + std::to_string(buttons[0].y));
    Xdo("mousemove_relative 1 1");
    wxImage with_tip;
    EXPECT_TRUE(WaitFor(
        [&] {
          with_tip = platform::gui_test::grab_screen(view_on_screen);
          return NewLightPixels(before, with_tip) > kTooltipLettersMin;
        },
        kWindowGuardMs / 4))
        << "no tooltip was drawn (" << NewLightPixels(before, with_tip) << " new light pixels)";
    const wxImage shot = platform::gui_test::grab_screen(viewer_rect);
    if (shot.IsOk()) shot.SaveFile((ShotFolder() / (std::string("journey-tooltip-") + t.suffix + ".png")).string(), wxBITMAP_TYPE_PNG);
  }

  // The viewer closed: with the window manager's close in English, with Esc in French.
  Key(viewer, t.language == platform::Language::English ? "alt+F4" : "Escape");
  ASSERT_TRUE(WaitGone(program, t.viewer, kWindowGuardMs)) << "the viewer did not close";

  // "Convert" again, answered "No" with Esc: no viewer.
  const auto first_written = fs::last_write_time(drawing);
  Click(main, layout.convert);
  question = WaitForWindow(program, t.question, kWindowGuardMs);
  ASSERT_FALSE(question.empty()) << "no question after the second conversion";
  EXPECT_NE(fs::last_write_time(drawing), first_written);
  Key(question, "Escape");
  ASSERT_TRUE(WaitGone(program, t.question, kWindowGuardMs));
  EXPECT_FALSE(WaitFor([&] { return !Windows(program, t.viewer).empty(); }, 2000)) << "\"No\" opened the viewer";

  // The main window closed: with the window manager's close in English, "Cancel" in French.
  if (t.language == platform::Language::English)
    Key(main, "alt+F4");
  else
    Click(main, layout.cancel);
  const std::optional<int> code = program.WaitExit(kExitMs);
  ASSERT_TRUE(code.has_value()) << "the program still runs " << kExitMs / 1000 << " s after its window was closed";
  EXPECT_EQ(*code, 0) << program.Stderr();
  EXPECT_FALSE(WaitFor([&] { return !Windows(program, t.viewer).empty(); }, 0));
  EXPECT_EQ(program.Stderr().find("assert"), std::string::npos) << program.Stderr();
}

// ---- a picture traced in colour: the viewer on many small polylines, each on a layer of its colour

// Soft gradients under fine noise, as a photograph gives: nearly every region has a colour of its
// own.
bool WritePhoto(const fs::path& file, int width, int height) {
  wxImage image(width, height);
  std::uint64_t state = 4242;
  auto noise = [&state] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>((state >> 33) % 48) - 24;
  };
  auto byte = [](int v) { return static_cast<unsigned char>(std::clamp(v, 0, 255)); };
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      image.SetRGB(x, y, byte(y * 255 / height + noise()), byte(x * 255 / width + noise()), byte(96 + (x * y) % 131 + noise()));
  return image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

// Pixels whose colour is not a grey (the drawing of the photograph, not the window's greys or
// the view's black), over all pixels of the grab.
double ColouredShare(const wxImage& grab) {
  if (!grab.IsOk()) return 0;
  long coloured = 0;
  for (int y = 0; y < grab.GetHeight(); ++y)
    for (int x = 0; x < grab.GetWidth(); ++x) {
      const int r = grab.GetRed(x, y), g = grab.GetGreen(x, y), b = grab.GetBlue(x, y);
      coloured += std::max({r, g, b}) - std::min({r, g, b}) > 24;
    }
  return static_cast<double>(coloured) / (static_cast<double>(grab.GetWidth()) * grab.GetHeight());
}

// Looks at the window until the condition holds of its grab, then until its grab stays the same
// for `quiet_ms`: the time from `from` to the last change, or nothing when the condition never
// held.
std::optional<double> SettledSeconds(const std::string& id, Clock::time_point from, const std::function<bool(const wxImage&)>& shown,
                                     int quiet_ms, int timeout_ms, wxImage& last) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  std::optional<Clock::time_point> changed;
  while (Clock::now() < deadline) {
    // Where the window is now: the window manager may still be placing it.
    const wxImage grab = platform::gui_test::grab_screen(Geometry(id));
    const auto now = Clock::now();
    if (grab.IsOk()) {
      if (!changed) {
        if (shown(grab)) changed = now;
      } else if (platform::gui_test::images_differ(grab, last)) {
        changed = now;
      } else if (now - *changed > std::chrono::milliseconds(quiet_ms)) {
        return std::chrono::duration<double>(*changed - from).count();
      }
      last = grab;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The photograph gives hundreds of layers: the list shows its column titles and more than five.
constexpr int kLayerLinesShown = 6;

// A photograph traced in colour (LINNET_JOURNEY_PHOTO=WIDTHxHEIGHT for another size than the
// quick one): the viewer shows it, and the layer dialog opens with its rows drawn. How long the
// view took to show it and to stop changing after its window appeared, and the dialog's window and
// rows after the click, are printed for the record; only that they come is checked.
TEST(JourneyInColour, APhotographTracedInColourShowsInTheViewerAndTheLayerDialogOpensOnIt) {
  int width = 360, height = 240;
  if (const char* size = std::getenv("LINNET_JOURNEY_PHOTO"); size && *size) std::sscanf(size, "%dx%d", &width, &height);
  width = std::clamp(width, 16, 8000);
  height = std::clamp(height, 16, 8000);
  test_support::TempFolder folder;
  const fs::path picture = folder.path / "photo.png";
  ASSERT_TRUE(WritePhoto(picture, width, height));

  Program program(folder.path, "C.UTF-8");
  const std::string main = WaitForWindow(program, "Brenmark Quillon 2022", kWindowGuardMs);
  ASSERT_FALSE(main.empty()) << "the main dialog did not appear; " << WindowsOf(program);
  const MainLayout layout = MainDialogLayout(platform::Language::English, Geometry(main).GetSize());
  Click(main, layout.input);
  Xdo("type --delay 10 " + Quote(picture.string()));
  Click(main, layout.outline);
  Click(main, layout.ignore_colour);  // colours kept
  const auto convert = Clock::now();
  Click(main, layout.convert);
  const std::string question = WaitForWindow(program, "Brenmark Raster to Vector", 10 * kWindowGuardMs);
  ASSERT_FALSE(question.empty()) << "no question after the conversion; " << WindowsOf(program) << program.Stderr();
  const double converted = std::chrono::duration<double>(Clock::now() - convert).count();
  Key(question, "Return");
  const std::string viewer = WaitForWindow(program, "DWG Viewer", kWindowGuardMs);
  const auto appeared = Clock::now();
  ASSERT_FALSE(viewer.empty()) << "\"Yes\" did not open the viewer";

  // The drawing shown: most of the view in the photograph's colours, and nothing changing after.
  wxImage shown;
  const std::optional<double> first_frame =
      SettledSeconds(viewer, appeared, [](const wxImage& g) { return ColouredShare(g) > 0.3; }, 1500, kWindowGuardMs, shown);
  if (shown.IsOk()) shown.SaveFile((ShotFolder() / "journey-colour-viewer.png").string(), wxBITMAP_TYPE_PNG);
  ASSERT_TRUE(first_frame.has_value()) << "the viewer never showed the drawing (" << ColouredShare(shown) << " of it in colour)";
  EXPECT_GT(ColouredShare(shown), 0.3);

  // The layer dialog from the toolbar's last button. The toolbar lies just above the view, which
  // the drawing covers: its buttons are in the strip above the rows of black and colour.
  int view_top = 0;
  for (int y = 0; y < shown.GetHeight() && !view_top; ++y) {
    int in_view = 0;  // black, or in colour
    for (int x = 0; x < shown.GetWidth(); ++x) {
      const int r = shown.GetRed(x, y), g = shown.GetGreen(x, y), b = shown.GetBlue(x, y);
      in_view += r + g + b < 60 || std::max({r, g, b}) - std::min({r, g, b}) > 24;
    }
    if (in_view * 2 > shown.GetWidth()) view_top = y;
  }
  const std::vector<wxPoint> buttons = ToolbarButtons(shown, wxRect(0, view_top, shown.GetWidth(), shown.GetHeight() - view_top));
  ASSERT_EQ(buttons.size(), 6u) << "the toolbar's buttons were not found above row " << view_top;
  Click(viewer, buttons[5]);
  const auto clicked = Clock::now();
  const std::string layers = WaitForWindow(program, "Setting Layers", kWindowGuardMs);
  ASSERT_FALSE(layers.empty()) << "the layer dialog did not open";
  const double dialog_window = std::chrono::duration<double>(Clock::now() - clicked).count();
  // Its rows drawn: the list's face shows the column titles and a screenful of layers.
  wxImage list;
  const bool rows_drawn = WaitFor(
      [&] {
        list = platform::gui_test::grab_screen(Geometry(layers));
        return ListTextLines(list) >= kLayerLinesShown;
      },
      kWindowGuardMs);
  const double dialog_rows = std::chrono::duration<double>(Clock::now() - clicked).count();
  if (list.IsOk()) list.SaveFile((ShotFolder() / "journey-colour-layers.png").string(), wxBITMAP_TYPE_PNG);
  EXPECT_TRUE(rows_drawn) << "the layer dialog's rows were not drawn (" << ListTextLines(list) << " lines of text)";
  std::printf("photograph %d x %d traced in colour in %.1f s; the viewer's first frame %.2f s after its window; "
              "the layer dialog's window %.2f s and its rows %.2f s after the click\n",
              width, height, converted, *first_frame, dialog_window, dialog_rows);
  Key(layers, "Escape");
  EXPECT_TRUE(WaitGone(program, "Setting Layers", kWindowGuardMs / 4));
  Key(viewer, "Escape");
  ASSERT_TRUE(WaitGone(program, "DWG Viewer", kWindowGuardMs)) << "the viewer did not close";
  Key(main, "alt+F4");
  const std::optional<int> code = program.WaitExit(kExitMs);
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0) << program.Stderr();
  EXPECT_EQ(program.Stderr().find("assert"), std::string::npos) << program.Stderr();
}

INSTANTIATE_TEST_SUITE_P(
    BothLanguages, Journey,
    testing::Values(Texts{platform::Language::English, "C.UTF-8", "Brenmark Quillon 2022", "Brenmark Raster to Vector",
                          "DWG Viewer", "Setting Layers", "en"},
                    Texts{platform::Language::French, "fr_FR.UTF-8", "Brenmark Quillon 2022",
                          "Brenmark Raster vers Vecteur", "Visionneuse DWG", "Param\xC3\xA8tres calques", "fr"}),
    [](const testing::TestParamInfo<Texts>& info) { return std::string(info.param.suffix); });

}  // namespace

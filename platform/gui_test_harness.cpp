#include "platform/gui_test_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/timer.h>

#include "platform/assert_handler.h"
#include "platform/toolkit_start.h"

namespace platform::gui_test {
namespace {

pid_t g_xvfb = -1;
bool g_wx_started = false;

// Reads the display number Xvfb writes on fd once it accepts connections.
bool read_display_number(int fd, std::string* number, std::string* error) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string text;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, 100);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    char buf[32];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    size_t nl = text.find('\n');
    if (nl != std::string::npos) {
      *number = text.substr(0, nl);
      return !number->empty();
    }
    if (text.size() > 16) break;
  }
  *error = "Xvfb did not report a display";
  return false;
}

}  // namespace

bool start_display(std::string* error) {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  const char* display = std::getenv("DISPLAY");
  if (display && *display) return true;

  int fds[2];
  if (pipe(fds) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string fd_text = std::to_string(fds[1]);
  const char* argv[] = {"Xvfb", "-displayfd", fd_text.c_str(), "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp", "-noreset", nullptr};
  const pid_t pid = fork();
  if (pid == 0) {
    // The server goes with the test process, also when that one crashes.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(fds[0]);
    // Xvfb's own chatter about fonts and extensions stays out of the test output.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, 2);
    execvp("Xvfb", const_cast<char* const*>(argv));
    _exit(127);
  }
  const int spawn_errno = errno;
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    *error = std::string("cannot start Xvfb: ") + std::strerror(spawn_errno);
    return false;
  }
  g_xvfb = pid;
  std::string number;
  bool ok = read_display_number(fds[0], &number, error);
  close(fds[0]);
  if (!ok) {
    stop();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

bool start_wx(std::string* error) {
  install_printing_assert_handler();
  static int argc = 1;
  static char name[] = "gui_tests";
  static char* argv[] = {name, nullptr};
  wxApp::SetInstance(new wxApp());
  bool started = false;
  {
    // The toolkit started as the program starts it.
    const ToolkitStart start;
    started = wxEntryStart(argc, argv);
  }
  if (!started) {
    *error = "wxWidgets could not start (no display?)";
    return false;
  }
  g_wx_started = true;
  install_printing_assert_handler();
  if (!wxTheApp->CallOnInit()) {
    *error = "the application object did not initialise";
    return false;
  }
  wxInitAllImageHandlers();
  return true;
}

void stop() {
  if (g_wx_started) {
    wxEntryCleanup();
    g_wx_started = false;
  }
  if (g_xvfb > 0) {
    kill(g_xvfb, SIGTERM);
    int status = 0;
    waitpid(g_xvfb, &status, 0);
    g_xvfb = -1;
  }
}

bool pump_until(const std::function<bool()>& done, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  wxEventLoopBase* active = wxEventLoopBase::GetActive();
  std::unique_ptr<wxGUIEventLoop> own;
  std::unique_ptr<wxEventLoopActivator> activate;
  if (!active) {
    own = std::make_unique<wxGUIEventLoop>();
    activate = std::make_unique<wxEventLoopActivator>(own.get());
    active = own.get();
  }
  for (;;) {
    if (wxTheApp) wxTheApp->ProcessPendingEvents();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    active->DispatchTimeout(5);
  }
}

void pump_for(int ms) {
  pump_until([] { return false; }, ms);
}

struct Ticker::Impl : wxTimer {
  std::function<void()> tick;
  void Notify() override { tick(); }
};

Ticker::Ticker(int period_ms, std::function<void()> tick) : impl_(std::make_unique<Impl>()) {
  impl_->tick = std::move(tick);
  impl_->Start(period_ms);
}

Ticker::~Ticker() { impl_->Stop(); }

wxImage grab_screen(const wxRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return wxImage();
  // The X server's own copy of the screen, read with xwd: what a user would see, after GTK has
  // pushed its drawing out (reading through a GTK screen context can return stale pixels).
  if (wxTheApp) wxTheApp->ProcessPendingEvents();
  char path[] = "/tmp/gui-grab-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return wxImage();
  close(fd);
  const std::string png = std::string(path) + ".png";
  const std::string cmd = "xwd -root -silent | /usr/bin/convert xwd:- png:'" + png + "' 2>/dev/null";
  wxImage screen;
  if (std::system(cmd.c_str()) == 0) screen.LoadFile(wxString::FromUTF8(png), wxBITMAP_TYPE_PNG);
  unlink(path);
  unlink(png.c_str());
  if (!screen.IsOk()) return wxImage();
  const wxRect inside = rect.Intersect(wxRect(screen.GetSize()));
  if (inside != rect) return wxImage();
  return screen.GetSubImage(rect);
}

bool images_differ(const wxImage& a, const wxImage& b) {
  if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize()) return false;
  const size_t n = static_cast<size_t>(a.GetWidth()) * static_cast<size_t>(a.GetHeight()) * 3;
  return std::memcmp(a.GetData(), b.GetData(), n) != 0;
}

}  // namespace platform::gui_test

// A small harness for tests that open windows: a private X display (Xvfb, unless DISPLAY is set
// already), wxWidgets started without a main loop, event pumping with a guard against hangs,
// timers that keep firing inside modal dialogs, and screen grabs.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <wx/gdicmn.h>
#include <wx/image.h>

namespace platform::gui_test {

// Uses DISPLAY when it is set; otherwise starts Xvfb on a free display that Xvfb picks itself
// (-displayfd, so that test processes running side by side never collide) and sets DISPLAY.
// Also sets GSETTINGS_BACKEND=memory and turns the accessibility bus off. False with a reason on
// failure.
bool start_display(std::string* error);

// Starts wxWidgets (the printing assert handler, an application object, image handlers) without
// running its main loop. Call start_display first. False with a reason on failure.
bool start_wx(std::string* error);

// Ends wxWidgets and stops the Xvfb this process started, if any.
void stop();

// How long a test waits for what must come (a window shown, a paint, a click's answer, a
// conversion's end) before it fails: generous, since the whole suite runs at once on a loaded
// machine, and a wait for a condition ends as soon as the condition holds.
inline constexpr int kPatienceMs = 60000;

// Dispatches events (also events posted with CallAfter) until done() is true or timeout_ms have
// passed; returns done()'s last answer. done is tested between events, so it is not reached while
// a modal dialog runs its own loop: use a Ticker to act inside one.
bool pump_until(const std::function<bool()>& done, int timeout_ms);

// Dispatches the events that are waiting, for about ms milliseconds.
void pump_for(int ms);

// Calls tick() every period_ms from the GUI thread's timers, in whatever event loop runs (also a
// modal dialog's), until destroyed.
class Ticker {
 public:
  Ticker(int period_ms, std::function<void()> tick);
  ~Ticker();
  Ticker(const Ticker&) = delete;
  Ticker& operator=(const Ticker&) = delete;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The pixels of a rectangle of the screen, in screen coordinates; an invalid image on failure.
wxImage grab_screen(const wxRect& rect);

// True when both images are valid, of one size, and differ in at least one pixel.
bool images_differ(const wxImage& a, const wxImage& b);

}  // namespace platform::gui_test

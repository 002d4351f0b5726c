// What the program's windows need from the toolkit before it opens the display.
#pragma once

namespace platform {

// Held while GTK starts (wxApp::Initialize, wxEntryStart): GTK then keeps the screen's default
// X visual for every window, tooltip and menu it makes, instead of the one it would pick for
// OpenGL, which the program never uses. Where that visual is not the screen's default (X servers
// with software GL, such as Xvfb), a window mapped while another is up, or moved once mapped,
// loses its first drawing and stays black until it is resized. GTK reads its GL setting
// (GDK_GL) only while it starts; the guard puts back what the environment held before, so the
// programs that the desktop opens for us (the help guide, links) keep their GL. A GDK_GL the
// user set is left as it is.
class ToolkitStart {
 public:
  ToolkitStart();
  ~ToolkitStart();
  ToolkitStart(const ToolkitStart&) = delete;
  ToolkitStart& operator=(const ToolkitStart&) = delete;

 private:
  bool set_ = false;
};

}  // namespace platform

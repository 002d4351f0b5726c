#include "platform/message_box.h"

#include <mutex>
#include <wx/msgdlg.h>

namespace platform {
namespace {

std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
MessageBoxHook& hook() {
  static MessageBoxHook h;
  return h;
}

}  // namespace

int message_box(const wxString& text, const wxString& caption, long style, wxWindow* parent) {
  MessageBoxHook h;
  {
    std::lock_guard<std::mutex> lock(hook_mutex());
    h = hook();
  }
  if (h) return h(text, caption, style);
  return wxMessageBox(text, caption, style, parent);
}

void set_message_box_hook(MessageBoxHook h) {
  std::lock_guard<std::mutex> lock(hook_mutex());
  hook() = std::move(h);
}

void clear_message_box_hook() { set_message_box_hook(nullptr); }

}  // namespace platform

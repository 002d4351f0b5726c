#include "platform/open_link.h"

#include <cctype>
#include <string_view>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include "platform/message_box.h"
#include "res/ids.h"
#include "res/strings.h"

namespace platform {
namespace {

OpenLinkHook& hook() {
  static OpenLinkHook h;
  return h;
}
OpenLinkHook& file_hook() {
  static OpenLinkHook h;
  return h;
}

// What could not be opened, said in the user's language, with the thing on a line of its own.
void say_unopened(int text, const std::string& what) {
  message_box(wxString::FromUTF8(res::load_string(text)) + "\n\n" + wxString::FromUTF8(what),
              wxTheApp ? wxTheApp->GetAppDisplayName() : wxString(), wxOK | wxICON_WARNING,
              wxTheApp ? wxTheApp->GetTopWindow() : nullptr);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool open_link(const std::string& address) {
  if (!starts_with_nocase(address, "http://") && !starts_with_nocase(address, "https://") &&
      !starts_with_nocase(address, "mailto:"))
    return false;
  bool opened = false;
  if (hook()) {
    opened = hook()(address);
  } else {
    // wxLaunchDefaultBrowser hands the address to the desktop's URI handler as a single argument.
    // Its own error message is the toolkit's raw one: ours replaces it.
    wxLogNull quiet;
    opened = wxLaunchDefaultBrowser(wxString::FromUTF8(address));
  }
  if (!opened) say_unopened(res::kIdsLinkUnopened, address);
  return opened;
}

bool open_file(const std::string& path) {
  bool opened = false;
  if (file_hook()) {
    opened = file_hook()(path);
  } else if (wxFileName::FileExists(wxString::FromUTF8(path))) {
    wxLogNull quiet;
    opened = wxLaunchDefaultApplication(wxString::FromUTF8(path));
  }
  if (!opened) say_unopened(res::kIdsHelpUnopened, path);
  return opened;
}

void set_open_file_hook(OpenLinkHook h) { file_hook() = std::move(h); }

void clear_open_file_hook() { file_hook() = nullptr; }

void set_open_link_hook(OpenLinkHook h) { hook() = std::move(h); }

void clear_open_link_hook() { hook() = nullptr; }

}  // namespace platform

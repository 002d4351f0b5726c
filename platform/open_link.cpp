#include "platform/open_link.h"

#include <cctype>
#include <string_view>
#include <wx/utils.h>

namespace platform {
namespace {

OpenLinkHook& hook() {
  static OpenLinkHook h;
  return h;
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
  if (hook()) return hook()(address);
  // wxLaunchDefaultBrowser hands the address to the desktop's URI handler as a single argument.
  return wxLaunchDefaultBrowser(wxString::FromUTF8(address));
}

void set_open_link_hook(OpenLinkHook h) { hook() = std::move(h); }

void clear_open_link_hook() { hook() = nullptr; }

}  // namespace platform

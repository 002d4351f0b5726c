// Opens a web or mail address with the desktop's default handler. The address goes to the handler
// as one argument, never through a shell, and only http:, https: and mailto: addresses are handed
// on at all. Tests set a hook in place of the desktop.
#pragma once

#include <functional>
#include <string>

namespace platform {

// True when the address was handed to the desktop (or to the hook). False, with nothing started,
// for an address that does not begin with "http://", "https://" or "mailto:" (in any case).
bool open_link(const std::string& address);

// While a hook is set, open_link calls it instead of the desktop and returns its answer.
using OpenLinkHook = std::function<bool(const std::string& address)>;
void set_open_link_hook(OpenLinkHook hook);
void clear_open_link_hook();

}  // namespace platform

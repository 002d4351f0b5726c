// Opens a web or mail address with the desktop's default handler. The address goes to the handler
// as one argument, never through a shell, and only http:, https: and mailto: addresses are handed
// on at all. Tests set a hook in place of the desktop.
#pragma once

#include <functional>
#include <string>

namespace platform {

// True when the address was handed to the desktop (or to the hook). False, with nothing started,
// for an address that does not begin with "http://", "https://" or "mailto:" (in any case). When
// no program takes the address (no browser on this machine), a message box says so in the user's
// language, and the result is false.
bool open_link(const std::string& address);

// Opens a file (the user guide) with the desktop's handler for its kind; true when a handler took
// it. The file goes to the handler as one argument. On failure a message box says that the file
// cannot be opened, naming it.
bool open_file(const std::string& path);

// While a hook is set, open_link calls it instead of the desktop and returns its answer.
using OpenLinkHook = std::function<bool(const std::string& address)>;
void set_open_link_hook(OpenLinkHook hook);
void clear_open_link_hook();
// The same for open_file.
void set_open_file_hook(OpenLinkHook hook);
void clear_open_file_hook();

}  // namespace platform

// What a link label may open. A label's address (or its own text) is only ever opened as a web
// address (http:, https:) or a mail address (mailto:); anything else -- files, scripts, relative
// paths, text with spaces or characters a shell would act on -- opens nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace controls {

enum class LinkKind { None = 0, Web = 1, Mail = 2 };

enum class LinkClass { Refused, Web, Mail };

// Classifies a complete address: Web for "http://host..." or "https://host...", Mail for
// "mailto:local@domain[?query]", Refused for anything else. The scheme is matched in any case.
LinkClass classify_link(std::string_view address);

// The address a click on a link label opens, or nothing. A web link opens its address, or its
// text when the address is empty, if that is a web or mail address. A mail link opens "mailto:"
// followed by its text (the text may carry the "mailto:" itself), if that is a mail address.
std::optional<std::string> link_to_open(LinkKind kind, std::string_view address, std::string_view text);

}  // namespace controls

#include "controls/link_target.h"

#include <cctype>

namespace controls {
namespace {

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

bool is_alnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool is_hex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Characters an address may hold: the unreserved ones, percent escapes, and the delimiters a path
// or query needs. Left out on purpose are spaces, controls, quotes, backslashes, and the
// characters a command line acts on ($ ` ; | < > ( ) * ! ^ { }), which no address we open needs.
bool is_safe_text(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (is_alnum(c)) continue;
    switch (c) {
      case '-': case '.': case '_': case '~':
      case ':': case '/': case '?': case '#': case '[': case ']': case '@':
      case '&': case '+': case ',': case '=':
        continue;
      case '%':
        if (i + 2 < s.size() && is_hex(s[i + 1]) && is_hex(s[i + 2])) {
          i += 2;
          continue;
        }
        return false;
      default:
        return false;
    }
  }
  return true;
}

// A host name or address with an optional port: letters, digits, '.', '-', and ':' or brackets
// for ports and IPv6; it must begin with a letter, a digit or '['.
bool is_host(std::string_view host) {
  if (host.empty()) return false;
  if (!is_alnum(host[0]) && host[0] != '[') return false;
  for (char c : host) {
    if (!is_alnum(c) && c != '.' && c != '-' && c != ':' && c != '[' && c != ']') return false;
  }
  return true;
}

bool is_web(std::string_view address) {
  size_t scheme = 0;
  if (starts_with_nocase(address, "http://")) scheme = 7;
  else if (starts_with_nocase(address, "https://")) scheme = 8;
  else return false;
  if (!is_safe_text(address)) return false;
  const std::string_view rest = address.substr(scheme);
  const size_t end = rest.find_first_of("/?#");
  // No user part ("http://known.example@other.example"): the host shown is the host opened.
  return is_host(rest.substr(0, end));
}

bool is_local_part(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (char c : s) {
    if (!is_alnum(c) && c != '.' && c != '_' && c != '-' && c != '+' && c != '%') return false;
  }
  return true;
}

bool is_domain(std::string_view s) {
  if (s.empty()) return false;
  size_t label = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '.') {
      if (label == 0) return false;
      if (s[i - 1] == '-' || s[i - label] == '-') return false;
      label = 0;
    } else if (is_alnum(s[i]) || s[i] == '-') {
      ++label;
    } else {
      return false;
    }
  }
  return true;
}

bool is_mail(std::string_view address) {
  if (!starts_with_nocase(address, "mailto:")) return false;
  if (!is_safe_text(address)) return false;
  std::string_view rest = address.substr(7);
  const size_t query = rest.find('?');
  const std::string_view mailbox = rest.substr(0, query);
  const size_t at = mailbox.find('@');
  if (at == std::string_view::npos || mailbox.find('@', at + 1) != std::string_view::npos) return false;
  if (query != std::string_view::npos && rest.find('#', query) != std::string_view::npos) return false;
  return is_local_part(mailbox.substr(0, at)) && is_domain(mailbox.substr(at + 1));
}

}  // namespace

LinkClass classify_link(std::string_view address) {
  if (is_web(address)) return LinkClass::Web;
  if (is_mail(address)) return LinkClass::Mail;
  return LinkClass::Refused;
}

std::optional<std::string> link_to_open(LinkKind kind, std::string_view address, std::string_view text) {
  switch (kind) {
    case LinkKind::None:
      return std::nullopt;
    case LinkKind::Web: {
      const std::string_view target = address.empty() ? text : address;
      if (classify_link(target) == LinkClass::Refused) return std::nullopt;
      return std::string(target);
    }
    case LinkKind::Mail: {
      std::string target = starts_with_nocase(text, "mailto:") ? std::string(text) : "mailto:" + std::string(text);
      if (classify_link(target) != LinkClass::Mail) return std::nullopt;
      return target;
    }
  }
  return std::nullopt;
}

}  // namespace controls

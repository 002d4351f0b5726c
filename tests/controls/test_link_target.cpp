// What a link label may open: web and mail addresses only; files, scripts, relative paths and text
// a shell would act on open nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/link_target.h"
#include "platform/open_link.h"

using controls::LinkClass;
using controls::LinkKind;
using controls::classify_link;
using controls::link_to_open;

namespace {

TEST(LinkTarget, Classification) {
  struct Case {
    const char* address;
    LinkClass expected;
  } const cases[] = {
      {"http://www.example.com", LinkClass::Web},
      {"https://www.example.com/support/index.html?lang=en&x=1#top", LinkClass::Web},
      {"HTTPS://Example.COM", LinkClass::Web},
      {"http://example.com:8080/a%20b", LinkClass::Web},
      {"http://[::1]/", LinkClass::Web},
      {"mailto:support@example.com", LinkClass::Mail},
      {"MailTo:first.last+tag@mail.example.co.uk", LinkClass::Mail},
      {"mailto:support@example.com?subject=Hello", LinkClass::Mail},
      // Other schemes.
      {"file:///etc/passwd", LinkClass::Refused},
      {"javascript:alert(1)", LinkClass::Refused},
      {"ftp://example.com", LinkClass::Refused},
      {"smb://server/share", LinkClass::Refused},
      // No scheme at all: relative or absolute paths, bare host names.
      {"readme.txt", LinkClass::Refused},
      {"../../bin/sh", LinkClass::Refused},
      {"/usr/bin/xterm", LinkClass::Refused},
      {"www.example.com", LinkClass::Refused},
      {"support@example.com", LinkClass::Refused},
      {"", LinkClass::Refused},
      // Shell metacharacters, spaces and controls.
      {"http://example.com/;rm -rf ~", LinkClass::Refused},
      {"http://example.com/$(id)", LinkClass::Refused},
      {"http://example.com/`id`", LinkClass::Refused},
      {"http://example.com/a|b", LinkClass::Refused},
      {"http://example.com/a>b", LinkClass::Refused},
      {"http://example.com/\"quoted\"", LinkClass::Refused},
      {"http://example.com/it's", LinkClass::Refused},
      {"http://example.com/a b", LinkClass::Refused},
      {"http://example.com/\nline", LinkClass::Refused},
      {"http://example.com/a\\b", LinkClass::Refused},
      {"mailto:a@example.com;rm", LinkClass::Refused},
      {"mailto:$(id)@example.com", LinkClass::Refused},
      {"http://example.com/%zz", LinkClass::Refused},
      {"http://example.com/%4", LinkClass::Refused},
      // Malformed hosts and mailboxes.
      {"http://", LinkClass::Refused},
      {"https:///path", LinkClass::Refused},
      {"http://-rf/", LinkClass::Refused},
      {"http://user@evil.example/", LinkClass::Refused},
      {"mailto:", LinkClass::Refused},
      {"mailto:@example.com", LinkClass::Refused},
      {"mailto:someone@", LinkClass::Refused},
      {"mailto:a@b@example.com", LinkClass::Refused},
      {"mailto:.a@example.com", LinkClass::Refused},
      {"mailto:a@example..com", LinkClass::Refused},
      {"mailto:a@-example.com", LinkClass::Refused},
      {"mailto:a@example.com-", LinkClass::Refused},
      {"mailto:-oProxyCommand=x", LinkClass::Refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(classify_link(c.address), c.expected);
  }
}

TEST(LinkTarget, WhatAClickOpens) {
  struct Case {
    const char* name;
    LinkKind kind;
    const char* address;
    const char* text;
    const char* expected;  // nullptr: nothing opens
  } const cases[] = {
      {"web link opens its own text", LinkKind::Web, "", "https://www.example.com", "https://www.example.com"},
      {"an address wins over the text", LinkKind::Web, "https://example.com/a", "Visit us", "https://example.com/a"},
      {"a web link may carry a mail address", LinkKind::Web, "", "mailto:a@example.com", "mailto:a@example.com"},
      {"web link text that is a file", LinkKind::Web, "", "/etc/passwd", nullptr},
      {"web link address that is a script", LinkKind::Web, "javascript:x()", "https://example.com", nullptr},
      {"web link text with a command", LinkKind::Web, "", "calc.exe & del *", nullptr},
      {"mail link prefixes mailto", LinkKind::Mail, "", "support@example.com", "mailto:support@example.com"},
      {"mail link ignores the address", LinkKind::Mail, "https://example.com", "a@example.com",
       "mailto:a@example.com"},
      {"mail link text already a mailto", LinkKind::Mail, "", "mailto:a@example.com", "mailto:a@example.com"},
      {"mail link text not a mailbox", LinkKind::Mail, "", "https://example.com", nullptr},
      {"mail link text with an option", LinkKind::Mail, "", "-oProxyCommand=x@example.com", nullptr},
      {"no link kind", LinkKind::None, "https://example.com", "https://example.com", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> target = link_to_open(c.kind, c.address, c.text);
    if (c.expected) {
      ASSERT_TRUE(target.has_value());
      EXPECT_EQ(*target, c.expected);
    } else {
      EXPECT_FALSE(target.has_value()) << *target;
    }
  }
}

// The desktop opener refuses on its own what is neither a web nor a mail address, whoever calls it.
TEST(OpenLink, HandsOnlyWebAndMailAddressesToTheDesktop) {
  std::vector<std::string> handed;
  platform::set_open_link_hook([&](const std::string& a) {
    handed.push_back(a);
    return true;
  });
  struct Case {
    const char* address;
    bool handed;
  } const cases[] = {
      {"https://example.com", true}, {"HTTP://example.com", true},  {"mailto:a@example.com", true},
      {"file:///etc/passwd", false}, {"javascript:alert(1)", false}, {"/usr/bin/xterm", false},
      {"httpx://example.com", false}, {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    handed.clear();
    EXPECT_EQ(platform::open_link(c.address), c.handed);
    EXPECT_EQ(handed.size(), c.handed ? 1u : 0u);
  }
  platform::clear_open_link_hook();
}

}  // namespace

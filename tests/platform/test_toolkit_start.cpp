// The toolkit's GL setting while it starts, and the environment left as it was afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/toolkit_start.h"

namespace {

std::optional<std::string> Setting() {
  const char* v = std::getenv("GDK_GL");
  return v ? std::optional<std::string>(v) : std::nullopt;
}

void Put(const std::optional<std::string>& v) {
  if (v)
    setenv("GDK_GL", v->c_str(), 1);
  else
    unsetenv("GDK_GL");
}

TEST(ToolkitStart, TurnsTheToolkitsGlOffWhileItStartsAndLeavesTheUsersSettingAlone) {
  const std::optional<std::string> outside = Setting();
  struct Case {
    std::optional<std::string> before, during;
  };
  const Case cases[] = {
      {std::nullopt, "disable"},  // nothing set: GL off while the toolkit starts
      {"always", "always"},       // the user's own setting wins
      {"", ""},                   // set, even to nothing
  };
  for (const Case& c : cases) {
    Put(c.before);
    {
      const platform::ToolkitStart start;
      EXPECT_EQ(Setting(), c.during) << (c.before ? *c.before : "(unset)");
    }
    EXPECT_EQ(Setting(), c.before) << "the environment after the start";
  }
  Put(outside);
}

}  // namespace

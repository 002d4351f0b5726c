#include "platform/toolkit_start.h"

#include <cstdlib>

namespace platform {

namespace {
constexpr const char* kGlSetting = "GDK_GL";
}

ToolkitStart::ToolkitStart() {
  const char* user = std::getenv(kGlSetting);
  if (user) return;
  set_ = setenv(kGlSetting, "disable", 0) == 0;
}

ToolkitStart::~ToolkitStart() {
  if (set_) unsetenv(kGlSetting);
}

}  // namespace platform

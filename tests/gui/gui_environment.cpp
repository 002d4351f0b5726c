// Every GUI test process gets its own display (unless DISPLAY is set) and wxWidgets without a main
// loop, set up once before its tests and taken down after them.
#include <gtest/gtest.h>

#include <string>

#include "platform/gui_test_harness.h"

namespace {

class GuiEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(platform::gui_test::start_display(&error)) << error;
    ASSERT_TRUE(platform::gui_test::start_wx(&error)) << error;
  }
  void TearDown() override { platform::gui_test::stop(); }
};

testing::Environment* const g_environment = testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

// Under LeakSanitizer, the system GUI libraries' process-lifetime allocations are not ours to
// report (see tests/lsan.supp); everything else still is.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" LINNET_SOURCE_DIR "/tests/lsan.supp";
}

// The message box's hook (how unattended runs answer questions) and the assert handler that
// prints instead of opening a dialog.
#include <gtest/gtest.h>

#include <string>
#include <wx/debug.h>
#include <wx/defs.h>

#include "platform/assert_handler.h"
#include "platform/message_box.h"

namespace {

TEST(MessageBox, HookAnswersInPlaceOfTheUser) {
  struct Case {
    int answer;
    long style;
  } cases[] = {{wxYES, wxYES_NO | wxICON_QUESTION}, {wxNO, wxYES_NO}, {wxOK, wxOK}};
  for (const Case& c : cases) {
    wxString seen_text, seen_caption;
    long seen_style = 0;
    platform::set_message_box_hook([&](const wxString& text, const wxString& caption, long style) {
      seen_text = text;
      seen_caption = caption;
      seen_style = style;
      return c.answer;
    });
    EXPECT_EQ(platform::message_box("View The DWG?", "Linnet", c.style), c.answer);
    EXPECT_EQ(seen_text, "View The DWG?");
    EXPECT_EQ(seen_caption, "Linnet");
    EXPECT_EQ(seen_style, c.style);
  }
  platform::clear_message_box_hook();
}

TEST(AssertHandler, PrintsAndCarriesOn) {
  platform::install_printing_assert_handler();
  testing::internal::CaptureStderr();
  wxFAIL_MSG("checked on purpose");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("checked on purpose"), std::string::npos) << err;
  EXPECT_NE(err.find("test_message_box.cpp"), std::string::npos) << err;
}

}  // namespace

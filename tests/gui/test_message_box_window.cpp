// The program's message box: lines break between words only, so a path stays whole on its line,
// and the box is wide enough for its whole title.
#include <gtest/gtest.h>

#include <memory>
#include <wx/dialog.h>
#include <wx/stattext.h>

#include "platform/message_box.h"

namespace {

TEST(MessageBoxWindow, LinesBreakBetweenWordsOnly) {
  // One pixel per character: easy to follow.
  const auto measure = [](const wxString& s) { return static_cast<int>(s.length()); };
  struct Case {
    const char* text;
    int width;
    const char* expected;
  } cases[] = {
      {"short", 20, "short"},
      {"one two three four", 9, "one two\nthree\nfour"},
      {"Cannot write in:\n\n/a/very/long/path/that/is/wider/than/a/line", 10,
       "Cannot\nwrite in:\n\n/a/very/long/path/that/is/wider/than/a/line"},
      {"a /long/path/here b", 4, "a\n/long/path/here\nb"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(platform::wrap_between_words(c.text, c.width, measure).utf8_string(), c.expected) << c.text;
}

TEST(MessageBoxWindow, WideEnoughForItsTitleAndThePathWhole) {
  const wxString path = "/home/somebody/drawings/of/a/long/project/name/plan-2026-final.dwg";
  const wxString title = "Brenmark Raster to Vector, a long title that GTK would cut";
  std::unique_ptr<wxDialog> box = platform::make_message_box("The folder does not exist:\n\n" + path, title,
                                                             wxOK | wxICON_ERROR);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetTitle(), title);
  EXPECT_GE(box->GetSize().x, box->GetTextExtent(title).x + 100);
  bool path_whole = false;
  for (wxWindow* w : box->GetChildren())
    if (auto* t = dynamic_cast<wxStaticText*>(w)) path_whole |= t->GetLabel().Contains("\n" + path);
  EXPECT_TRUE(path_whole);
  EXPECT_NE(box->FindWindow(wxID_OK), nullptr);
  std::unique_ptr<wxDialog> question = platform::make_message_box("View The DWG?", title, wxYES_NO);
  EXPECT_NE(question->FindWindow(wxID_YES), nullptr);
  EXPECT_NE(question->FindWindow(wxID_NO), nullptr);
  EXPECT_EQ(question->GetEscapeId(), wxID_NO);
}

}  // namespace

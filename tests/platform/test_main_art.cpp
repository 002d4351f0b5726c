// The main dialog's artwork: the application icon, the link labels' hand cursor and the Help
// button's face are compiled in with the sizes the dialog expects.
#include <gtest/gtest.h>

#include <wx/bitmap.h>
#include <wx/imagbmp.h>
#include <wx/image.h>

#include "platform/cursors.h"
#include "platform/resources.h"
#include "res/ids.h"

namespace {

TEST(MainArt, AppIconIs32SquareWithTransparentCorners) {
  const wxBitmap icon = platform::load_icon(res::kIdiAppIcon);
  ASSERT_TRUE(icon.IsOk());
  EXPECT_EQ(icon.GetSize(), wxSize(32, 32));
  const wxImage image = icon.ConvertToImage();
  ASSERT_TRUE(image.HasMask() || image.HasAlpha());
  EXPECT_TRUE(image.IsTransparent(0, 0));
  EXPECT_FALSE(image.IsTransparent(16, 16));
}

TEST(MainArt, HelpFaceIs14By16OnMagenta) {
  const wxBitmap face = platform::load_bitmap(res::kIdcHelp);
  ASSERT_TRUE(face.IsOk());
  EXPECT_EQ(face.GetSize(), wxSize(14, 16));
  const wxImage image = face.ConvertToImage();
  // The corners are the transparent colour; the balloon's middle is not.
  for (const wxPoint p : {wxPoint(0, 0), wxPoint(13, 0), wxPoint(13, 15)}) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(image.GetRed(p.x, p.y), 255);
    EXPECT_EQ(image.GetGreen(p.x, p.y), 0);
    EXPECT_EQ(image.GetBlue(p.x, p.y), 255);
  }
  EXPECT_NE(image.GetGreen(7, 8), 0);
}

TEST(MainArt, HandCursorIs32SquareWithItsHotSpotOnTheDrawing) {
  const wxImage image = platform::load_cursor_image(res::kIdcHandCursor);
  ASSERT_TRUE(image.IsOk());
  EXPECT_EQ(image.GetSize(), wxSize(32, 32));
  ASSERT_TRUE(image.HasOption(wxIMAGE_OPTION_CUR_HOTSPOT_X));
  ASSERT_TRUE(image.HasOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y));
  const int x = image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X);
  const int y = image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y);
  ASSERT_TRUE(x >= 0 && x < 32 && y >= 0 && y < 32) << x << "," << y;
  // The point that clicks is a drawn pixel (the fingertip), not the transparent ground.
  EXPECT_FALSE(image.IsTransparent(x, y));
}

TEST(MainArt, UnknownCursorIsNone) {
  EXPECT_EQ(platform::find_cursor_resource(99999), nullptr);
  EXPECT_FALSE(platform::load_cursor_image(99999).IsOk());
}

}  // namespace

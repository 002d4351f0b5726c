// Building a dialog from a template: each kind of control becomes the right window, at the place
// its dialog units give under the dialog's font, with its number, text and style.
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "res/ids.h"

using platform::ControlKind;
using platform::DialogControl;

namespace {

const DialogControl kControls[] = {
    {ControlKind::Label, 1100, "Name:", 0, 7, 9, 40, 8, platform::StyleRight},
    {ControlKind::Edit, 1101, "first", 0, 50, 7, 100, 12, platform::StyleSunken},
    {ControlKind::PushButton, 1102, "Go", 0, 160, 6, 50, 14, platform::StyleDefault},
    {ControlKind::CheckBox, 1103, "Check \xC3\xA9t\xC3\xA9", 0, 7, 26, 80, 10, platform::StyleDisabled},
    {ControlKind::RadioButton, 1104, "One", 0, 7, 40, 40, 10, platform::StyleGroup},
    {ControlKind::RadioButton, 1105, "Two", 0, 50, 40, 40, 10, platform::StyleNone},
    {ControlKind::ComboBox, 1106, nullptr, 0, 100, 40, 80, 60, platform::StyleNone},
    {ControlKind::GroupBox, 1107, "Frame", 0, 4, 56, 200, 30, platform::StyleNone},
    {ControlKind::Separator, 1108, nullptr, 0, 0, 90, 220, 1, platform::StyleNone},
    {ControlKind::Placeholder, 1109, nullptr, 0, 10, 95, 60, 10, platform::StyleHidden},
    {ControlKind::Bitmap, 1110, nullptr, res::kIdbRasterPicture, 100, 95, 25, 21, platform::StyleBorder},
    {ControlKind::Bitmap, 1111, nullptr, 99999, 150, 95, 25, 21, platform::StyleNone},  // no such bitmap
};

const platform::DialogTemplate kTemplate = {900, "Built", 220, 120, "Arial", 8, true, kControls};

template <class T>
T* find(wxDialog& dlg, int id) {
  return dynamic_cast<T*>(dlg.FindWindow(id));
}

TEST(DialogBuilder, EveryKindOfControl) {
  wxDialog dlg(nullptr, wxID_ANY, "");
  const platform::DialogBaseUnits base = platform::build_dialog(dlg, kTemplate);
  EXPECT_GT(base.cx, 0);
  EXPECT_GT(base.cy, 0);
  EXPECT_EQ(base.cx, platform::measure_base_units(dlg).cx);
  EXPECT_EQ(dlg.GetTitle(), "Built");
  EXPECT_EQ(dlg.GetClientSize(), platform::dialog_units_to_pixels(wxSize(220, 120), base));
  EXPECT_EQ(dlg.GetFont().GetPointSize(), 8);

  // Controls whose size the template fixes sit exactly where their units say.
  for (int id : {1100, 1101, 1102, 1107, 1109}) {
    const DialogControl* c = nullptr;
    for (const DialogControl& k : kControls)
      if (k.id == id) c = &k;
    ASSERT_NE(c, nullptr);
    wxWindow* w = dlg.FindWindow(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(w->GetRect(), platform::dialog_units_to_pixels(wxRect(c->x, c->y, c->cx, c->cy), base)) << id;
  }

  ASSERT_NE(find<wxStaticText>(dlg, 1100), nullptr);
  EXPECT_EQ(find<wxStaticText>(dlg, 1100)->GetLabel(), "Name:");
  ASSERT_NE(find<wxTextCtrl>(dlg, 1101), nullptr);
  EXPECT_EQ(find<wxTextCtrl>(dlg, 1101)->GetValue(), "first");
  ASSERT_NE(find<wxButton>(dlg, 1102), nullptr);
  EXPECT_EQ(dlg.GetDefaultItem(), find<wxButton>(dlg, 1102));
  ASSERT_NE(find<wxCheckBox>(dlg, 1103), nullptr);
  EXPECT_EQ(find<wxCheckBox>(dlg, 1103)->GetLabel(), wxString::FromUTF8("Check \xC3\xA9t\xC3\xA9"));
  EXPECT_FALSE(find<wxCheckBox>(dlg, 1103)->IsEnabled());
  ASSERT_NE(find<wxRadioButton>(dlg, 1104), nullptr);
  ASSERT_NE(find<wxRadioButton>(dlg, 1105), nullptr);
  EXPECT_TRUE(find<wxRadioButton>(dlg, 1104)->HasFlag(wxRB_GROUP));
  EXPECT_FALSE(find<wxRadioButton>(dlg, 1105)->HasFlag(wxRB_GROUP));
  ASSERT_NE(find<wxComboBox>(dlg, 1106), nullptr);
  ASSERT_NE(find<wxStaticBox>(dlg, 1107), nullptr);
  ASSERT_NE(find<wxStaticLine>(dlg, 1108), nullptr);
  EXPECT_FALSE(dlg.FindWindow(1109)->IsShown());
  // A picture takes its bitmap's size; a missing bitmap gives an empty picture, not a failure.
  auto* picture = find<wxStaticBitmap>(dlg, 1110);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->GetBitmap().GetSize(), platform::load_bitmap(res::kIdbRasterPicture).GetSize());
  EXPECT_GE(picture->GetSize().x, picture->GetBitmap().GetWidth());
  auto* missing = find<wxStaticBitmap>(dlg, 1111);
  ASSERT_NE(missing, nullptr);
  EXPECT_FALSE(missing->GetBitmap().IsOk());
}

TEST(DialogBuilder, IconsScaleAndKeepTransparency) {
  const wxBitmap natural = platform::load_icon(res::kIdiProgressIcon);
  ASSERT_TRUE(natural.IsOk());
  EXPECT_EQ(natural.GetSize(), wxSize(32, 32));
  const wxBitmap big = platform::load_icon(res::kIdiProgressIcon, wxSize(48, 48));
  ASSERT_TRUE(big.IsOk());
  EXPECT_EQ(big.GetSize(), wxSize(48, 48));
  const wxImage image = big.ConvertToImage();
  // The corner stays transparent after scaling.
  ASSERT_TRUE(image.HasAlpha() || image.HasMask());
  EXPECT_TRUE(image.IsTransparent(0, 0));
  EXPECT_FALSE(image.IsTransparent(24, 24));
  EXPECT_FALSE(platform::load_icon(99999).IsOk());
  EXPECT_FALSE(platform::load_bitmap(99999).IsOk());
}

}  // namespace

namespace {

// Every text of every dialog resource shows whole in its control, in both languages: a label
// narrower than its text is cut off on screen.
TEST(DialogResources, EveryTextFitsItsControl) {
  for (const platform::DialogResource& r : platform::dialog_resources()) {
    wxDialog dlg(nullptr, wxID_ANY, "");
    platform::build_dialog(dlg, *r.dialog);
    for (wxWindow* child : dlg.GetChildren()) {
      const bool text_control = dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxCheckBox*>(child) ||
                                dynamic_cast<wxRadioButton*>(child);
      if (!text_control || child->GetLabel().empty()) continue;
      EXPECT_LE(child->GetBestSize().x, child->GetSize().x)
          << "dialog " << r.id << (r.language == platform::Language::French ? " (French)" : " (English)") << ": \""
          << child->GetLabel().utf8_string() << "\"";
    }
  }
}

}  // namespace

namespace {

// The banners reach the right edge of their dialogs in both languages, whatever the font gives.
TEST(DialogResources, BannersReachTheRightEdge) {
  for (platform::Language language : {platform::Language::English, platform::Language::French}) {
    for (int id : {res::kIddMain, res::kIddProgress}) {
      SCOPED_TRACE(testing::Message() << "dialog " << id);
      const platform::DialogTemplate* t = platform::find_dialog(id, language);
      ASSERT_NE(t, nullptr);
      wxDialog dlg(nullptr, wxID_ANY, "");
      platform::build_dialog(dlg, *t);
      bool found = false;
      for (wxWindow* w : dlg.GetChildren()) {
        auto* picture = dynamic_cast<wxStaticBitmap*>(w);
        if (!picture || picture->GetPosition() != wxPoint(0, 0)) continue;
        found = true;
        EXPECT_GE(picture->GetRect().GetRight() + 1, dlg.GetClientSize().x);
        EXPECT_GE(picture->GetBitmap().GetWidth(), dlg.GetClientSize().x);
      }
      EXPECT_TRUE(found);
    }
  }
}

}  // namespace

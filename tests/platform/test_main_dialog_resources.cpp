// The main dialog, the About box and the string table: both languages lay out the same controls,
// the French texts are translations, and every string exists in both languages.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <wx/image.h>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"

using platform::ControlKind;
using platform::DialogControl;
using platform::DialogTemplate;
using platform::Language;

namespace {

std::string str(const char* s) { return s ? s : ""; }

const DialogControl* find_control(const DialogTemplate& t, int id) {
  for (const DialogControl& c : t.controls)
    if (c.id == id) return &c;
  return nullptr;
}

struct Pair {
  const DialogTemplate* en;
  const DialogTemplate* fr;
};

Pair both(int id) {
  return {platform::find_dialog(id, Language::English), platform::find_dialog(id, Language::French)};
}

TEST(MainDialogResources, BothLanguagesHaveTheSameControlsInTheSamePlaces) {
  for (int id : {res::kIddMain, res::kIddAbout}) {
    SCOPED_TRACE(testing::Message() << "dialog " << id);
    const Pair p = both(id);
    ASSERT_NE(p.en, nullptr);
    ASSERT_NE(p.fr, nullptr);
    EXPECT_NE(p.en, p.fr) << "the French template is missing and English stands in";
    EXPECT_EQ(p.en->id, id);
    EXPECT_EQ(p.fr->id, id);
    EXPECT_TRUE(p.en->caption);
    EXPECT_TRUE(p.fr->caption);
    // The main dialog's title is the program's name; the About box's says "About" in each language.
    EXPECT_EQ(str(p.en->title) == str(p.fr->title), id == res::kIddMain);
    EXPECT_EQ(p.en->cx, p.fr->cx);
    EXPECT_EQ(p.en->cy, p.fr->cy);
    EXPECT_STREQ(p.en->font_face, "MS Sans Serif");
    EXPECT_STREQ(p.fr->font_face, "MS Sans Serif");
    EXPECT_EQ(p.en->font_points, 8);
    EXPECT_EQ(p.fr->font_points, 8);
    ASSERT_EQ(p.en->controls.size(), p.fr->controls.size());
    for (const DialogTemplate* t : {p.en, p.fr}) {
      std::set<int> ids;
      for (const DialogControl& c : t->controls) {
        if (c.id >= 0) {
          EXPECT_TRUE(ids.insert(c.id).second) << "control " << c.id << " twice";
        }
        // Every control that is more than a decoration line shows inside the dialog.
        if (c.kind != ControlKind::Separator && c.kind != ControlKind::Bitmap) {
          EXPECT_GE(c.x, 0) << c.id;
          EXPECT_LE(c.x + c.cx, t->cx) << c.id << " " << str(c.text);
          EXPECT_LE(c.y + (c.kind == ControlKind::ComboBox ? 14 : c.cy), t->cy) << c.id << " " << str(c.text);
        }
      }
    }
    for (size_t i = 0; i < p.en->controls.size(); ++i) {
      const DialogControl& a = p.en->controls[i];
      const DialogControl& b = p.fr->controls[i];
      SCOPED_TRACE(testing::Message() << "control #" << i << " (" << a.id << " " << str(a.text) << ")");
      EXPECT_EQ(a.kind, b.kind);
      EXPECT_EQ(a.id, b.id);
      EXPECT_EQ(a.resource, b.resource);
      EXPECT_EQ(a.style, b.style);
      // Same rows everywhere; the labels with longer French texts (and the input field after the
      // first of them) may be wider or start later.
      EXPECT_EQ(a.y, b.y);
      EXPECT_EQ(a.cy, b.cy);
      const bool widened = id == res::kIddMain && (str(a.text) == "Input image file:" ||
                                                   str(a.text) == "Output Type:" || a.id == res::kIdcInputPath);
      if (!widened) {
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.cx, b.cx);
      } else {
        EXPECT_TRUE(a.x == b.x || a.x + a.cx == b.x + b.cx) << "starts or ends in the same place";
        // A widened label still ends before the control to its right on the same row begins.
        const DialogControl& next = p.fr->controls[i + 1];
        if (b.kind == ControlKind::Label) {
          EXPECT_GE(b.cx, a.cx);
          EXPECT_LT(b.x + b.cx, next.x);
        }
      }
      EXPECT_EQ(a.text == nullptr, b.text == nullptr);
    }
  }
}

// The numbered controls that code addresses, with their kinds and places.
TEST(MainDialogResources, NumberedControls) {
  struct Case {
    int dialog, id;
    ControlKind kind;
    int x, y, cx, cy;
  } cases[] = {
      {res::kIddMain, res::kIdcInputPath, ControlKind::Edit, 233, 77, 186, 14},
      {res::kIddMain, res::kIdcBrowseInput, ControlKind::PushButton, 419, 77, 16, 14},
      {res::kIddMain, res::kIdcPreview, ControlKind::Placeholder, 11, 76, 139, 178},
      {res::kIddMain, res::kIdcCenterline, ControlKind::RadioButton, 284, 121, 56, 10},
      {res::kIddMain, res::kIdcOutline, ControlKind::RadioButton, 374, 121, 44, 10},
      {res::kIddMain, res::kIdcWhite, ControlKind::RadioButton, 285, 142, 36, 10},
      {res::kIddMain, res::kIdcBlack, ControlKind::RadioButton, 374, 142, 36, 10},
      {res::kIddMain, res::kIdcVersion, ControlKind::ComboBox, 284, 164, 128, 109},
      {res::kIddMain, res::kIdcFileType, ControlKind::ComboBox, 284, 187, 128, 90},
      {res::kIddMain, res::kIdcIgnoreColor, ControlKind::CheckBox, 285, 211, 124, 10},
      {res::kIddMain, res::kIdcOutputPath, ControlKind::Edit, 220, 242, 200, 14},
      {res::kIddMain, res::kIdcBrowseOutput, ControlKind::PushButton, 418, 242, 16, 14},
      {res::kIddMain, res::kIdcHelp, ControlKind::PushButton, 8, 271, 52, 16},
      {res::kIddMain, res::kIdcConvert, ControlKind::PushButton, 336, 269, 50, 18},
      {res::kIddMain, res::kIdCancel, ControlKind::PushButton, 387, 271, 45, 16},
      {res::kIddAbout, res::kIdOk, ControlKind::PushButton, 190, 7, 50, 14},
      {res::kIddAbout, res::kIdcWebLink, ControlKind::Label, 43, 41, 110, 8},
      {res::kIddAbout, res::kIdcMailLink, ControlKind::Label, 43, 55, 110, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " control " << c.id);
    const DialogTemplate* t = platform::find_dialog(c.dialog, Language::English);
    ASSERT_NE(t, nullptr);
    const DialogControl* ctl = find_control(*t, c.id);
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(ctl->kind, c.kind);
    EXPECT_EQ(wxRect(ctl->x, ctl->y, ctl->cx, ctl->cy), wxRect(c.x, c.y, c.cx, c.cy));
  }
}

TEST(MainDialogResources, RadioButtonsFormTwoGroupsAndOnlyOkIsDefault) {
  const DialogTemplate* main = platform::find_dialog(res::kIddMain, Language::English);
  const DialogTemplate* about = platform::find_dialog(res::kIddAbout, Language::English);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(about, nullptr);
  struct Case {
    int id;
    bool starts_group;
  } radios[] = {{res::kIdcCenterline, true}, {res::kIdcOutline, false}, {res::kIdcWhite, true}, {res::kIdcBlack, false}};
  for (const Case& c : radios) {
    const DialogControl* ctl = find_control(*main, c.id);
    ASSERT_NE(ctl, nullptr) << c.id;
    EXPECT_EQ((ctl->style & platform::StyleGroup) != 0, c.starts_group) << c.id;
  }
  // Enter in the main dialog ends it through OK, not through "Convert".
  for (const DialogControl& c : main->controls) EXPECT_EQ(c.style & platform::StyleDefault, 0u) << c.id;
  const DialogControl* ok = find_control(*about, res::kIdOk);
  ASSERT_NE(ok, nullptr);
  EXPECT_NE(ok->style & platform::StyleDefault, 0u);
}

// Each text as the English template has it and as the French one must have it; `same` marks the
// few that read the same in both.
TEST(MainDialogResources, FrenchTexts) {
  struct Case {
    int dialog;
    const char* en;
    const char* fr;
    bool same;
  } cases[] = {
      {res::kIddMain, "Input image file:", "Fichier source image:", false},
      {res::kIddMain, "Options", "Options", true},
      {res::kIddMain, "Line type:", "Ligne DWG:", false},
      {res::kIddMain, "Centerline", "Axe", false},
      {res::kIddMain, "Outline", "Contour", false},
      {res::kIddMain, "Image background:", "Arri\xC3\xA8re-plan image:", false},
      {res::kIddMain, "White", "Blanc", false},
      {res::kIddMain, "Black", "Noir", false},
      {res::kIddMain, "DWG/DXF Version:", "Version DWG/DXF :", false},
      {res::kIddMain, "Output Type:", "Format fichier cible:", false},
      {res::kIddMain, "Ignore differences in color", "Ignorer les diff\xC3\xA9rences de couleurs", false},
      {res::kIddMain, "Output File:", "Fichier cible:", false},
      {res::kIddMain, "Help", "Aide", false},
      {res::kIddMain, "Convert", "Convertir", false},
      {res::kIddMain, "Cancel", "Annuler", false},
      {res::kIddAbout, "Quillon Version 2.62", "Quillon version 2.62", false},
      {res::kIddAbout, "OK", "OK", true},
      {res::kIddAbout, "https://linnet.example.org", "https://linnet.example.org", true},
      {res::kIddAbout, "support@linnet.example.org", "support@linnet.example.org", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dialog " << c.dialog << " \"" << c.en << "\"");
    const Pair p = both(c.dialog);
    ASSERT_NE(p.en, nullptr);
    ASSERT_NE(p.fr, nullptr);
    ASSERT_EQ(p.en->controls.size(), p.fr->controls.size());
    size_t index = p.en->controls.size();
    for (size_t i = 0; i < p.en->controls.size(); ++i)
      if (str(p.en->controls[i].text) == c.en) index = i;
    ASSERT_LT(index, p.en->controls.size()) << "no such English text";
    const std::string fr = str(p.fr->controls[index].text);
    EXPECT_EQ(fr, c.fr);
    EXPECT_EQ(fr == c.en, c.same);
  }
  const Pair main = both(res::kIddMain);
  ASSERT_NE(main.en, nullptr);
  EXPECT_EQ(str(main.en->title), "Brenmark Quillon 2022");
  const Pair about = both(res::kIddAbout);
  ASSERT_NE(about.en, nullptr);
  EXPECT_EQ(str(about.en->title), "About Quillon 2022");
  ASSERT_NE(about.fr, nullptr);
  EXPECT_EQ(str(about.fr->title), "\xC3\x80 propos de Quillon 2022");
}

TEST(MainDialogResources, BannerExistsAndSpansTheDialog) {
  const DialogTemplate* main = platform::find_dialog(res::kIddMain, Language::English);
  ASSERT_NE(main, nullptr);
  bool shown = false;
  for (const DialogControl& c : main->controls) shown |= c.kind == ControlKind::Bitmap && c.resource == res::kIdbMainBanner;
  EXPECT_TRUE(shown);
  const char* const* xpm = nullptr;
  for (const platform::ImageResource& r : platform::bitmap_resources())
    if (r.id == res::kIdbMainBanner) xpm = r.xpm;
  ASSERT_NE(xpm, nullptr);
  wxImage image(xpm);
  ASSERT_TRUE(image.IsOk());
  // At the usual 6 x 13 base units the dialog is 671 pixels wide; the banner covers it.
  EXPECT_GE(image.GetWidth(), platform::dialog_units_to_pixels(wxSize(main->cx, main->cy), {6, 13}).x);
}

TEST(MainDialogResources, StringTableInBothLanguages) {
  struct Case {
    int id;
    const char* en;
    const char* fr;  // nullptr: any translation
  } cases[] = {
      {res::kIdsAboutMenu, "&About Quillon...", nullptr},
      {res::kIdsViewDrawing, "View The DWG?", nullptr},
      {res::kIdsHelpFile, "Quillon.chm", "Quillon_FR.chm"},
      {res::kIdsAbout, "&About", nullptr},
      {res::kIdsHelp, "&Help", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "string " << c.id);
    const std::string en = res::load_string(c.id, Language::English);
    const std::string fr = res::load_string(c.id, Language::French);
    EXPECT_EQ(en, c.en);
    EXPECT_FALSE(fr.empty());
    EXPECT_NE(fr, en);
    if (c.fr) {
      EXPECT_EQ(fr, c.fr);
    }
    // Menu texts keep one mnemonic in both languages.
    EXPECT_EQ(en.find('&') != std::string::npos, fr.find('&') != std::string::npos);
  }
  std::set<int> ids;
  for (const res::StringResource& s : res::string_resources()) {
    EXPECT_TRUE(ids.insert(s.id).second) << s.id;
    // Every text of the program's own has its French translation.
    ASSERT_NE(s.french, nullptr) << s.id;
    EXPECT_STRNE(s.french, s.english) << s.id;
  }
  EXPECT_STREQ(res::load_string(99999, Language::English), "");
  EXPECT_STREQ(res::load_string(99999, Language::French), "");
  EXPECT_STREQ(res::load_string(104, Language::French), "");
}

}  // namespace

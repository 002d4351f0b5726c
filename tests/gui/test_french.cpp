// Under a French locale every text a user meets is French: the main dialog, its message boxes,
// the progress dialog, the About box and the toolkit's own texts (the stock buttons, GTK's
// catalogue that the file chooser takes its texts from). Screen grabs of each for the documentation.
#include <gtest/gtest.h>

#include <libintl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/stockitem.h>
#include <wx/toplevel.h>

#include "app/main_dialog.h"
#include "app/wait_dialog.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "platform/translations.h"
#include "res/ids.h"
#include "res/strings.h"

namespace fs = std::filesystem;
using platform::Language;
using platform::gui_test::pump_for;

namespace {

fs::path ShotDir() {
  const char* dir = std::getenv("LINNET_SCREENSHOT_DIR");
  fs::path out = dir && *dir ? fs::path(dir) : fs::path(LINNET_BINARY_DIR) / "screenshots";
  fs::create_directories(out);
  return out;
}

// The share of the image's pixels that have its most common colour.
double CommonestColourShare(const wxImage& image) {
  std::map<unsigned long, size_t> counts;
  const unsigned char* rgb = image.GetData();
  const size_t pixels = static_cast<size_t>(image.GetWidth()) * static_cast<size_t>(image.GetHeight());
  size_t most = 0;
  for (size_t i = 0; i < pixels; ++i, rgb += 3)
    most = std::max(most, ++counts[(rgb[0] * 256ul + rgb[1]) * 256ul + rgb[2]]);
  return pixels ? static_cast<double>(most) / static_cast<double>(pixels) : 1.0;
}

// Grabs a window as it shows on the screen into the documentation's pictures; a grab of one
// colour (a window not yet drawn, or covered) does not count.
void Save(const wxRect& rect, const char* name) {
  const wxImage image = platform::gui_test::grab_screen(rect);
  ASSERT_TRUE(image.IsOk()) << name;
  EXPECT_LT(CommonestColourShare(image), 0.97) << name << " is (nearly) one colour: the window was not drawn";
  EXPECT_TRUE(image.SaveFile((ShotDir() / name).string(), wxBITMAP_TYPE_PNG)) << name;
}

// The texts of a window's labels, buttons, check boxes, radio buttons and frames, in child order.
std::vector<std::string> Texts(wxWindow& window) {
  std::vector<std::string> texts;
  for (wxWindow* child : window.GetChildren()) {
    if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child) || dynamic_cast<wxCheckBox*>(child) ||
        dynamic_cast<wxRadioButton*>(child) || dynamic_cast<wxStaticBox*>(child))
      texts.push_back(child->GetLabel().utf8_string());
  }
  return texts;
}

// Words that are the same in both languages.
const std::set<std::string> kSameInBoth = {"", "...", "Options", "OK", "https://linnet.example.org",
                                           "support@linnet.example.org"};

void ExpectAllTranslated(const std::vector<std::string>& en, const std::vector<std::string>& fr, const char* what) {
  ASSERT_EQ(en.size(), fr.size()) << what;
  for (size_t i = 0; i < en.size(); ++i) {
    if (kSameInBoth.count(en[i])) continue;
    EXPECT_NE(en[i], fr[i]) << what << ": \"" << en[i] << "\" is not translated";
  }
}

// Runs `act` while a modal window of type T is up, then ends it with `end_id`.
template <typename T>
bool WhileModal(const std::function<void()>& open, const std::function<void(T&)>& act, int end_id) {
  bool seen = false;
  int ticks = 0;
  platform::gui_test::Ticker script(100, [&] {
    for (wxWindow* w : wxTopLevelWindows) {
      auto* t = dynamic_cast<T*>(w);
      if (!t || !t->IsModal() || seen) continue;
      if (++ticks < 6) return;  // let it draw
      seen = true;
      act(*t);
      t->EndModal(end_id);
    }
  });
  open();
  return seen;
}

class French : public testing::Test {
 protected:
  void TearDown() override {
    platform::use_language(Language::English);
    platform::clear_resource_language();
    platform::clear_message_box_hook();
  }
};

TEST_F(French, ToolkitTextsComeInFrench) {
  ASSERT_TRUE(platform::use_language(Language::French)) << "no French locale here: run scripts/setup";
  EXPECT_EQ(wxGetStockLabel(wxID_CANCEL, wxSTOCK_NOFLAGS), "Annuler");
  EXPECT_EQ(wxGetStockLabel(wxID_SAVE, wxSTOCK_NOFLAGS), "Enregistrer");
  EXPECT_EQ(wxGetStockLabel(wxID_YES, wxSTOCK_NOFLAGS), "Oui");
  EXPECT_EQ(wxGetStockLabel(wxID_NO, wxSTOCK_NOFLAGS), "Non");
  // GTK's own catalogue, which the file chooser's labels come from.
  EXPECT_STREQ(dgettext("gtk30", "_Cancel"), "A_nnuler");
  // Numbers keep their point: the drawing files are written with it.
  EXPECT_EQ(wxString::Format("%.1f", 1.5), "1.5");
  platform::use_language(Language::English);
  EXPECT_EQ(wxGetStockLabel(wxID_CANCEL, wxSTOCK_NOFLAGS), "Cancel");
}

TEST_F(French, EveryWindowOfTheProgramIsFrench) {
  std::vector<std::string> main_en, about_en, progress_en;
  {
    platform::use_language(Language::English);
    CLinnetDlg main;
    main.InitDialog();
    main_en = Texts(main);
    CAboutDlg about;
    about.InitDialog();
    about_en = Texts(about);
    about_en.push_back(about.GetTitle().utf8_string());
    CDlgTitle progress;
    progress.InitDialog();
    progress_en = Texts(progress);
  }
  ASSERT_TRUE(platform::use_language(Language::French)) << "no French locale here: run scripts/setup";

  CLinnetDlg main;
  main.Show();
  main.InitDialog();
  main.Raise();
  pump_for(300);
  ExpectAllTranslated(main_en, Texts(main), "main dialog");
  EXPECT_TRUE(CLinnetDlg::InputFilter().StartsWith("Fichiers image (")) << CLinnetDlg::InputFilter();
  EXPECT_TRUE(CLinnetDlg::OutputFilter(1).StartsWith("Fichiers AutoCAD (*.dxf)|")) << CLinnetDlg::OutputFilter(1);
  Save(main.GetScreenRect(), "main-dialog-fr.png");
  // The other windows open over it.

  // The About box, opened from the Help button's menu.
  bool about_seen = WhileModal<CAboutDlg>(
      [&] {
        wxCommandEvent about(wxEVT_MENU, CLinnetDlg::kCmdAbout);
        main.GetEventHandler()->ProcessEvent(about);
      },
      [&](CAboutDlg& about) {
        std::vector<std::string> fr = Texts(about);
        fr.push_back(about.GetTitle().utf8_string());
        ExpectAllTranslated(about_en, fr, "About box");
        Save(about.GetScreenRect(), "about-box-fr.png");
      },
      res::kIdOk);
  EXPECT_TRUE(about_seen);

  // The question after a conversion, as the user sees it.
  bool box_seen = WhileModal<wxDialog>(
      [&] {
        platform::message_box(wxString::FromUTF8(res::load_string(res::kIdsViewDrawing)),
                              wxString::FromUTF8(res::load_string(res::kIdsQuestionCaption)), wxYES_NO | wxICON_QUESTION,
                              &main);
      },
      [&](wxDialog& box) {
        if (&box == &main) return;
        EXPECT_EQ(box.GetTitle().utf8_string(), res::load_string(res::kIdsQuestionCaption));
        std::vector<std::string> labels;
        for (wxWindow* w : box.GetChildren())
          if (auto* b = dynamic_cast<wxButton*>(w)) labels.push_back(b->GetLabel().utf8_string());
        std::set<std::string> plain;
        for (const std::string& l : labels) plain.insert(wxStripMenuCodes(wxString::FromUTF8(l)).utf8_string());
        EXPECT_EQ(plain, (std::set<std::string>{"Oui", "Non"}));
        Save(box.GetScreenRect(), "question-box-fr.png");
      },
      wxID_NO);
  EXPECT_TRUE(box_seen);

  // The progress dialog.
  {
    CDlgTitle progress;
    progress.Show();
    progress.InitDialog();
    progress.Raise();
    pump_for(600);

    ExpectAllTranslated(progress_en, Texts(progress), "progress dialog");
    Save(progress.GetScreenRect(), "progress-dialog-fr.png");
  }
}

// A conversion that fails says why in French, in the main dialog's message box.
TEST_F(French, AFailedConversionIsToldInFrench) {
  ASSERT_TRUE(platform::use_language(Language::French)) << "no French locale here: run scripts/setup";
  const fs::path folder = fs::temp_directory_path() / ("linnet-french-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path picture = folder / "plan.png";
  { std::ofstream(picture) << "des mots, pas une image"; }
  std::vector<std::string> said;
  std::vector<long> styles;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long style) {
    said.push_back(text.utf8_string());
    styles.push_back(style);
    return wxOK;
  });
  {
    CLinnetDlg dlg;
    dlg.Show();
    dlg.InitDialog();
    dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
    dlg.m_cbVersion->SetSelection(4);  // R2000: a DWG version that is written
    wxCommandEvent click(wxEVT_BUTTON, res::kIdcConvert);
    click.SetEventObject(dlg.m_btnConvert);
    dlg.m_btnConvert->GetEventHandler()->ProcessEvent(click);
    ASSERT_TRUE(platform::gui_test::pump_until([&] { return !dlg.IsConverting(); }, platform::gui_test::kPatienceMs));
    dlg.Hide();
  }
  fs::remove_all(folder);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(styles[0] & wxICON_ERROR);
  EXPECT_EQ(said[0], std::string(res::load_string(res::kIdsPictureUnreadable, Language::French)) + "\n\n" +
                         picture.string() + "\n\nce n'est pas une image (ni BMP, ni JPEG, ni PNG, ni GIF, ni TIFF, ni ICO).");
}

}  // namespace

// What "Convert" asks and says around a conversion: before it replaces a drawing the user has not
// confirmed (Yes replaces, No returns to the dialog), and, after "Stop" while the paths were
// written, that the drawing holds only what was traced before it; in English and French.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>
#include <wx/image.h>

#include "app/convert.h"
#include "app/drawing_services.h"
#include "app/main_dialog.h"
#include "app/wait_dialog.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"
#include "tests/temp_folder.h"
#include "trace/stop.h"
#include "viewer/drawing_file.h"

namespace fs = std::filesystem;
using platform::Language;
using platform::gui_test::pump_for;
using platform::gui_test::pump_until;
using test_support::TempFolder;

namespace {

constexpr int kConversionGuardMs = 120000;

// Six separate black squares on white: six paths when outlined.
bool WriteSquares(const fs::path& file) {
  wxImage image(120, 80);
  image.SetRGB(wxRect(0, 0, 120, 80), 255, 255, 255);
  for (int i = 0; i < 6; ++i) image.SetRGB(wxRect(8 + (i % 3) * 40, 8 + (i / 3) * 40, 24, 24), 0, 0, 0);
  return image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Click(wxWindow& dlg, int id) {
  wxWindow* control = dlg.FindWindow(id);
  ASSERT_NE(control, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(click);
}

// The dialog on screen with that picture chosen.
void Open(CLinnetDlg& dlg, const fs::path& picture) {
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
}

wxString Text(int id, Language language) { return wxString::FromUTF8(res::load_string(id, language)); }

// A progress display that counts the drawing writer's stop tests and presses "Stop" at the given
// one (never when 0).
class CountingProgress : public ConversionProgress {
 public:
  CountingProgress(int stop_at, std::atomic<int>* tests) : stop_at_(stop_at), tests_(tests) { stop_.m_pThread = &flag_; }
  void StartProgress() override {}
  void StopProgress() override {}
  const StopObject* GetStopObject() const override { return &stop_; }
  bool StopRequested() const override {
    const int n = ++*tests_;
    if (stop_at_ > 0 && n >= stop_at_) flag_.m_bStop.store(1);
    return stop_requested(&stop_);
  }

 private:
  int stop_at_;
  std::atomic<int>* tests_;
  mutable StopFlagHolder flag_;
  StopObject stop_;
};

class ConvertQuestions : public testing::TestWithParam<Language> {
 protected:
  static void SetUpTestSuite() {
    RegisterKitModules();
    InitializeDrawingKit(&services_);
  }
  static void TearDownTestSuite() { UninitializeDrawingKit(); }
  void SetUp() override { platform::set_resource_language(GetParam()); }
  void TearDown() override {
    CLinnetDlg::SetProgressFactoryForTesting(nullptr);
    platform::clear_message_box_hook();
    platform::clear_resource_language();
  }
  static inline COpendwg services_;
};

// The messages shown, and the answers given to questions (a question's default: No).
struct Answers {
  std::vector<wxString> shown;
  int replace = wxNO;
  void Install() {
    platform::set_message_box_hook([this](const wxString& text, const wxString&, long style) {
      shown.push_back(text);
      if (!(style & wxYES_NO)) return wxOK;
      return text.StartsWith(Text(res::kIdsReplaceFile, platform::resource_language())) ? replace : wxNO;
    });
  }
};

TEST_P(ConvertQuestions, ADrawingTheUserHasNotConfirmedIsReplacedOnlyAfterYes) {
  const Language language = GetParam();
  TempFolder folder;
  const fs::path picture = folder.path / "plan.png";
  const fs::path drawing = folder.path / "plan.dwg";
  ASSERT_TRUE(WriteSquares(picture));
  const std::string edited = "a drawing the user has edited since";
  { std::ofstream(drawing) << edited; }
  Answers answers;
  answers.Install();

  CLinnetDlg dlg;
  Open(dlg, picture);
  ASSERT_EQ(dlg.m_strOutputPath.utf8_string(), drawing.string());
  const wxString replace_question = Text(res::kIdsReplaceFile, language) + "\n\n" + wxString::FromUTF8(drawing.string());
  const wxString view_question = Text(res::kIdsViewDrawing, language);

  // "No": back in the dialog, nothing converted, the drawing as it was.
  answers.replace = wxNO;
  Click(dlg, res::kIdcConvert);
  EXPECT_FALSE(dlg.IsConverting());
  pump_for(200);
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], replace_question);
  EXPECT_EQ(Bytes(drawing), edited);
  EXPECT_TRUE(dlg.IsEnabled());

  // "Yes": converted over it, then the usual question.
  answers.shown.clear();
  answers.replace = wxYES;
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && answers.shown.size() >= 2; }, kConversionGuardMs));
  ASSERT_EQ(answers.shown.size(), 2u);
  EXPECT_EQ(answers.shown[0], replace_question);
  EXPECT_EQ(answers.shown[1], view_question);
  EXPECT_EQ(Bytes(drawing).substr(0, 4), "AC10");

  // The drawing this dialog just wrote is replaced without a question.
  answers.shown.clear();
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && !answers.shown.empty(); }, kConversionGuardMs));
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], view_question);

  // Once somebody has changed it, the question comes back.
  { std::ofstream(drawing, std::ios::app) << "more"; }
  const std::string changed = Bytes(drawing);
  answers.shown.clear();
  answers.replace = wxNO;
  Click(dlg, res::kIdcConvert);
  EXPECT_FALSE(dlg.IsConverting());
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], replace_question);
  EXPECT_EQ(Bytes(drawing), changed);
  dlg.Hide();
}

TEST_P(ConvertQuestions, StopWhileThePathsAreWrittenSaysSoBeforeOfferingTheDrawing) {
  const Language language = GetParam();
  TempFolder folder;
  const fs::path picture = folder.path / "squares.png";
  ASSERT_TRUE(WriteSquares(picture));
  Answers answers;
  answers.Install();

  CLinnetDlg dlg;
  Open(dlg, picture);
  dlg.m_bCenterline = 0;  // outlines: one path per square
  const fs::path drawing = dlg.m_strOutputPath.utf8_string();

  // A whole conversion: the writer's stop tests are counted, and the question stands alone.
  std::atomic<int> tests{0};
  CLinnetDlg::SetProgressFactoryForTesting([&] { return std::make_unique<CountingProgress>(0, &tests); });
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && !answers.shown.empty(); }, kConversionGuardMs));
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], Text(res::kIdsViewDrawing, language));
  auto whole = ReadDrawingFile(drawing.string()).database;
  const std::size_t all = whole->entities(whole->model_space()).size();
  ASSERT_EQ(all, 6u);
  const int total = tests.load();
  ASSERT_GT(total, 12);

  // "Stop" halfway through the paths: the drawing keeps those before it, and the question first
  // says so.
  tests = 0;
  answers.shown.clear();
  CLinnetDlg::SetProgressFactoryForTesting([&] { return std::make_unique<CountingProgress>(total / 2, &tests); });
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && !answers.shown.empty(); }, kConversionGuardMs));
  ASSERT_EQ(answers.shown.size(), 1u);
  EXPECT_EQ(answers.shown[0], Text(res::kIdsPartialDrawing, language) + "\n\n" + Text(res::kIdsViewDrawing, language));
  auto partial = ReadDrawingFile(drawing.string()).database;
  const std::size_t kept = partial->entities(partial->model_space()).size();
  EXPECT_GT(kept, 0u);
  EXPECT_LT(kept, all);
  dlg.Hide();
}

TEST_P(ConvertQuestions, TheQuestionComesOnceTheProgressDialogIsGone) {
  TempFolder folder;
  const fs::path picture = folder.path / "squares.png";
  ASSERT_TRUE(WriteSquares(picture));
  int questions = 0;
  bool progress_left = false;
  platform::set_message_box_hook([&](const wxString&, const wxString&, long) {
    ++questions;
    progress_left = ProgressDialogRunning();
    for (wxWindow* w : wxTopLevelWindows)
      if (dynamic_cast<CDlgTitle*>(w) && w->IsShown()) progress_left = true;
    return wxNO;
  });
  CLinnetDlg dlg;
  Open(dlg, picture);
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && questions > 0; }, kConversionGuardMs));
  EXPECT_EQ(questions, 1);
  EXPECT_FALSE(progress_left) << "the progress dialog was still there behind the question";
  dlg.Hide();
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, ConvertQuestions, testing::Values(Language::English, Language::French),
                         [](const testing::TestParamInfo<Language>& info) {
                           return std::string(info.param == Language::French ? "French" : "English");
                         });

}  // namespace

// The main dialog: the output path it derives, a whole conversion started from it and read back by
// the independent readers, the keys that end it and those that do not, the About box, and
// screenshots in both languages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/image.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include "app/convert.h"
#include "app/drawing_services.h"
#include "app/linnet_app.h"
#include "app/main_dialog.h"
#include "app/output_path.h"
#include "app/wait_dialog.h"
#include "platform/gui_test_harness.h"
#include "platform/message_box.h"
#include "platform/open_link.h"
#include "platform/resources.h"
#include "readers/readers.h"
#include "res/ids.h"
#include "res/strings.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;
using platform::gui_test::pump_for;
using platform::gui_test::pump_until;

namespace {

constexpr int kConversionGuardMs = 120000;

// ---- output path

struct OutputPathCase {
  const char* input;
  int type;
  const char* expected;
};

TEST(OutputPath, FollowsTheInputFileName) {
  const OutputPathCase cases[] = {
      {"/pics/Photo.JPG", kFileTypeDwg, "/pics/Photo.dwg"},
      {"/pics/Photo.JPG", kFileTypeDxf, "/pics/Photo.dxf"},
      {"/pics/Photo.JPG   ", kFileTypeDwg, "/pics/Photo.dwg"},  // trailing blanks go
      {"/pics/scan.v2.png", kFileTypeDwg, "/pics/scan.v2.dwg"},  // only the last dot
      {"/home/me/my.dir/scan", kFileTypeDwg, "/home/me/my.dir/scan.dwg"},  // a folder's dot is no extension
      {"/pics/scan", kFileTypeDxf, "/pics/scan.dxf"},
      {"/pics/.hidden", kFileTypeDwg, "/pics/.hidden.dwg"},
      {"/pics/Photo.", kFileTypeDwg, "/pics/Photo.dwg"},
      {"relative.bmp", kFileTypeDxf, "relative.dxf"},
      {"/Pics/MiXeD.Png", kFileTypeDwg, "/Pics/MiXeD.dwg"},  // case is kept
  };
  for (const OutputPathCase& c : cases)
    EXPECT_EQ(OutputPathForInput(c.input, c.type), c.expected) << c.input << " type " << c.type;
}

TEST(OutputPath, TypeChangeReplacesOnlyAFileExtension) {
  const OutputPathCase cases[] = {
      {"/pics/Photo.dwg", kFileTypeDxf, "/pics/Photo.dxf"},
      {"/pics/Photo.dxf", kFileTypeDwg, "/pics/Photo.dwg"},
      {"/pics/Photo.dwg", kFileTypeDwg, "/pics/Photo.dwg"},
      {"/pics/drawing", kFileTypeDxf, "/pics/drawing"},  // typed without a dot: left alone
      {"/home/me/my.dir/out", kFileTypeDxf, "/home/me/my.dir/out"},
      {"/pics/.hidden", kFileTypeDxf, "/pics/.hidden"},
      {"", kFileTypeDxf, ""},
  };
  for (const OutputPathCase& c : cases)
    EXPECT_EQ(OutputPathForType(c.input, c.type), c.expected) << c.input << " type " << c.type;

  // Back and forth ends where it started.
  std::string path = OutputPathForInput("/pics/Photo.JPG", kFileTypeDwg);
  path = OutputPathForType(path, kFileTypeDxf);
  EXPECT_EQ(path, "/pics/Photo.dxf");
  path = OutputPathForType(path, kFileTypeDwg);
  EXPECT_EQ(path, "/pics/Photo.dwg");
}

// ---- the dialog on screen

using test_support::TempFolder;

// A white picture with black strokes: something to trace in either mode.
bool WritePicture(const fs::path& file) {
  wxImage image(120, 90);
  image.SetRGB(wxRect(0, 0, 120, 90), 255, 255, 255);
  image.SetRGB(wxRect(10, 10, 100, 6), 0, 0, 0);
  image.SetRGB(wxRect(10, 10, 6, 70), 0, 0, 0);
  image.SetRGB(wxRect(60, 40, 30, 30), 0, 0, 0);
  return image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

template <typename T>
T* Child(wxWindow& dlg, int id) {
  return dynamic_cast<T*>(dlg.FindWindow(id));
}

void Click(wxWindow& dlg, int id) {
  wxWindow* control = dlg.FindWindow(id);
  ASSERT_NE(control, nullptr) << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(control);
  control->GetEventHandler()->ProcessEvent(click);
}

void ChooseType(CLinnetDlg& dlg, int type) {
  ASSERT_NE(dlg.m_cbFileType, nullptr);
  dlg.m_cbFileType->SetSelection(type);
  wxCommandEvent change(wxEVT_CHOICE, res::kIdcFileType);
  change.SetEventObject(dlg.m_cbFileType);
  change.SetInt(type);
  dlg.m_cbFileType->GetEventHandler()->ProcessEvent(change);
}

wxString FieldText(CLinnetDlg& dlg, int id) {
  auto* field = Child<wxTextCtrl>(dlg, id);
  return field ? field->GetValue() : wxString("<missing>");
}

// The kit runs for the tests of this file as it does for the program.
class MainDialog : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterKitModules();
    InitializeDrawingKit(&services_);
  }
  static void TearDownTestSuite() { UninitializeDrawingKit(); }
  // The texts the tests look for are the English ones, whatever the machine's locale; the tests
  // of the French dialog choose French themselves.
  void SetUp() override { platform::set_resource_language(platform::Language::English); }
  void TearDown() override {
    platform::clear_message_box_hook();
    platform::clear_resource_language();
  }
  static COpendwg services_;
};
COpendwg MainDialog::services_;

TEST_F(MainDialog, StartsWithItsDefaults) {
  platform::set_resource_language(platform::Language::English);
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  pump_for(50);
  ASSERT_NE(dlg.m_btnConvert, nullptr);
  EXPECT_FALSE(dlg.m_btnConvert->IsEnabled());
  ASSERT_NE(dlg.m_cbVersion, nullptr);
  ASSERT_EQ(dlg.m_cbVersion->GetCount(), 6u);
  EXPECT_EQ(dlg.m_cbVersion->GetSelection(), 2);
  EXPECT_EQ(dlg.m_cbVersion->GetString(0), "AutoCAD R2013/14/15/16/17/ 18");
  EXPECT_EQ(dlg.m_cbVersion->GetString(5), "AutoCAD R14");
  ASSERT_NE(dlg.m_cbFileType, nullptr);
  ASSERT_EQ(dlg.m_cbFileType->GetCount(), 2u);
  EXPECT_EQ(dlg.m_cbFileType->GetSelection(), 0);
  ASSERT_NE(Child<wxRadioButton>(dlg, res::kIdcCenterline), nullptr);
  EXPECT_TRUE(Child<wxRadioButton>(dlg, res::kIdcCenterline)->GetValue());
  EXPECT_TRUE(Child<wxRadioButton>(dlg, res::kIdcWhite)->GetValue());
  EXPECT_TRUE(Child<wxCheckBox>(dlg, res::kIdcIgnoreColor)->GetValue());
  EXPECT_TRUE(dlg.m_btnHelp.HasMenuItems());

  // Convert with blanks only does nothing, even once enabled.
  dlg.m_btnConvert->Enable();
  Child<wxTextCtrl>(dlg, res::kIdcInputPath)->ChangeValue("   ");
  Click(dlg, res::kIdcConvert);
  EXPECT_FALSE(dlg.IsConverting());
  EXPECT_TRUE(dlg.IsEnabled());
}

TEST_F(MainDialog, IgnoreColourBringsBackTheChosenBackground) {
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  auto* black = Child<wxRadioButton>(dlg, res::kIdcBlack);
  ASSERT_NE(black, nullptr);
  black->SetValue(true);
  wxCommandEvent pick(wxEVT_RADIOBUTTON, res::kIdcBlack);
  pick.SetEventObject(black);
  black->GetEventHandler()->ProcessEvent(pick);
  EXPECT_EQ(dlg.m_bWhiteBackground, 0);
  dlg.m_bWhiteBackground = 1;  // as if an earlier conversion had changed it
  wxCommandEvent toggle(wxEVT_CHECKBOX, res::kIdcIgnoreColor);
  toggle.SetEventObject(dlg.FindWindow(res::kIdcIgnoreColor));
  dlg.FindWindow(res::kIdcIgnoreColor)->GetEventHandler()->ProcessEvent(toggle);
  EXPECT_EQ(dlg.m_bIgnoreColor, 0);
  EXPECT_EQ(dlg.m_bWhiteBackground, 0);
  EXPECT_EQ(dlg.Options().m_bWhiteBackground, 0);
  EXPECT_EQ(dlg.Options().m_bIgnoreColor, 0);
}

TEST_F(MainDialog, ConvertsToDxfThatTheReadersRead) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  // Upper case in the name: the driver must get the path as it is.
  const fs::path picture = folder.path / "Strokes.PNG";
  ASSERT_TRUE(WritePicture(picture));

  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
  EXPECT_TRUE(dlg.m_btnConvert->IsEnabled());
  const fs::path dwg = folder.path / "Strokes.dwg";
  const fs::path dxf = folder.path / "Strokes.dxf";
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), dwg.string());
  ChooseType(dlg, kFileTypeDxf);
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), dxf.string());
  ChooseType(dlg, kFileTypeDwg);
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), dwg.string());
  ChooseType(dlg, kFileTypeDxf);
  EXPECT_EQ(dlg.Options().m_nFileTypeSelection, kFileTypeDxf);
  dlg.m_cbVersion->SetSelection(4);  // "AutoCAD R2000/2002"

  std::vector<wxString> questions;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long style) {
    questions.push_back(text);
    return (style & wxYES_NO) ? wxNO : wxOK;
  });
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(dlg.IsConverting());
  EXPECT_FALSE(dlg.IsEnabled());  // disabled while the worker runs
  EXPECT_TRUE(wxIsBusy());
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting(); }, kConversionGuardMs));
  EXPECT_TRUE(dlg.IsEnabled());
  EXPECT_FALSE(wxIsBusy());
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "View The DWG?");

  ASSERT_TRUE(fs::exists(dxf));
  EXPECT_FALSE(fs::exists(dwg));
  for (readers::Reader reader : {readers::Reader::Ezdxf, readers::Reader::Libdxfrw}) {
    const readers::Result r = readers::read(reader, dxf.string());
    ASSERT_TRUE(r.ran) << readers::reader_name(reader) << ": " << r.raw;
    EXPECT_TRUE(r.ok) << readers::reader_name(reader) << ": " << r.raw;
    EXPECT_GT(r.total_entities(), 0) << readers::reader_name(reader) << ": " << r.raw;
  }
  const readers::Result ez = readers::read(readers::Reader::Ezdxf, dxf.string());
  EXPECT_EQ(ez.version, "AC1015");  // the chosen version, R2000
  // Only the drawing is left beside the picture: no temporary file stays.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"Strokes.PNG", "Strokes.dxf"}));
}

// A conversion to DWG with the version list set to each paged version saves a DWG of that
// version that both DWG readers read, with every entity the conversion made.
TEST_F(MainDialog, ConvertsToDwgOfTheChosenPagedVersion) {
  struct Case {
    int selection;
    const char* version;
  } cases[] = {{3, "AC1018"}, {1, "AC1024"}, {0, "AC1027"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const fs::path picture = folder.path / "Strokes.png";
    ASSERT_TRUE(WritePicture(picture));
    CLinnetDlg dlg;
    dlg.Show();
    dlg.InitDialog();
    dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
    ChooseType(dlg, kFileTypeDwg);
    dlg.m_cbVersion->SetSelection(c.selection);
    const fs::path dwg = folder.path / "Strokes.dwg";
    ASSERT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), dwg.string());
    platform::set_message_box_hook([&](const wxString&, const wxString&, long style) {
      return (style & wxYES_NO) ? wxNO : wxOK;
    });
    Click(dlg, res::kIdcConvert);
    ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting(); }, kConversionGuardMs));
    ASSERT_TRUE(fs::exists(dwg));
    int counts[2] = {-1, -1};
    int i = 0;
    for (readers::Reader reader : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
      const readers::Result r = readers::read(reader, dwg.string());
      ASSERT_TRUE(r.ran) << r.raw;
      EXPECT_EQ(r.version, c.version) << r.raw;
      // libdxfrw reports BAD_READ_OBJECTS for genuine files of these versions too.
      for (const auto& e : r.errors)
        if (reader != readers::Reader::Libdxfrw || e != "read: BAD_READ_OBJECTS")
          ADD_FAILURE() << readers::reader_name(reader) << ": " << e;
      counts[i++] = r.total_entities();
    }
    EXPECT_GT(counts[0], 0);
    EXPECT_EQ(counts[0], counts[1]);
  }
}

TEST_F(MainDialog, TheUntouchedDialogSavesADwgOfTheDefaultVersionThatTheReadersRead) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path picture = folder.path / "Plan.png";
  ASSERT_TRUE(WritePicture(picture));

  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
  const fs::path dwg = folder.path / "Plan.dwg";
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), dwg.string());
  platform::set_message_box_hook([&](const wxString&, const wxString&, long style) {
    return (style & wxYES_NO) ? wxNO : wxOK;
  });
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting(); }, kConversionGuardMs));

  ASSERT_TRUE(fs::exists(dwg));
  std::ifstream in(dwg, std::ios::binary);
  std::string magic(6, '\0');
  in.read(magic.data(), 6);
  EXPECT_EQ(magic, "AC1021");
  for (readers::Reader reader : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
    const readers::Result r = readers::read(reader, dwg.string());
    ASSERT_TRUE(r.ran) << readers::reader_name(reader) << ": " << r.raw;
    EXPECT_EQ(r.version, "AC1021") << r.raw;
    EXPECT_GT(r.total_entities(), 0) << r.raw;
    // No error but the one libdxfrw gives genuine drawings of this version too.
    for (const auto& e : r.errors)
      if (reader == readers::Reader::Libredwg || e != "read: BAD_READ_OBJECTS") ADD_FAILURE() << e << ": " << r.raw;
  }
}

TEST_F(MainDialog, AFailedConversionShowsItsMessage) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  // A file that is there but is no picture: the driver fails and says why.
  const fs::path missing = folder.path / "gone.png";
  { std::ofstream(missing) << "not a picture"; }
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile(wxString::FromUTF8(missing.string()));
  std::vector<long> styles;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long style) {
    styles.push_back(style);
    EXPECT_FALSE(text.empty());
    return wxOK;
  });
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting(); }, kConversionGuardMs));
  ASSERT_EQ(styles.size(), 1u);
  EXPECT_FALSE(styles[0] & wxYES_NO);  // no offer to view a drawing that was not made
  EXPECT_TRUE(dlg.IsEnabled());
  EXPECT_FALSE(fs::exists(folder.path / "gone.dwg"));
}

std::string FileBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Types into a field as a person does: focus, select what is there, type. The keys travel through
// the display server, so each step waits (boundedly) until the field shows it arrived rather than
// for a fixed time; a step that never arrives is left for the caller's checks to report.
void TypeInto(wxTextCtrl* field, const std::string& text) {
  ASSERT_NE(field, nullptr);
  constexpr int kKeysGuardMs = platform::gui_test::kPatienceMs;
  field->GetParent()->Raise();
  field->SetFocus();
  pump_until([&] { return field->HasFocus(); }, kKeysGuardMs);
  wxUIActionSimulator keys;
  keys.Char('a', wxMOD_CONTROL);
  pump_until([&] {
    long from = 0, to = 0;
    field->GetSelection(&from, &to);
    return field->IsEmpty() || (from == 0 && to == field->GetLastPosition());
  }, kKeysGuardMs);
  if (text.empty()) {
    keys.Char(WXK_DELETE);
  } else {
    keys.Text(text.c_str());
  }
  pump_until([&] { return field->GetValue().utf8_string() == text; }, kKeysGuardMs);
}

// What "Convert" refuses before any tracing: the message it shows (the text of the string and,
// after it, the path concerned), no conversion started, the picture as it was and nothing new
// beside it.
TEST_F(MainDialog, OutputProblemsAreRefusedBeforeTracing) {
  platform::set_resource_language(platform::Language::English);
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path picture = folder.path / "Plan.png";
  ASSERT_TRUE(WritePicture(picture));
  const std::string before = FileBytes(picture);
  const std::string dir = folder.path.string();
  struct Case {
    std::string output;
    int message;
    std::string named;  // the path the message names
    int version;
  } cases[] = {
      {picture.string(), res::kIdsOutputIsInput, picture.string(), 2},
      {dir + "/./Plan.png", res::kIdsOutputIsInput, dir + "/./Plan.png", 4},
      {dir + "/no such folder/Plan.dwg", res::kIdsNoOutputFolder, dir + "/no such folder", 2},
      {"/proc/Plan.dwg", res::kIdsOutputFolderLocked, "/proc", 4},
      {dir, res::kIdsOutputIsFolder, dir, 2},
      {"", res::kIdsNoOutput, "", 2},
  };
  std::vector<std::string> traced;
  SetTracedFileHookForTesting([&](const std::string& path, int) { traced.push_back(path); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    CLinnetDlg dlg;
    dlg.Show();
    dlg.InitDialog();
    dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
    dlg.m_cbVersion->SetSelection(c.version);
    TypeInto(Child<wxTextCtrl>(dlg, res::kIdcOutputPath), c.output);
    std::vector<wxString> shown;
    std::vector<long> styles;
    platform::set_message_box_hook([&](const wxString& text, const wxString&, long style) {
      shown.push_back(text);
      styles.push_back(style);
      return wxOK;
    });
    Click(dlg, res::kIdcConvert);
    EXPECT_FALSE(dlg.IsConverting()) << "a conversion was started";
    pump_for(50);
    ASSERT_EQ(shown.size(), 1u);
    const wxString expected = wxString::FromUTF8(res::load_string(c.message, platform::Language::English)) +
                              (c.named.empty() ? wxString() : "\n\n" + wxString::FromUTF8(c.named));
    EXPECT_EQ(shown[0].utf8_string(), expected.utf8_string());
    EXPECT_TRUE(styles[0] & wxICON_ERROR);
    EXPECT_FALSE(styles[0] & wxYES_NO);
    EXPECT_TRUE(dlg.IsEnabled());
  }
  SetTracedFileHookForTesting(nullptr);
  EXPECT_TRUE(traced.empty()) << "tracing started for " << traced.front();
  EXPECT_EQ(FileBytes(picture), before) << "the picture was changed";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path)) left.push_back(entry.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"Plan.png"});
}

// A path typed into the input field counts as a chosen one: preview, output path and "Convert"
// follow it, and the drawing goes under the typed picture's name, not under the name that an
// earlier browse gave.
TEST_F(MainDialog, ATypedInputPathIsTreatedLikeAChosenOne) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path first = folder.path / "first.png";
  const fs::path typed = folder.path / "typed.png";
  ASSERT_TRUE(WritePicture(first));
  {
    wxImage other(64, 40);
    other.SetRGB(wxRect(0, 0, 64, 40), 255, 255, 255);
    other.SetRGB(wxRect(5, 5, 50, 5), 0, 0, 0);
    ASSERT_TRUE(other.SaveFile(typed.string(), wxBITMAP_TYPE_PNG));
  }
  // The drawing of the first picture, made earlier: it must stay as it is.
  const fs::path first_drawing = folder.path / "first.dxf";
  { std::ofstream(first_drawing) << "an earlier drawing"; }

  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  ChooseType(dlg, kFileTypeDxf);
  dlg.ChooseInputFile(wxString::FromUTF8(first.string()));
  ASSERT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), first_drawing.string());

  auto* input = Child<wxTextCtrl>(dlg, res::kIdcInputPath);
  TypeInto(input, typed.string());
  ASSERT_EQ(input->GetValue().utf8_string(), typed.string()) << "the keys did not arrive";
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), (folder.path / "typed.dxf").string());
  EXPECT_TRUE(dlg.m_btnConvert->IsEnabled());
  EXPECT_EQ(dlg.m_preview.Picture().GetWidth(), 64u);
  EXPECT_EQ(dlg.m_preview.Picture().GetHeight(), 40u);

  std::vector<wxString> questions;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    questions.push_back(text);
    return wxNO;
  });
  dlg.m_btnConvert->SetFocus();
  pump_for(50);
  wxUIActionSimulator mouse;
  mouse.MouseMove(dlg.m_btnConvert->GetScreenRect().GetPosition() + wxPoint(5, 5));
  pump_for(50);
  mouse.MouseClick();
  // A short conversion can start and end inside the progress dialog's own event loop before this
  // loop looks again, so the wait is for what the conversion leaves behind: the question at its end.
  ASSERT_TRUE(pump_until([&] { return dlg.IsConverting() || !questions.empty(); }, platform::gui_test::kPatienceMs))
      << "the click did not start a conversion";
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting() && !questions.empty(); }, kConversionGuardMs));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "View The DWG?");
  EXPECT_TRUE(fs::exists(folder.path / "typed.dxf"));
  EXPECT_EQ(FileBytes(first_drawing), "an earlier drawing");

  // A path of no file: the output still follows, but there is nothing to convert.
  TypeInto(input, (folder.path / "nothing.png").string());
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath).utf8_string(), (folder.path / "nothing.dxf").string());
  EXPECT_FALSE(dlg.m_btnConvert->IsEnabled());
  EXPECT_FALSE(dlg.m_preview.Picture().IsValid());

  // An emptied field: nothing to convert, no output name.
  TypeInto(input, "");
  EXPECT_TRUE(input->GetValue().empty());
  EXPECT_FALSE(dlg.m_btnConvert->IsEnabled());
  EXPECT_TRUE(FieldText(dlg, res::kIdcOutputPath).empty());
}

// "Stop" pressed in the progress dialog before tracing: the drawing already there stays byte for
// byte, and the user is told that the conversion was stopped instead of being asked to view it.
TEST_F(MainDialog, StopBeforeTracingKeepsTheExistingDrawing) {
  platform::set_resource_language(platform::Language::English);
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path picture = folder.path / "plan.png";
  ASSERT_TRUE(WritePicture(picture));
  const fs::path drawing = folder.path / "plan.dwg";
  const std::string good = "a good drawing made earlier";
  { std::ofstream(drawing) << good; }

  // The worker waits at the bitmap, once the progress dialog is up, until "Stop" was clicked.
  std::atomic<bool> pressed{false};
  SetTracedFileHookForTesting([&](const std::string&, int) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pressed.load() && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  bool clicked = false;
  platform::gui_test::Ticker script(50, [&] {
    if (clicked) return;
    for (wxWindow* w : wxTopLevelWindows) {
      auto* progress = dynamic_cast<CDlgTitle*>(w);
      if (!progress || !progress->IsModal()) continue;
      wxWindow* stop = progress->FindWindow(res::kIdcStop);
      if (!stop) continue;
      clicked = true;
      wxUIActionSimulator mouse;
      mouse.MouseMove(stop->GetScreenRect().GetPosition() + wxPoint(6, 6));
      mouse.MouseClick();
    }
  });
  platform::gui_test::Ticker watch(20, [&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* progress = dynamic_cast<CDlgTitle*>(w); progress && progress->m_pOwnerThread &&
                                                        progress->m_pOwnerThread->m_bStop.load())
        pressed = true;
  });
  std::vector<wxString> shown;
  std::vector<long> styles;
  const wxString replace = wxString::FromUTF8(res::load_string(res::kIdsReplaceFile, platform::Language::English));
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long style) {
    shown.push_back(text);
    styles.push_back(style);
    // The drawing of that name is replaced only after a "Yes".
    return text.StartsWith(replace) ? wxYES : wxOK;
  });

  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile(wxString::FromUTF8(picture.string()));
  dlg.m_cbVersion->SetSelection(4);  // R2000, a DWG version written today
  Click(dlg, res::kIdcConvert);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsConverting(); }, kConversionGuardMs));
  SetTracedFileHookForTesting(nullptr);
  EXPECT_TRUE(clicked) << "no progress dialog to stop";
  EXPECT_TRUE(pressed.load()) << "the click did not reach Stop";
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[0].StartsWith(replace)) << shown[0];
  EXPECT_EQ(shown[1].utf8_string(), res::load_string(res::kIdsConversionStopped, platform::Language::English));
  EXPECT_FALSE(styles[1] & wxYES_NO) << "asked to view a drawing that was not made";
  EXPECT_EQ(FileBytes(drawing), good);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder.path)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"plan.dwg", "plan.png"}));
}

// The two lists are lists, not text fields: the arrow keys choose their items, and the output
// path follows a type chosen so.
TEST_F(MainDialog, ListsAreChosenWithTheKeyboard) {
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.ChooseInputFile("/pics/plan.png");
  ASSERT_NE(dlg.m_cbFileType, nullptr);
  dlg.Raise();
  // The keys travel through the display server: each waits for the list's focus, and the check
  // for its answer.
  constexpr int kKeysGuardMs = platform::gui_test::kPatienceMs;
  pump_until([&] { return dlg.IsShownOnScreen(); }, kKeysGuardMs);
  dlg.m_cbFileType->SetFocus();
  EXPECT_TRUE(pump_until([&] { return dlg.m_cbFileType->HasFocus(); }, kKeysGuardMs));
  wxUIActionSimulator keys;
  keys.Char(WXK_DOWN);
  EXPECT_TRUE(pump_until([&] { return dlg.m_cbFileType->GetSelection() == kFileTypeDxf; }, kKeysGuardMs));
  EXPECT_EQ(FieldText(dlg, res::kIdcOutputPath), "/pics/plan.dxf");
  dlg.m_cbVersion->SetFocus();
  EXPECT_TRUE(pump_until([&] { return dlg.m_cbVersion->HasFocus(); }, kKeysGuardMs));
  keys.Char(WXK_UP);
  EXPECT_TRUE(pump_until([&] { return dlg.m_cbVersion->GetSelection() == 1; }, kKeysGuardMs));
  EXPECT_EQ(dlg.Options().m_nVersionSelection, 1);
}

TEST_F(MainDialog, EnterKeepsItOpenAndEscapeEndsIt) {
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  dlg.Raise();
  auto* input = Child<wxTextCtrl>(dlg, res::kIdcInputPath);
  ASSERT_NE(input, nullptr);
  pump_until([&] { return dlg.IsShownOnScreen(); }, platform::gui_test::kPatienceMs);
  input->SetFocus();
  EXPECT_TRUE(pump_until([&] { return input->HasFocus(); }, platform::gui_test::kPatienceMs));
  wxUIActionSimulator keys;
  keys.Char(WXK_RETURN);
  pump_for(300);
  EXPECT_TRUE(dlg.IsShown()) << "Enter in the input field closed the dialog";
  input->SetFocus();
  EXPECT_TRUE(pump_until([&] { return input->HasFocus(); }, platform::gui_test::kPatienceMs));
  keys.Char(WXK_ESCAPE);
  ASSERT_TRUE(pump_until([&] { return !dlg.IsShown(); }, platform::gui_test::kPatienceMs)) << "Esc did not close the dialog";

  // The close box ends it as well.
  dlg.Show();
  pump_for(50);
  dlg.Close();
  EXPECT_FALSE(dlg.IsShown());
}

TEST_F(MainDialog, HelpMenuOpensTheAboutBox) {
  CLinnetDlg dlg;
  dlg.Show();
  dlg.InitDialog();
  bool seen = false;
  // Closes the About box from inside its own modal loop.
  platform::gui_test::Ticker closer(50, [&] {
    for (wxWindow* w : wxTopLevelWindows) {
      if (auto* about = dynamic_cast<CAboutDlg*>(w); about && about->IsModal()) {
        seen = true;
        Click(*about, res::kIdOk);
      }
    }
  });
  wxCommandEvent about(wxEVT_MENU, CLinnetDlg::kCmdAbout);
  dlg.GetEventHandler()->ProcessEvent(about);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(dlg.IsShown());
}

// "Help" hands the user guide of the user's language, shipped beside the program, to the desktop;
// a guide or a link that nothing opens gets a message of our own.
TEST_F(MainDialog, HelpOpensTheGuideAndFailuresAreSaid) {
  struct Case {
    platform::Language language;
    const char* guide;
    const char* title;
  } cases[] = {{platform::Language::English, "Quillon.html", "Linnet user guide"},
               {platform::Language::French, "Quillon_FR.html", "Guide de l'utilisateur de Linnet"}};
  for (const Case& c : cases) {
    platform::set_resource_language(c.language);
    std::vector<std::string> opened;
    platform::set_open_file_hook([&](const std::string& path) {
      opened.push_back(path);
      return true;
    });
    CLinnetDlg dlg;
    wxCommandEvent help(wxEVT_MENU, CLinnetDlg::kCmdHelp);
    dlg.GetEventHandler()->ProcessEvent(help);
    platform::clear_open_file_hook();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(fs::path(opened[0]).filename(), c.guide);
    ASSERT_TRUE(fs::is_regular_file(opened[0])) << opened[0];
    EXPECT_NE(FileBytes(opened[0]).find(c.title), std::string::npos);
  }
  platform::set_resource_language(platform::Language::French);
  std::vector<wxString> said;
  platform::set_message_box_hook([&](const wxString& text, const wxString&, long) {
    said.push_back(text);
    return wxOK;
  });
  platform::set_open_link_hook([](const std::string&) { return false; });  // no browser here
  EXPECT_FALSE(platform::open_link("https://linnet.example.org"));
  platform::clear_open_link_hook();
  platform::set_open_file_hook([](const std::string&) { return false; });
  EXPECT_FALSE(platform::open_file("/nowhere/Quillon_FR.html"));
  platform::clear_open_file_hook();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].utf8_string(),
            std::string(res::load_string(res::kIdsLinkUnopened)) + "\n\nhttps://linnet.example.org");
  EXPECT_EQ(said[1].utf8_string(), std::string(res::load_string(res::kIdsHelpUnopened)) + "\n\n/nowhere/Quillon_FR.html");
}

TEST_F(MainDialog, AboutBoxHasTwoLinks) {
  CAboutDlg about;
  about.Show();
  about.InitDialog();
  pump_for(50);
  EXPECT_TRUE(about.m_webLink.GetLabel().StartsWith("https://")) << about.m_webLink.GetLabel();
  EXPECT_TRUE(about.m_mailLink.GetLabel().Contains("@")) << about.m_mailLink.GetLabel();
  Click(about, res::kIdOk);
  EXPECT_FALSE(about.IsShown());
}

// Pictures of the dialog for the documentation, written to LINNET_SCREENSHOT_DIR when it is set,
// else to the build folder.
TEST_F(MainDialog, ScreenshotsInBothLanguages) {
  const char* dir = std::getenv("LINNET_SCREENSHOT_DIR");
  const fs::path out = dir && *dir ? fs::path(dir) : fs::path(LINNET_BINARY_DIR);
  const struct {
    platform::Language language;
    const char* file;
    const char* convert;
  } shots[] = {
      {platform::Language::English, "main-dialog-en.png", "Convert"},
      {platform::Language::French, "main-dialog-fr.png", "Convertir"},
  };
  for (const auto& shot : shots) {
    platform::set_resource_language(shot.language);
    CLinnetDlg dlg;
    dlg.Show();
    dlg.InitDialog();
    dlg.Raise();
    pump_for(400);
    EXPECT_EQ(dlg.FindWindow(res::kIdcConvert)->GetLabel(), wxString::FromUTF8(shot.convert));
    const wxImage image = platform::gui_test::grab_screen(dlg.GetScreenRect());
    ASSERT_TRUE(image.IsOk());
    EXPECT_TRUE(image.SaveFile((out / shot.file).string(), wxBITMAP_TYPE_PNG));
    dlg.Hide();
  }
}

}  // namespace

namespace {

// The application's start-up runs the main dialog with the kit live; closing the dialog in any way
// returns, and the exit shuts the kit down.
TEST(Application, RunsTheDialogWithTheKitAndShutsItDownAtExit) {
  wxAppConsole* const running = wxApp::GetInstance();
  for (const int closing_button : {res::kIdCancel, 0}) {
    bool kit_live = false;
    bool closed = false;
    {
      CLinnetApp app;
      wxApp::SetInstance(running);  // the test's own application keeps running the toolkit
      platform::gui_test::Ticker closer(50, [&] {
        for (wxWindow* w : wxTopLevelWindows) {
          auto* dlg = dynamic_cast<CLinnetDlg*>(w);
          if (!dlg || !dlg->IsModal() || closed) continue;
          kit_live = KitServices() == &app.m_services;
          closed = true;
          if (closing_button)
            Click(*dlg, closing_button);
          else
            dlg->Close();  // the close box
        }
      });
      EXPECT_FALSE(app.InitInstance());
      EXPECT_TRUE(closed);
      EXPECT_TRUE(kit_live);
      EXPECT_EQ(app.ExitInstance(), 0);
      EXPECT_EQ(KitServices(), nullptr);
    }
    wxApp::SetInstance(running);
  }
  EXPECT_FALSE(SetDpiAwareness());
}

// A start, a conversion and an exit as a user makes them print nothing of the toolkit's own on the
// standard error stream (GTK complains there about controls laid out smaller than it draws them).
TEST(Application, StartConversionAndExitPrintNoToolkitWarning) {
  TempFolder folder;
  ASSERT_FALSE(folder.path.empty());
  const fs::path picture = folder.path / "plan.png";
  ASSERT_TRUE(WritePicture(picture));
  wxAppConsole* const running = wxApp::GetInstance();
  int step = 0;
  int asked = 0;
  platform::set_message_box_hook([&](const wxString&, const wxString&, long) {
    ++asked;
    return wxNO;
  });
  testing::internal::CaptureStderr();
  {
    CLinnetApp app;
    wxApp::SetInstance(running);
    platform::gui_test::Ticker script(50, [&] {
      for (wxWindow* w : wxTopLevelWindows)
        if (dynamic_cast<CDlgTitle*>(w)) return;  // the progress dialog is still closing
      for (wxWindow* w : wxTopLevelWindows) {
        auto* dlg = dynamic_cast<CLinnetDlg*>(w);
        if (!dlg || !dlg->IsModal()) continue;
        if (step == 0) {
          dlg->ChooseInputFile(wxString::FromUTF8(picture.string()));
          dlg->m_cbVersion->SetSelection(4);
          Click(*dlg, res::kIdcConvert);
          step = 1;
        } else if (step == 1 && !dlg->IsConverting() && asked > 0) {
          step = 2;
          Click(*dlg, res::kIdCancel);
        }
      }
    });
    app.InitInstance();
    app.ExitInstance();
  }
  wxApp::SetInstance(running);
  const std::string err = testing::internal::GetCapturedStderr();
  platform::clear_message_box_hook();
  EXPECT_EQ(step, 2);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::exists(folder.path / "plan.dwg"));
  for (const char* word : {"Gtk-", "Gdk-", "GLib-", "CRITICAL", "WARNING"})
    EXPECT_EQ(err.find(word), std::string::npos) << word << " in:\n" << err;
}

// The application's profile functions use "<program>.ini" in the configuration folder, opened on
// first use; a binary entry (as the layer list's column layout is stored) comes back byte for byte.
TEST(Application, ProfileFunctionsUseTheProgramsProfileFile) {
  const fs::path dir = fs::temp_directory_path() / ("linnet-app-profile-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string saved_copy = saved ? saved : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  wxAppConsole* const running = wxApp::GetInstance();
  const std::vector<std::uint8_t> state = {2, 0, 0, 0, 0x40, 0x01, 0, 0};
  {
    CLinnetApp app;
    wxApp::SetInstance(running);
    app.SetAppName("linnet");
    EXPECT_FALSE(fs::exists(dir));  // nothing is read or made before the first use
    EXPECT_EQ(app.GetProfileBinary("ListCtrls", "1011"), std::nullopt);
    EXPECT_TRUE(app.WriteProfileBinary("ListCtrls", "1011", state.data(), state.size()));
    EXPECT_TRUE(app.WriteProfileInt("options", "Enable Double Buffer", 0));
    EXPECT_TRUE(app.WriteProfileString("options", "name", "plan"));
    EXPECT_TRUE(fs::is_regular_file(dir / "linnet.ini"));
  }
  {
    CLinnetApp app;
    wxApp::SetInstance(running);
    app.SetAppName("linnet");
    EXPECT_EQ(app.GetProfileBinary("ListCtrls", "1011"), state);
    EXPECT_EQ(app.GetProfileInt("options", "Enable Double Buffer", 1), 0);
    EXPECT_EQ(app.GetProfileString("options", "name"), "plan");
  }
  wxApp::SetInstance(running);
  if (saved) setenv("XDG_CONFIG_HOME", saved_copy.c_str(), 1); else unsetenv("XDG_CONFIG_HOME");
  fs::remove_all(dir);
}

}  // namespace

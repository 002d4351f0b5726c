#include "app/main_dialog.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/radiobut.h>
#include <wx/stdpaths.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include "app/output_path.h"
#include "app/wait_dialog.h"
#include "platform/cursors.h"
#include "platform/message_box.h"
#include "platform/open_link.h"
#include "platform/resources.h"
#include "res/ids.h"
#include "res/strings.h"
#include "viewer/show_dwg_dlg.h"

namespace {

constexpr const char* kVersionTexts[] = {
    "AutoCAD R2013/14/15/16/17/ 18", "AutoCAD R2010/2011/2012", "AutoCAD R2007/2008/2009",
    "AutoCAD R2004/2005/2006",       "AutoCAD R2000/2002",      "AutoCAD R14",
};
constexpr int kDefaultVersion = 2;

// The blue of the link labels.
const wxColour kLinkColour(0, 0, 255);

wxString Text(int id) { return wxString::FromUTF8(res::load_string(id)); }

CLinnetDlg::ProgressFactory& TestProgressFactory() {
  static CLinnetDlg::ProgressFactory factory;
  return factory;
}

// The file's modification time (nanoseconds) and size; false when it is not there.
bool FileStamp(const wxString& path, long long* time, unsigned long long* size) {
  std::error_code ec;
  const std::filesystem::path p(path.utf8_string());
  const auto t = std::filesystem::last_write_time(p, ec);
  if (ec) return false;
  const auto bytes = std::filesystem::file_size(p, ec);
  if (ec) return false;
  *time = static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  *size = bytes;
  return true;
}

std::string Utf8(const wxString& s) { return s.utf8_string(); }

}  // namespace

// ---- About box

CAboutDlg::CAboutDlg(wxWindow* parent) {
  wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE);
  if (const platform::DialogTemplate* t = platform::find_dialog(res::kIddAbout)) platform::build_dialog(*this, *t);
  SetEscapeId(res::kIdOk);
  SetAffirmativeId(res::kIdOk);
  Bind(wxEVT_INIT_DIALOG, &CAboutDlg::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CAboutDlg::OnOk, this, res::kIdOk);
}

void CAboutDlg::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  wxCursor hand = platform::load_cursor(res::kIdcHandCursor);
  if (!hand.IsOk()) hand = wxCursor(wxCURSOR_HAND);
  if (m_mailLink.SubclassDlgItem(res::kIdcMailLink, this))
    m_mailLink.SetMailLink(true, false).SetTextColor(kLinkColour).SetUnderline(true).SetHoverCursor(hand);
  if (m_webLink.SubclassDlgItem(res::kIdcWebLink, this))
    m_webLink.SetUrlLink(true, false).SetTextColor(kLinkColour).SetUnderline(true).SetHoverCursor(hand);
  CentreOnParent();
}

void CAboutDlg::OnOk(wxCommandEvent&) {
  if (IsModal())
    EndModal(res::kIdOk);
  else
    Hide();
}

// ---- main dialog

CLinnetDlg::CLinnetDlg(wxWindow* parent) {
  wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                   wxDEFAULT_DIALOG_STYLE | wxMINIMIZE_BOX);
  if (const platform::DialogTemplate* t = platform::find_dialog(res::kIddMain)) platform::build_dialog(*this, *t);
  if (const wxBitmap face = platform::load_icon(res::kIdiAppIcon); face.IsOk()) {
    wxIcon icon;
    icon.CopyFromBitmap(face);
    SetIcon(icon);
  }
  m_btnConvert = dynamic_cast<wxButton*>(FindWindow(res::kIdcConvert));
  m_cbVersion = dynamic_cast<wxChoice*>(FindWindow(res::kIdcVersion));
  m_cbFileType = dynamic_cast<wxChoice*>(FindWindow(res::kIdcFileType));

  // Enter in a field ends nothing: there is no affirmative button. "Cancel", Esc and the close box
  // end the dialog.
  SetAffirmativeId(wxID_NONE);
  SetEscapeId(res::kIdCancel);

  Bind(wxEVT_INIT_DIALOG, &CLinnetDlg::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CLinnetDlg::OnBrowseInput, this, res::kIdcBrowseInput);
  Bind(wxEVT_TEXT, &CLinnetDlg::OnInputEdited, this, res::kIdcInputPath);
  Bind(wxEVT_BUTTON, &CLinnetDlg::OnBrowseOutput, this, res::kIdcBrowseOutput);
  Bind(wxEVT_RADIOBUTTON, &CLinnetDlg::OnCenterline, this, res::kIdcCenterline);
  Bind(wxEVT_RADIOBUTTON, &CLinnetDlg::OnOutline, this, res::kIdcOutline);
  Bind(wxEVT_RADIOBUTTON, &CLinnetDlg::OnWhiteBackground, this, res::kIdcWhite);
  Bind(wxEVT_RADIOBUTTON, &CLinnetDlg::OnBlackBackground, this, res::kIdcBlack);
  Bind(wxEVT_BUTTON, &CLinnetDlg::OnConvert, this, res::kIdcConvert);
  Bind(wxEVT_CHECKBOX, &CLinnetDlg::OnIgnoreColor, this, res::kIdcIgnoreColor);
  Bind(wxEVT_BUTTON, &CLinnetDlg::OnHelpButton, this, res::kIdcHelp);
  Bind(wxEVT_CHOICE, &CLinnetDlg::OnOutputTypeChange, this, res::kIdcFileType);
  Bind(wxEVT_MENU, &CLinnetDlg::OnAbout, this, kCmdAbout);
  Bind(wxEVT_MENU, &CLinnetDlg::OnShowHelp, this, kCmdHelp);
  Bind(wxEVT_BUTTON, &CLinnetDlg::OnCancel, this, res::kIdCancel);
  Bind(wxEVT_CLOSE_WINDOW, &CLinnetDlg::OnClose, this);
}

CLinnetDlg::~CLinnetDlg() {
  // A conversion cannot be left running against a dialog that is gone; its pending completion is
  // dropped with the dialog's queue.
  if (m_worker.joinable()) m_worker.join();
  if (m_busyCursor) wxEndBusyCursor();
}

void CLinnetDlg::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  if (m_btnHelp.SubclassDlgItem(res::kIdcHelp, this)) {
    m_btnHelp.SetCommandTarget(this);
    m_btnHelp.LoadFaceBitmap(res::kIdcHelp, wxColour(0xFF, 0x00, 0xFF));
    m_btnHelp.AppendDropItem(kCmdAbout, Text(res::kIdsAbout));
    m_btnHelp.AppendDropItem(kCmdHelp, Text(res::kIdsHelp));
  }
  m_preview.SubclassDlgItem(res::kIdcPreview, this);

  if (auto* r = dynamic_cast<wxRadioButton*>(FindWindow(res::kIdcCenterline))) r->SetValue(true);
  if (auto* r = dynamic_cast<wxRadioButton*>(FindWindow(res::kIdcWhite))) r->SetValue(true);
  if (m_btnConvert) m_btnConvert->Disable();
  if (auto* c = dynamic_cast<wxCheckBox*>(FindWindow(res::kIdcIgnoreColor))) c->SetValue(m_bIgnoreColor != 0);
  if (m_cbVersion) {
    m_cbVersion->Clear();
    for (const char* text : kVersionTexts) m_cbVersion->Append(text);
    m_cbVersion->SetSelection(kDefaultVersion);
  }
  if (m_cbFileType) {
    m_cbFileType->Clear();
    m_cbFileType->Append("DWG");
    m_cbFileType->Append("DXF");
    m_cbFileType->SetSelection(kFileTypeDwg);
  }
  UpdateData(false);
  CentreOnScreen();
}

void CLinnetDlg::UpdateData(bool save) {
  auto* input = dynamic_cast<wxTextCtrl*>(FindWindow(res::kIdcInputPath));
  auto* output = dynamic_cast<wxTextCtrl*>(FindWindow(res::kIdcOutputPath));
  if (save) {
    if (input) m_strInputPath = input->GetValue();
    if (output) m_strOutputPath = output->GetValue();
  } else {
    if (input) input->ChangeValue(m_strInputPath);
    if (output) output->ChangeValue(m_strOutputPath);
  }
}

ConversionOptions CLinnetDlg::Options() const {
  ConversionOptions o;
  o.m_bIgnoreColor = m_bIgnoreColor;
  o.m_bWhiteBackground = m_bWhiteBackground;
  o.m_bCenterline = m_bCenterline;
  o.m_nVersionSelection = m_cbVersion ? m_cbVersion->GetSelection() : kDefaultVersion;
  o.m_nFileTypeSelection = m_cbFileType ? m_cbFileType->GetSelection() : kFileTypeDwg;
  if (o.m_nVersionSelection < 0) o.m_nVersionSelection = kDefaultVersion;
  if (o.m_nFileTypeSelection < 0) o.m_nFileTypeSelection = kFileTypeDwg;
  return o;
}

void CLinnetDlg::DeriveOutputPath() {
  const int type = m_cbFileType ? m_cbFileType->GetSelection() : kFileTypeDwg;
  m_strOutputPath = wxString::FromUTF8(OutputPathForInput(Utf8(m_strInputPath), type));
  UpdateData(false);
}

void CLinnetDlg::ChooseInputFile(const wxString& path) {
  wxBusyCursor wait;
  m_strInputPath = path;
  DeriveOutputPath();
  if (m_btnConvert) m_btnConvert->Enable();
  m_preview.LoadImageFile(Utf8(path));
}

void CLinnetDlg::OnInputEdited(wxCommandEvent&) {
  auto* input = dynamic_cast<wxTextCtrl*>(FindWindow(res::kIdcInputPath));
  if (!input) return;
  // A typed or pasted path counts as a chosen one: the output follows it, and "Convert" is there
  // exactly when it names a picture file. Only the output field is rewritten, so the caret stays
  // where the user types.
  m_strInputPath = input->GetValue();
  wxString path = m_strInputPath;
  path.Trim(true);
  const bool exists = !path.empty() && wxFileName::FileExists(path);
  const int type = m_cbFileType ? m_cbFileType->GetSelection() : kFileTypeDwg;
  m_strOutputPath = path.empty() ? wxString() : wxString::FromUTF8(OutputPathForInput(Utf8(path), type));
  if (auto* output = dynamic_cast<wxTextCtrl*>(FindWindow(res::kIdcOutputPath))) output->ChangeValue(m_strOutputPath);
  if (m_btnConvert) m_btnConvert->Enable(exists);
  // A path that names no file leaves the preview white.
  m_preview.LoadImageFile(exists ? Utf8(path) : std::string());
}

wxString CLinnetDlg::InputFilter() {
  return Text(res::kIdsImageFiles) + "|" + wxString::FromUTF8(InputPicturePatterns()) + "|" +
         Text(res::kIdsAllFiles) + "|*";
}

wxString CLinnetDlg::OutputFilter(int file_type) {
  const wxString ext = file_type == kFileTypeDxf ? "dxf" : "dwg";
  return Text(res::kIdsDrawingFiles) + " (*." + ext + ")|" + wxString::FromUTF8(AnyCasePattern("*." + ext.utf8_string())) +
         "|(*.*)|*";
}

void CLinnetDlg::OnBrowseInput(wxCommandEvent&) {
  UpdateData(true);
  // The chooser opens where the current picture is.
  wxString current = m_strInputPath;
  current.Trim(true);
  const wxFileName where(current);
  wxFileDialog dlg(this, Text(res::kIdsInputChooserTitle), current.empty() ? wxString() : where.GetPath(),
                   wxString(), InputFilter(), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (dlg.ShowModal() != wxID_OK) return;
  ChooseInputFile(dlg.GetPath());
}

void CLinnetDlg::OnBrowseOutput(wxCommandEvent&) {
  UpdateData(true);
  const int type = m_cbFileType ? m_cbFileType->GetSelection() : kFileTypeDwg;
  // The chooser opens on the current output, its name filled in.
  wxString current = m_strOutputPath;
  current.Trim(true);
  wxString input = m_strInputPath;
  input.Trim(true);
  if (current.empty() && !input.empty()) current = wxString::FromUTF8(OutputPathForInput(Utf8(input), type));
  const wxFileName where(current);
  wxFileDialog dlg(this, Text(res::kIdsOutputChooserTitle), where.GetPath(), where.GetFullName(), OutputFilter(type),
                   wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
  if (dlg.ShowModal() != wxID_OK) return;
  const wxString chosen = dlg.GetPath();
  const wxString path = wxString::FromUTF8(WithDefaultExtension(Utf8(chosen), type));
  // The chooser asked about the name as typed; a name that the extension makes anew is asked here.
  if (path != chosen && wxFileName::FileExists(path) &&
      ShowMessage(Text(res::kIdsReplaceFile) + "\n\n" + path, wxYES_NO | wxICON_QUESTION) != wxYES)
    return;
  m_strOutputPath = path;
  m_chosenOutput = path;
  UpdateData(false);
}

void CLinnetDlg::SetProgressFactoryForTesting(ProgressFactory factory) { TestProgressFactory() = std::move(factory); }

bool CLinnetDlg::MayReplace(const wxString& output) const {
  if (!m_chosenOutput.empty() && output == m_chosenOutput) return true;
  long long time = 0;
  unsigned long long size = 0;
  return !m_written.path.empty() && output == m_written.path && FileStamp(output, &time, &size) &&
         time == m_written.time && size == m_written.size;
}

void CLinnetDlg::OnCenterline(wxCommandEvent&) { m_bCenterline = 1; }
void CLinnetDlg::OnOutline(wxCommandEvent&) { m_bCenterline = 0; }
void CLinnetDlg::OnWhiteBackground(wxCommandEvent&) { m_bWhiteBackground = 1; }
void CLinnetDlg::OnBlackBackground(wxCommandEvent&) { m_bWhiteBackground = 0; }

void CLinnetDlg::OnIgnoreColor(wxCommandEvent&) {
  m_bIgnoreColor = !m_bIgnoreColor;
  // The background follows its radio button again, whatever an earlier conversion made of it.
  if (auto* white = dynamic_cast<wxRadioButton*>(FindWindow(res::kIdcWhite)))
    m_bWhiteBackground = white->GetValue() ? 1 : 0;
}

void CLinnetDlg::OnHelpButton(wxCommandEvent&) {
  // The button's menu carries its commands.
}

void CLinnetDlg::OnOutputTypeChange(wxCommandEvent&) {
  UpdateData(true);
  const int type = m_cbFileType ? m_cbFileType->GetSelection() : kFileTypeDwg;
  const std::string before = Utf8(m_strOutputPath);
  const std::string after = OutputPathForType(before, type);
  if (after == before) return;
  m_strOutputPath = wxString::FromUTF8(after);
  UpdateData(false);
}

void CLinnetDlg::OnConvert(wxCommandEvent&) {
  if (m_worker.joinable()) return;
  UpdateData(true);
  // The path keeps its case: file names differ by case here.
  wxString input = m_strInputPath;
  input.Trim(true);
  if (input.empty()) return;

  const std::string in = Utf8(input);
  const std::string out = Utf8(m_strOutputPath);
  const ConversionOptions options = Options();
  // What can be found wrong before tracing is said now, so that nobody waits for a conversion
  // whose drawing cannot be saved, and the picture is never written over.
  if (!wxFileName::FileExists(input)) {
    ShowMessage(Text(res::kIdsInputMissing) + "\n\n" + input, wxOK | wxICON_ERROR);
    return;
  }
  const OutputProblem problem = CheckOutputPath(in, out, options.m_nFileTypeSelection, options.m_nVersionSelection);
  if (problem != OutputProblem::None) {
    ShowMessage(wxString::FromUTF8(DescribeOutputProblem(problem, out)), wxOK | wxICON_ERROR);
    return;
  }
  // A drawing of that name that the user has not confirmed is not replaced without a question.
  if (wxFileName::FileExists(m_strOutputPath) && !MayReplace(m_strOutputPath) &&
      ShowMessage(Text(res::kIdsReplaceFile) + "\n\n" + m_strOutputPath, wxYES_NO | wxICON_QUESTION) != wxYES)
    return;
  m_converting = m_strOutputPath;
  Disable();
  wxBeginBusyCursor();
  m_busyCursor = true;
  try {
    std::shared_ptr<ConversionProgress> progress(TestProgressFactory() ? TestProgressFactory()()
                                                                       : MakeWaitDialogProgress());
    m_worker = std::thread([this, in, out, options, progress] {
      m_result = ConvertImage(in, out, options, progress.get());
      CallAfter([this] {
        // The outcome is shown once the progress dialog's modal loop has ended, not inside it.
        wxWeakRef<CLinnetDlg> self(this);
        RunAfterProgressDialogs([self] {
          if (self) self->FinishConversion();
        });
      });
    });
  } catch (const std::exception&) {
    // No memory, or no thread to be had, for the conversion's first step: said as memory
    // running out, with the dialog as it was.
    m_converting.clear();
    wxEndBusyCursor();
    m_busyCursor = false;
    Enable();
    ShowMessage(Text(res::kIdsNoMemory), wxOK | wxICON_ERROR);
  }
}

void CLinnetDlg::FinishConversion() {
  if (m_worker.joinable()) m_worker.join();
  if (m_busyCursor) {
    wxEndBusyCursor();
    m_busyCursor = false;
  }
  Enable();
  const ConversionResult result = std::exchange(m_result, ConversionResult{});
  if (result.stopped) {
    ShowMessage(Text(res::kIdsConversionStopped), wxOK | wxICON_INFORMATION);
    return;
  }
  if (!result.ok) {
    ShowMessage(result.message.empty() ? Text(res::kIdsConversionFailed) : wxString::FromUTF8(result.message),
                wxOK | wxICON_ERROR);
    return;
  }
  m_written = WrittenFile{};
  if (FileStamp(m_converting, &m_written.time, &m_written.size)) m_written.path = m_converting;
  if (result.has_drawing) {
    // A drawing cut short by "Stop" says so before it is offered.
    const wxString question =
        result.partial ? Text(res::kIdsPartialDrawing) + "\n\n" + Text(res::kIdsViewDrawing) : Text(res::kIdsViewDrawing);
    if (platform::message_box(question, Text(res::kIdsQuestionCaption), wxYES_NO | wxICON_QUESTION, this) == wxYES)
      ShowDrawing(result.database, Utf8(m_converting));
  }
}

int CLinnetDlg::ShowMessage(const wxString& text, long style) {
  return platform::message_box(text, GetTitle(), style, this);
}

void CLinnetDlg::OnAbout(wxCommandEvent&) {
  CAboutDlg about(this);
  about.ShowModal();
}

void CLinnetDlg::OnShowHelp(wxCommandEvent&) {
  // The user guide beside the program, in the resources' language, opened by the desktop.
  const wxFileName program(wxStandardPaths::Get().GetExecutablePath());
  const wxString help = program.GetPath() + wxFileName::GetPathSeparator() + Text(res::kIdsHelpFile);
  platform::open_file(Utf8(help));
}

void CLinnetDlg::OnCancel(wxCommandEvent&) {
  if (m_worker.joinable()) return;
  if (IsModal())
    EndModal(res::kIdCancel);
  else
    Hide();
}

void CLinnetDlg::OnClose(wxCloseEvent& event) {
  if (m_worker.joinable() && event.CanVeto()) {
    event.Veto();
    return;
  }
  if (IsModal())
    EndModal(res::kIdCancel);
  else
    Hide();
}

// The main dialog (102): input picture with its preview, output drawing path, the tracing options,
// "Convert", and the "Help" split button whose menu opens the About box (100) or the help file.
//
// "Convert" runs the conversion on a worker thread while this thread keeps its event loop (the
// progress dialog opens there); the dialog stays disabled until the worker is done, and the outcome
// is shown here: the failure's message, or the offer to view the drawing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <wx/dialog.h>
#include <wx/string.h>

#include "app/conversion_options.h"
#include "app/convert.h"
#include "controls/cool_button.h"
#include "controls/draw_image_static.h"
#include "controls/label.h"

class wxButton;
class wxChoice;

class CAboutDlg : public wxDialog {
 public:
  explicit CAboutDlg(wxWindow* parent = nullptr);

  CLabel m_mailLink;
  CLabel m_webLink;

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnOk(wxCommandEvent& event);
};

class CLinnetDlg : public wxDialog {
 public:
  // Menu commands of the "Help" button.
  static constexpr int kCmdAbout = 108;
  static constexpr int kCmdHelp = 110;

  explicit CLinnetDlg(wxWindow* parent = nullptr);
  ~CLinnetDlg() override;

  // What the input "..." button does once a file was chosen: takes the path, derives the output
  // path, enables "Convert" and shows the picture. Tests call it instead of the file dialog.
  void ChooseInputFile(const wxString& path);

  // Sets m_strOutputPath from m_strInputPath and the type selection and shows both paths.
  void DeriveOutputPath();

  // Reads the two path fields into their members (save) or writes the members into them.
  void UpdateData(bool save);

  // True while a conversion runs on the worker thread.
  bool IsConverting() const { return m_worker.joinable(); }

  // The file choosers' filters, in the resources' language: the pictures in any case of their
  // names, and the drawings of an output type.
  static wxString InputFilter();
  static wxString OutputFilter(int file_type);

  // The settings a conversion works from: the option members and both combo selections.
  ConversionOptions Options() const;

  // Tests give the conversions a progress display of their own; null brings back the progress
  // dialog.
  using ProgressFactory = std::function<std::unique_ptr<ConversionProgress>()>;
  static void SetProgressFactoryForTesting(ProgressFactory factory);

  wxButton* m_btnConvert = nullptr;
  CDrawImageStatic m_preview;
  wxChoice* m_cbVersion = nullptr;
  wxChoice* m_cbFileType = nullptr;
  wxString m_strInputPath;
  wxString m_strOutputPath;
  CCoolBtn m_btnHelp;
  int m_bIgnoreColor = 1;
  int m_bWhiteBackground = 1;
  int m_bCenterline = 1;

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnBrowseInput(wxCommandEvent& event);
  void OnInputEdited(wxCommandEvent& event);
  void OnBrowseOutput(wxCommandEvent& event);
  void OnCenterline(wxCommandEvent& event);
  void OnOutline(wxCommandEvent& event);
  void OnWhiteBackground(wxCommandEvent& event);
  void OnBlackBackground(wxCommandEvent& event);
  void OnConvert(wxCommandEvent& event);
  void OnIgnoreColor(wxCommandEvent& event);
  void OnHelpButton(wxCommandEvent& event);
  void OnOutputTypeChange(wxCommandEvent& event);
  void OnAbout(wxCommandEvent& event);
  void OnShowHelp(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  // On this thread, once the worker is done: joins it, enables the dialog and shows the outcome.
  void FinishConversion();
  // A message box of this dialog, under its title.
  int ShowMessage(const wxString& text, long style);

  // True when Convert may replace the file at `output` without asking: the user chose it in the
  // save chooser (which asked), or it is the drawing this dialog wrote there and nobody has
  // changed it since.
  bool MayReplace(const wxString& output) const;

  std::thread m_worker;
  ConversionResult m_result;  // written by the worker, read here after the join
  bool m_busyCursor = false;
  wxString m_converting;  // the output of the conversion under way
  wxString m_chosenOutput;  // the output the save chooser confirmed last
  // The drawing written last, as it was then.
  struct WrittenFile {
    wxString path;
    long long time = 0;
    unsigned long long size = 0;
  };
  WrittenFile m_written;
};

// The progress display of a conversion: a "Converting, please wait..." dialog with an animated icon
// bar and a "Stop" button.
//
// Windows may be touched only on the GUI (main) thread, so the conversion runs on a worker thread
// and the dialog runs modally on the GUI thread:
//  - cWaitDialog, the progress controller, belongs to the conversion. StartProgress (from any
//    thread) makes the progress object and asks the GUI thread to run the dialog; StopProgress
//    pauses 500 ms and signals the progress event, upon which the dialog closes at its next tick.
//    It is the stop object the tracing engine and the drawing writer test.
//  - cWaitDlgThread, the progress object, holds the stop flag and the progress event. Its event
//    exists from its construction, so it can be signalled at any time; the controller and the
//    running dialog share it, so the flag outlives every reader.
//  - CDlgTitle, dialog 106, ticks every 50 ms: it advances the bar, copies g_waitStatusText into
//    its status line and ends once the event is signalled. Enter, Esc and the close command do not
//    end it; only the conversion side does.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <wx/dialog.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "controls/icon_progress.h"
#include "trace/stop.h"

class CDlgTitle;

// Runs `fn` on the GUI thread once no progress dialog is running: at once when none is, else as
// soon as the last one's modal loop has ended. What follows a conversion (its messages, the
// viewer) goes through here, so that no other modal loop ever runs inside a progress dialog's: a
// loop nested there would keep the progress dialog's loop from ending when it is closed. GUI
// thread only.
void RunAfterProgressDialogs(std::function<void()> fn);
// True while a progress dialog's modal loop runs; GUI thread only.
bool ProgressDialogRunning();

// The status text every progress dialog shows; empty, and nothing writes it.
extern wxString g_waitStatusText;
// The bar's position counter, shared by every progress dialog of the process and never reset.
extern int g_progressCounter;

// A manual-reset event: once signalled it stays signalled.
class CProgressEvent {
 public:
  void SetEvent();
  // True when signalled; waits at most timeout_ms for it (0: only looks).
  bool Lock(int timeout_ms = 0);

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  std::atomic<bool> m_signalled{false};
};

class cWaitDlgThread : public StopFlagHolder, public std::enable_shared_from_this<cWaitDlgThread> {
 public:
  cWaitDlgThread();
  ~cWaitDlgThread();
  cWaitDlgThread(const cWaitDlgThread&) = delete;
  cWaitDlgThread& operator=(const cWaitDlgThread&) = delete;

  // Runs the dialog modally; GUI thread only. Returns false: the progress ends with its dialog. A
  // progress whose event is signalled already (the conversion ended before the dialog could
  // open) shows nothing.
  bool InitInstance();
  int ExitInstance() { return 0; }

  // Passes a text to the running dialog's SetStatusText (from any thread; the GUI thread does it).
  void SetDialogText(const wxString& text);

  // The running dialog, or null; GUI thread only.
  CDlgTitle* GetMainWnd() const { return m_pMainWnd; }

  wxString m_strEventName;
  std::unique_ptr<CProgressEvent> m_pEvent;  // exists for the object's whole life
  wxString m_strText;

 private:
  CDlgTitle* m_pMainWnd = nullptr;
};

class cWaitDialog : public StopObject {
 public:
  cWaitDialog();
  // Signals the event (without the pause) when StartProgress ran and StopProgress did not, so that a
  // conversion that ends early never leaves its dialog open.
  ~cWaitDialog();
  cWaitDialog(const cWaitDialog&) = delete;
  cWaitDialog& operator=(const cWaitDialog&) = delete;

  // Makes the progress object and asks the GUI thread to run the dialog; returns at once. Without
  // a running GUI (no application object) m_pThread stays null and there is no dialog. A second
  // call while a progress is under way does nothing.
  void StartProgress();
  // Sleeps 500 ms, then signals the progress event (when there is a progress object).
  void StopProgress();
  void SetProgressText(const wxString& text);

  // m_pThread as the progress object it is.
  cWaitDlgThread* Thread() const { return static_cast<cWaitDlgThread*>(m_pThread); }

  wxString m_strText;
  wxString m_strEventName;

 private:
  std::shared_ptr<cWaitDlgThread> m_owned;
  bool m_stopped = false;
};

class CDlgTitle : public wxDialog {
 public:
  // Dialog 106 in the resource language, with no parent window.
  explicit CDlgTitle(wxWindow* parent = nullptr);
  ~CDlgTitle() override;

  void SetStatusText(const wxString& text) { m_strStatus = text; }

  // One timer tick (the handler calls it; tests may too).
  void Tick(int timer_id);
  void OnStop();

  wxString m_strStatus;
  cWaitDlgThread* m_pOwnerThread = nullptr;
  CIconProgress m_progress;

  static constexpr int kTimerId = 0;
  static constexpr int kTimerPeriodMs = 50;

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnStopButton(wxCommandEvent& event);
  void OnClose(wxCloseEvent& event);

  wxTimer m_timer;
  bool m_ending = false;
};

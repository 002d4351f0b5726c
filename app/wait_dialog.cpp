#include "app/wait_dialog.h"

#include <chrono>
#include <thread>
#include <utility>
#include <vector>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "res/ids.h"

wxString g_waitStatusText;
int g_progressCounter = 0;

namespace {

// The progress dialogs whose modal loop runs, and what waits for them to end (GUI thread only).
int g_runningProgressDialogs = 0;
std::vector<std::function<void()>>& WaitingForProgress() {
  static std::vector<std::function<void()>> waiting;
  return waiting;
}

}  // namespace

bool ProgressDialogRunning() { return g_runningProgressDialogs > 0; }

void RunAfterProgressDialogs(std::function<void()> fn) {
  if (!ProgressDialogRunning()) {
    fn();
    return;
  }
  WaitingForProgress().push_back(std::move(fn));
}

// ---- CProgressEvent

void CProgressEvent::SetEvent() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled.store(true);
  }
  m_cond.notify_all();
}

bool CProgressEvent::Lock(int timeout_ms) {
  if (m_signalled.load() || timeout_ms <= 0) return m_signalled.load();
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_cond.wait_for(lock, std::chrono::milliseconds(timeout_ms), [this] { return m_signalled.load(); });
}

// ---- cWaitDlgThread

cWaitDlgThread::cWaitDlgThread() : m_pEvent(std::make_unique<CProgressEvent>()) {}

cWaitDlgThread::~cWaitDlgThread() = default;

bool cWaitDlgThread::InitInstance() {
  if (m_pEvent->Lock(0)) return false;
  CDlgTitle dlg(nullptr);
  m_pMainWnd = &dlg;
  dlg.m_strStatus = m_strText;
  dlg.m_pOwnerThread = this;
  {
    // GTK's modal grab alone leaves the other windows enabled: the main dialog is disabled
    // explicitly while the progress runs, and enabled again afterwards.
    wxWindowDisabler disable_others(&dlg);
    ++g_runningProgressDialogs;
    dlg.ShowModal();
    --g_runningProgressDialogs;
  }
  m_pMainWnd = nullptr;
  // What waited for the dialog runs in the loop this one was nested in.
  if (!ProgressDialogRunning() && !WaitingForProgress().empty() && wxTheApp) {
    std::vector<std::function<void()>> waiting = std::move(WaitingForProgress());
    WaitingForProgress().clear();
    wxTheApp->CallAfter([waiting] {
      for (const auto& fn : waiting) RunAfterProgressDialogs(fn);
    });
  }
  return false;
}

void cWaitDlgThread::SetDialogText(const wxString& text) {
  if (!wxTheApp) return;
  std::weak_ptr<cWaitDlgThread> self = weak_from_this();
  const wxString copy = text.Clone();
  auto pass = [self, copy] {
    if (auto t = self.lock())
      if (t->m_pMainWnd) t->m_pMainWnd->SetStatusText(copy);
  };
  if (wxThread::IsMain())
    pass();
  else
    wxTheApp->CallAfter(pass);
}

// ---- cWaitDialog

cWaitDialog::cWaitDialog() = default;

cWaitDialog::~cWaitDialog() {
  if (m_owned && !m_stopped) m_owned->m_pEvent->SetEvent();
}

void cWaitDialog::StartProgress() {
  if (m_owned && !m_stopped) return;
  if (!wxTheApp) return;
  auto thread = std::make_shared<cWaitDlgThread>();
  thread->m_strEventName = m_strEventName.Clone();
  thread->m_strText = m_strText.Clone();
  m_owned = thread;
  m_stopped = false;
  m_pThread = thread.get();
  // The dialog holds its own share, so the flag and the event live as long as either side needs them.
  wxTheApp->CallAfter([thread] { thread->InitInstance(); });
}

void cWaitDialog::StopProgress() {
  // The pause shows the dialog of a short conversion for a moment; after "Stop" it would only
  // keep the user waiting.
  if (!stop_requested(this)) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  if (cWaitDlgThread* t = Thread()) t->m_pEvent->SetEvent();
  m_stopped = true;
}

void cWaitDialog::SetProgressText(const wxString& text) {
  if (cWaitDlgThread* t = Thread()) t->SetDialogText(text);
}

// ---- CDlgTitle

CDlgTitle::CDlgTitle(wxWindow* parent) : m_timer(this, kTimerId) {
  // A popup with a frame and no caption: nothing to close it with.
  wxDialog::Create(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxBORDER_RAISED);
  if (const platform::DialogTemplate* t = platform::find_dialog(res::kIddProgress))
    platform::build_dialog(*this, *t);
  SetEscapeId(wxID_NONE);
  SetAffirmativeId(wxID_NONE);
  Bind(wxEVT_INIT_DIALOG, &CDlgTitle::OnInitDialog, this);
  Bind(wxEVT_TIMER, &CDlgTitle::OnTimer, this);
  Bind(wxEVT_BUTTON, &CDlgTitle::OnStopButton, this, res::kIdcStop);
  Bind(wxEVT_CLOSE_WINDOW, &CDlgTitle::OnClose, this);
}

CDlgTitle::~CDlgTitle() { m_timer.Stop(); }

void CDlgTitle::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  if (auto* status = dynamic_cast<wxStaticText*>(FindWindow(res::kIdcStatusLine))) status->SetLabel(m_strStatus);
  m_progress.Create(res::kIdcProgressBar, this, res::kIdiProgressIcon, 20, wxColour(0, 96, 96), 0);
  m_progress.SetRange(0, 100);
  m_progress.SetPos(0);
  CentreOnScreen();
  m_timer.Start(kTimerPeriodMs);
  if (wxWindow* stop = FindWindow(res::kIdcStop)) stop->SetFocus();
}

void CDlgTitle::OnTimer(wxTimerEvent& event) {
  Tick(event.GetId());
  if (!m_ending) event.Skip();
}

void CDlgTitle::Tick(int timer_id) {
  if (m_ending) return;
  if (auto* status = dynamic_cast<wxStaticText*>(FindWindow(res::kIdcStatusLine))) {
    if (status->GetLabel() != g_waitStatusText) status->SetLabel(g_waitStatusText);
  }
  if (timer_id == kTimerId) {
    ++g_progressCounter;
    m_progress.SetPos(g_progressCounter);
    g_progressCounter %= 100;
  }
  if (m_pOwnerThread && m_pOwnerThread->m_pEvent->Lock(0)) {
    m_ending = true;
    m_timer.Stop();
    if (IsModal()) EndModal(wxID_OK);
  }
}

void CDlgTitle::OnStop() {
  if (m_pOwnerThread) m_pOwnerThread->m_bStop.store(1, std::memory_order_relaxed);
}

void CDlgTitle::OnStopButton(wxCommandEvent&) { OnStop(); }

void CDlgTitle::OnClose(wxCloseEvent& event) {
  // Only the conversion side ends the dialog.
  if (event.CanVeto()) event.Veto();
}

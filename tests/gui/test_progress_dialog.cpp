// The progress dialog with a fake conversion on a worker thread: "Stop" raises the stop flag the
// conversion reads, StopProgress ends the dialog, nothing else does, and the bar animates on screen.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>

#include "app/wait_dialog.h"
#include "platform/dialog_template.h"
#include "platform/gui_test_harness.h"
#include "platform/resources.h"
#include "res/ids.h"

using platform::gui_test::Ticker;
using platform::gui_test::pump_until;

namespace {

constexpr int kHangGuardMs = platform::gui_test::kPatienceMs;

// The progress dialog currently open, if any (GUI thread only).
CDlgTitle* open_dialog() {
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<CDlgTitle*>(w)) return d;
  return nullptr;
}

void press(CDlgTitle* dlg, int id) {
  wxWindow* button = dlg->FindWindow(id);
  ASSERT_NE(button, nullptr);
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
}

// A conversion on a worker thread: starts the progress, runs until it is told to finish (noting
// whether it saw the stop flag raised on the way), then ends the progress the way the conversion
// driver does.
struct FakeConversion {
  cWaitDialog wait;
  std::atomic<bool> finish{false};   // the test lets a conversion without Stop end
  std::atomic<bool> saw_stop{false};
  std::atomic<bool> stopped{false};  // StopProgress has returned
  std::chrono::steady_clock::time_point signalled_at;
  std::thread worker;

  void start() {
    worker = std::thread([this] {
      wait.StartProgress();
      const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
      while (!finish.load() && std::chrono::steady_clock::now() < give_up) {
        if (stop_requested(&wait)) saw_stop = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (stop_requested(&wait)) saw_stop = true;
      wait.StopProgress();
      signalled_at = std::chrono::steady_clock::now();
      stopped = true;
    });
  }
  ~FakeConversion() {
    finish = true;
    if (worker.joinable()) worker.join();
  }
};

// Pumps until the conversion has ended its progress and no progress dialog is left; a dialog that
// stays open past the guard is ended by force so that the test fails instead of hanging.
bool wait_for_close(FakeConversion& conv, std::chrono::steady_clock::time_point* closed_at = nullptr) {
  const auto guard = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangGuardMs);
  Ticker rescue(100, [&] {
    if (std::chrono::steady_clock::now() > guard)
      if (CDlgTitle* d = open_dialog(); d && d->IsModal()) d->EndModal(wxID_CANCEL);
  });
  return pump_until(
      [&] {
        const bool closed = conv.stopped.load() && open_dialog() == nullptr;
        if (closed && closed_at) *closed_at = std::chrono::steady_clock::now();
        return closed;
      },
      kHangGuardMs + 2000);
}

struct StopCase {
  const char* name;
  int presses;
  int expected_flag;
};

class ProgressStop : public testing::TestWithParam<StopCase> {};

TEST_P(ProgressStop, FlagReachesTheConversionAndStopProgressCloses) {
  const StopCase& c = GetParam();
  FakeConversion conv;
  int presses_done = 0;
  bool open_after_presses = false;  // the dialog stayed open after Stop, before StopProgress
  int flag_in_dialog = -1;
  bool closed_before_signal = false;
  std::chrono::steady_clock::time_point closed_at{};
  CDlgTitle* seen = nullptr;

  Ticker script(10, [&] {
    CDlgTitle* d = open_dialog();
    if (seen && !d && !conv.wait.Thread()->m_pEvent->Lock(0)) closed_before_signal = true;
    if (!d || !d->IsModal()) return;
    seen = d;
    if (presses_done < c.presses) {
      press(d, res::kIdcStop);
      ++presses_done;
      return;
    }
    flag_in_dialog = d->m_pOwnerThread->m_bStop.load();
    if (!d->m_pOwnerThread->m_pEvent->Lock(0)) open_after_presses = true;
    // The conversion ends once the dialog has been seen running after the presses.
    conv.finish = true;
  });
  conv.start();
  ASSERT_TRUE(wait_for_close(conv, &closed_at));
  conv.worker.join();

  EXPECT_EQ(presses_done, c.presses);
  EXPECT_TRUE(open_after_presses) << "the dialog ended before StopProgress";
  EXPECT_FALSE(closed_before_signal);
  EXPECT_EQ(flag_in_dialog, c.expected_flag);
  EXPECT_EQ(conv.wait.Thread()->m_bStop.load(), c.expected_flag);
  EXPECT_EQ(conv.saw_stop.load(), c.expected_flag == 1);
  EXPECT_TRUE(conv.wait.Thread()->m_pEvent->Lock(0));
  {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(closed_at - conv.signalled_at).count();
    std::printf("dialog closed %lld ms after the signal\n", static_cast<long long>(ms));
  }
}

INSTANTIATE_TEST_SUITE_P(Presses, ProgressStop,
                         testing::Values(StopCase{"none", 0, 0}, StopCase{"once", 1, 1}, StopCase{"twice", 2, 1}),
                         [](const testing::TestParamInfo<StopCase>& i) { return std::string(i.param.name); });

// What follows a conversion (its messages, the viewer) waits for the progress dialog's modal loop
// to end, so that it never runs inside that loop: a loop nested there would keep it from ending.
TEST(ProgressDialog, WhatWaitsForTheDialogRunsOnceItsLoopHasEnded) {
  FakeConversion conv;
  bool queued = false, ran = false, ran_inside = false, running_seen = false;
  Ticker script(10, [&] {
    CDlgTitle* d = open_dialog();
    if (!d || !d->IsModal()) return;
    if (queued) {
      conv.finish = true;
      return;
    }
    queued = true;
    running_seen = ProgressDialogRunning();
    RunAfterProgressDialogs([&] {
      ran = true;
      CDlgTitle* open = open_dialog();
      ran_inside = ProgressDialogRunning() || (open && open->IsModal());
    });
    EXPECT_FALSE(ran) << "ran inside the progress dialog's loop";
  });
  conv.start();
  ASSERT_TRUE(wait_for_close(conv));
  conv.worker.join();
  ASSERT_TRUE(pump_until([&] { return ran; }, kHangGuardMs)) << "what waited for the dialog never ran";
  EXPECT_TRUE(queued);
  EXPECT_TRUE(running_seen);
  EXPECT_FALSE(ran_inside);
  // With no progress dialog under way it runs at once.
  bool now = false;
  RunAfterProgressDialogs([&] { now = true; });
  EXPECT_TRUE(now);
}

// A conversion that ends at once: StopProgress has signalled before the GUI thread has even made
// the dialog, and the dialog still closes.
TEST(ProgressDialog, ConversionEndingAtOnceStillCloses) {
  FakeConversion conv;
  conv.finish = true;
  conv.start();
  conv.worker.join();  // no events pumped: the dialog does not exist yet
  ASSERT_TRUE(conv.stopped.load());
  ASSERT_EQ(open_dialog(), nullptr);
  EXPECT_TRUE(wait_for_close(conv));
  EXPECT_EQ(conv.wait.Thread()->m_bStop.load(), 0);
}

// A conversion that returns without StopProgress (an early error) must not leave its dialog open.
TEST(ProgressDialog, ControllerGoneWithoutStopProgressCloses) {
  auto wait = std::make_unique<cWaitDialog>();
  bool appeared = false;
  Ticker watch(10, [&] {
    if (open_dialog() && wait) {
      appeared = true;
      wait.reset();  // the conversion gives up while its dialog runs
    }
  });
  wait->StartProgress();
  ASSERT_NE(wait->Thread(), nullptr);
  EXPECT_TRUE(pump_until([&] { return !wait && open_dialog() == nullptr; }, kHangGuardMs));
  EXPECT_TRUE(appeared);
}

// Windows behind the progress dialog (the main dialog) take no input while it runs.
TEST(ProgressDialog, OtherWindowsDisabledWhileItRuns) {
  auto* main = new wxDialog(nullptr, wxID_ANY, "main");
  main->Show();
  FakeConversion conv;
  bool checked = false, main_enabled = true;
  Ticker script(10, [&] {
    CDlgTitle* d = open_dialog();
    if (!d || !d->IsModal() || checked) return;
    main_enabled = main->IsEnabled();
    checked = true;
    conv.finish = true;
  });
  conv.start();
  ASSERT_TRUE(wait_for_close(conv));
  EXPECT_TRUE(checked);
  EXPECT_FALSE(main_enabled);
  EXPECT_TRUE(main->IsEnabled()) << "the main dialog stays disabled after the progress";
  main->Destroy();
  platform::gui_test::pump_for(20);
}

// Esc, Enter and the close command leave the dialog open: only the conversion side ends it.
TEST(ProgressDialog, KeysAndCloseCommandDoNotEndIt) {
  FakeConversion conv;
  int step = 0;
  bool still_open = false;
  Ticker script(20, [&] {
    CDlgTitle* d = open_dialog();
    if (!d || !d->IsModal()) return;
    switch (step++) {
      case 0: {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(esc);
        break;
      }
      case 1: {
        wxKeyEvent enter(wxEVT_CHAR_HOOK);
        enter.m_keyCode = WXK_RETURN;
        enter.SetEventObject(d);
        d->GetEventHandler()->ProcessEvent(enter);
        break;
      }
      case 2:
        d->Close();
        break;
      case 5:
        still_open = d->IsModal() && d->IsShown();
        conv.finish = true;
        break;
      default:
        break;
    }
  });
  conv.start();
  ASSERT_TRUE(wait_for_close(conv));
  EXPECT_TRUE(still_open);
  EXPECT_EQ(conv.wait.Thread()->m_bStop.load(), 0);
}

// The timer's work, one tick at a time: the bar follows the shared counter, which wraps to run
// 1..100 and continues from where an earlier dialog left it; the status line stays empty; a signalled
// event ends the ticking.
TEST(ProgressDialog, TicksAdvanceTheSharedCounter) {
  cWaitDlgThread owner;
  CDlgTitle dlg;
  dlg.m_pOwnerThread = &owner;
  dlg.InitDialog();
  g_progressCounter = 97;
  struct Step {
    int timer_id, pos, counter;
  } steps[] = {
      {CDlgTitle::kTimerId, 98, 98}, {CDlgTitle::kTimerId, 99, 99}, {CDlgTitle::kTimerId, 100, 0},
      {CDlgTitle::kTimerId, 1, 1},   {7, 1, 1},  // another timer's tick leaves the bar alone
      {CDlgTitle::kTimerId, 2, 2},
  };
  for (const Step& s : steps) {
    dlg.Tick(s.timer_id);
    EXPECT_EQ(dlg.m_progress.GetPos(), s.pos);
    EXPECT_EQ(g_progressCounter, s.counter);
  }
  EXPECT_EQ(dlg.m_progress.VisibleIconCount(), dlg.m_progress.VisibleIcons(2));
  auto* status = dynamic_cast<wxStaticText*>(dlg.FindWindow(res::kIdcStatusLine));
  ASSERT_NE(status, nullptr);
  EXPECT_TRUE(status->GetLabel().empty());
  // A text handed to the dialog is stored but the status line shows the shared status text.
  dlg.SetStatusText("ignored");
  dlg.Tick(CDlgTitle::kTimerId);
  EXPECT_TRUE(status->GetLabel().empty());
  EXPECT_EQ(dlg.m_strStatus, "ignored");

  owner.m_pEvent->SetEvent();
  dlg.Tick(CDlgTitle::kTimerId);
  const int after_signal = g_progressCounter;
  dlg.Tick(CDlgTitle::kTimerId);
  EXPECT_EQ(g_progressCounter, after_signal) << "ticks after the signal still ran";
}

struct LanguageCase {
  const char* name;
  platform::Language language;
  const char* stop_text;
};

class ProgressLanguage : public testing::TestWithParam<LanguageCase> {};

// The dialog is built from its template in the chosen language, with the bar over control 2006 at
// its place in dialog units.
TEST_P(ProgressLanguage, BuiltFromTemplate) {
  platform::set_resource_language(GetParam().language);
  CDlgTitle dlg;
  platform::clear_resource_language();
  dlg.InitDialog();
  wxWindow* stop = dlg.FindWindow(res::kIdcStop);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->GetLabel(), wxString::FromUTF8(GetParam().stop_text));
  const platform::DialogBaseUnits base = platform::measure_base_units(dlg);
  EXPECT_EQ(dlg.GetClientSize(), platform::dialog_units_to_pixels(wxSize(279, 109), base));
  ASSERT_EQ(dlg.FindWindow(res::kIdcProgressBar), &dlg.m_progress);
  const wxRect bar = platform::dialog_units_to_pixels(wxRect(46, 36, 191, 15), base);
  EXPECT_EQ(dlg.m_progress.GetRect(), bar);
  const controls::IconRowLayout& l = dlg.m_progress.RowLayout();
  const wxSize icon = platform::standard_icon_size();
  EXPECT_EQ(l.vertical, bar.width <= bar.height);
  EXPECT_EQ(l.spacing, 20);
  EXPECT_EQ(l.icon_count, controls::layout_icon_row(bar.width, bar.height, icon.x, icon.y, 20, 0).icon_count);
  int lo = -1, hi = -1;
  dlg.m_progress.GetRange(lo, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, 100);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, ProgressLanguage,
    testing::Values(LanguageCase{"English", platform::Language::English, "Stop"},
                    LanguageCase{"French", platform::Language::French, "Interrompre"}),
    [](const testing::TestParamInfo<LanguageCase>& i) { return std::string(i.param.name); });

// On screen: two grabs of the bar taken a few ticks apart, with a different number of icons lit,
// differ; the bar's background colour is on the screen; one grab of the whole dialog is kept.
TEST(ProgressDialog, BarAnimatesOnScreen) {
  FakeConversion conv;
  wxImage first, second, whole;
  int first_visible = -1;
  int last_visible = -1;
  int calls_at_this_count = 0;  // GTK paints on its next frame: grab once a count has settled
  bool teal_seen = false;
  Ticker script(10, [&] {
    CDlgTitle* d = open_dialog();
    if (!d || !d->IsModal() || conv.finish.load()) return;
    CIconProgress& bar = d->m_progress;
    const int visible = bar.VisibleIconCount();
    calls_at_this_count = visible == last_visible ? calls_at_this_count + 1 : 0;
    last_visible = visible;
    if (visible < 1 || calls_at_this_count < 5) return;
    const wxRect area = bar.GetScreenRect();
    if (!first.IsOk()) {
      first = platform::gui_test::grab_screen(area);
      first_visible = visible;
      if (first.IsOk()) {
        const unsigned char* p = first.GetData();
        for (int i = 0; i < first.GetWidth() * first.GetHeight(); ++i, p += 3)
          teal_seen |= p[0] == 0 && p[1] == 96 && p[2] == 96;
      }
    } else if (visible != first_visible && !second.IsOk()) {
      second = platform::gui_test::grab_screen(area);
      whole = platform::gui_test::grab_screen(d->GetScreenRect());
      conv.finish = true;
    }
  });
  conv.start();
  ASSERT_TRUE(wait_for_close(conv));
  ASSERT_TRUE(first.IsOk());
  ASSERT_TRUE(second.IsOk());
  EXPECT_TRUE(teal_seen) << "the grab does not show the bar's background";
  EXPECT_TRUE(platform::gui_test::images_differ(first, second));
  ASSERT_TRUE(whole.IsOk());
  const wxString dir = wxString::FromUTF8(LINNET_BINARY_DIR "/screenshots");
  wxFileName::Mkdir(dir, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
  EXPECT_TRUE(whole.SaveFile(dir + "/progress-dialog.png", wxBITMAP_TYPE_PNG));
}

}  // namespace

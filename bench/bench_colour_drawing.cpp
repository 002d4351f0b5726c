// The viewer on the drawing of a photo-like picture traced in colour (colour_drawing.h: 988,000
// polylines, 4.96 million vertices, 335,000 layers). Rows on the graphics device with the image
// canvas, 1280 x 1024: the first frame (the device made, zoomed to the extents and drawn, as the
// viewer opens), a redraw at the extents and zoomed in 10 times, one wheel notch and one pan step
// of the viewer's navigation, each with its redraw. Rows in the viewer's own windows, when a
// display can be had (DISPLAY, or an Xvfb of its own): a redraw through the view's device-context
// canvas, the view's first frame, a step of a middle-button drag as the view shows it, and the
// layer dialog filled and sorted by name and by colour.
// Goals: first frame 1 s, redraw at extents 100 ms, a wheel or pan step 50 ms, the layer dialog
// filled in 0.5 s and sorted in 0.3 s.
//
// Memory is printed before the rows: the database's own heap, and what the device keeps beside it
// after its first frame (goal: at most a quarter of the database's).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/frame.h>

#include "colour_drawing.h"
#include "device_at_extents.h"
#include "kit/gs/device.h"
#include "kit/gs/image_canvas.h"
#include "platform/gui_test_harness.h"
#include "viewer/dc_canvas.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/navigation.h"
#include "viewer/set_layers_dlg.h"

namespace {

constexpr int kW = bench::kViewWidth, kH = bench::kViewHeight;

std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double megabytes(std::size_t bytes) { return bytes / (1024.0 * 1024.0); }

std::size_t g_db_bytes = 0;

const std::shared_ptr<kit::Database>& drawing() {
  static const std::shared_ptr<kit::Database> db = [] {
    const std::size_t before = heap_in_use();
    auto d = bench::make_colour_drawing();
    g_db_bytes = heap_in_use() - before;
    return d;
  }();
  return db;
}

void BM_ColourFirstFrame(benchmark::State& state) {
  const kit::Database& db = *drawing();
  for (auto _ : state) bench::DeviceAtExtents view(db);
}

void BM_ColourRedrawAtExtents(benchmark::State& state) { bench::TimeRedraw(state, *drawing(), 1); }
void BM_ColourRedrawZoomedIn10x(benchmark::State& state) { bench::TimeRedraw(state, *drawing(), 10); }

// One wheel notch about a point off the centre, ten forward then ten back, each redrawn; the time
// is per notch.
void BM_ColourWheelStep(benchmark::State& state) {
  bench::DeviceAtExtents view(*drawing());
  navigation::WheelAccumulator wheel;
  int step = 0;
  for (auto _ : state) {
    navigation::zoom_at_point(view.device.view(0), wheel, 400, 300, step++ % 20 < 10 ? 120 : -120);
    view.device.update(view.canvas);
  }
}

// One mouse move of (12, -7) pixels of a pan drag at the extents, redrawn; back and forth.
void BM_ColourPanStep(benchmark::State& state) {
  bench::DeviceAtExtents view(*drawing());
  int step = 0;
  for (auto _ : state) {
    const int d = step++ % 40 < 20 ? 1 : -1;
    navigation::pan_by_pixels(view.device.view(0), 12 * d, -7 * d);
    view.device.update(view.canvas);
  }
}

BENCHMARK(BM_ColourFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ColourRedrawAtExtents)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourRedrawZoomedIn10x)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourWheelStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourPanStep)->Unit(benchmark::kMillisecond);

// ---- in the viewer's windows

// A redraw at the extents through the canvas the view paints with, into a picture of the view's
// size, as a paint of the view does.
void BM_ViewerDcRedrawAtExtents(benchmark::State& state) {
  const kit::Database& db = *drawing();
  kit::gs::Device device(db);
  device.set_output_size(kW, kH);
  device.zoom_extents();
  wxBitmap picture(kW, kH);
  wxMemoryDC mem(picture);
  DcCanvas canvas(mem, kW, kH);
  device.update(canvas);
  for (auto _ : state) device.update(canvas);
}

// The view in a frame of its own, opened on the drawing and painted once.
void BM_ViewerFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(kW, kH));
    auto* view = new CDwgCtrl(frame, wxID_ANY);
    view->SetSize(frame->GetClientSize());
    frame->Show();
    platform::gui_test::pump_for(200);
    state.ResumeTiming();
    view->SetDatabase(drawing());
    view->ShowInitialView();
    view->Update();
    state.PauseTiming();
    frame->Destroy();
    platform::gui_test::pump_for(100);
    state.ResumeTiming();
  }
}

// One mouse move of a middle-button drag in the view, (12, -7) pixels back and forth, and the
// paint it brings, as the program does it: a drawing slower to draw than the pointer moves is not
// drawn again at every move, its last picture moves with the pointer (the drawing comes once the
// pointer rests or the button is released). "drawn_again" counts the moves that drew the drawing.
void BM_ViewerMiddleDragStep(benchmark::State& state) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxDefaultPosition, wxSize(kW, kH));
  auto* view = new CDwgCtrl(frame, wxID_ANY);
  view->SetSize(frame->GetClientSize());
  frame->Show();
  platform::gui_test::pump_for(200);
  view->SetDatabase(drawing());
  view->ShowInitialView();
  auto mouse = [&](wxEventType type, int x, int y, bool middle) {
    wxMouseEvent e(type);
    e.SetEventObject(view);
    e.SetPosition({x, y});
    e.m_middleDown = middle;
    view->GetEventHandler()->ProcessEvent(e);
  };
  int x = 400, y = 300, step = 0;
  long drawn_again = 0;
  mouse(wxEVT_MIDDLE_DOWN, x, y, true);
  for (auto _ : state) {
    const int d = step++ % 40 < 20 ? 1 : -1;
    x += 12 * d;
    y -= 7 * d;
    const double last = view->LastDrawSeconds();
    mouse(wxEVT_MOTION, x, y, true);
    view->Update();
    drawn_again += view->LastDrawSeconds() != last;
  }
  mouse(wxEVT_MIDDLE_UP, x, y, false);
  state.counters["drawn_again"] = static_cast<double>(drawn_again);
  frame->Destroy();
  platform::gui_test::pump_for(100);
}

// The layer dialog opened on the drawing: the list filled.
void BM_LayerDialogFill(benchmark::State& state) {
  CDlgSetLayers dlg(nullptr);
  dlg.SetDatabase(drawing());
  dlg.InitDialog();
  for (auto _ : state) dlg.FillLayerList();
  state.counters["rows"] = static_cast<double>(dlg.List().GetItemCount());
}

// A click on the header of column 0 (names) or 2 (colour indices); clicks go on alternating the
// direction.
void BM_LayerDialogSort(benchmark::State& state) {
  CDlgSetLayers dlg(nullptr);
  dlg.SetDatabase(drawing());
  dlg.InitDialog();
  const int column = static_cast<int>(state.range(0));
  for (auto _ : state) dlg.List().SortByColumn(column);
}

void RegisterWindowRows() {
  BENCHMARK(BM_ViewerDcRedrawAtExtents)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_ViewerFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(2);
  BENCHMARK(BM_ViewerMiddleDragStep)->Unit(benchmark::kMillisecond);
  BENCHMARK(BM_LayerDialogFill)->Unit(benchmark::kMillisecond)->Iterations(2);
  BENCHMARK(BM_LayerDialogSort)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(2);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string error;
  const bool windows = platform::gui_test::start_display(&error) && platform::gui_test::start_wx(&error);
  if (windows)
    RegisterWindowRows();
  else
    std::printf("no display (%s): the rows in the viewer's windows are left out\n", error.c_str());
  const kit::Database& db = *drawing();
  {
    kit::gs::ImageCanvas canvas(kW, kH);
    const std::size_t before = heap_in_use();
    kit::gs::Device device(db);
    device.set_output_size(kW, kH);
    device.zoom_extents();
    device.update(canvas);
    const std::size_t device_bytes = heap_in_use() - before;
    std::printf("memory: database %.1f MB; device beside it after the first frame %.1f MB (%.1f%% of the database; %.1f MB by its own count)\n",
                megabytes(g_db_bytes), megabytes(device_bytes), 100.0 * device_bytes / g_db_bytes, megabytes(device.memory()));
  }
  if (windows) {
    const std::size_t before = heap_in_use();
    {
      CDlgSetLayers dlg(nullptr);
      dlg.SetDatabase(drawing());
      dlg.InitDialog();
      std::printf("memory: the layer dialog open on it %.1f MB\n", megabytes(heap_in_use() - before));
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (windows) platform::gui_test::stop();
  return 0;
}

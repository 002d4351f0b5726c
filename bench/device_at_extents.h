// What the viewer's benchmarks set up on a drawing: the graphics device over an image canvas of
// 1280 x 1024, fitted to the drawing's extents and drawn once, as the view opens; and the redraw
// row they both time, zoomed about the centre, with what it drew and culled.
#pragma once

#include <benchmark/benchmark.h>

#include "kit/database.h"
#include "kit/gs/device.h"
#include "kit/gs/image_canvas.h"

namespace bench {

constexpr int kViewWidth = 1280, kViewHeight = 1024;

struct DeviceAtExtents {
  explicit DeviceAtExtents(const kit::Database& db) : device(db), canvas(kViewWidth, kViewHeight) {
    device.set_output_size(kViewWidth, kViewHeight);
    device.zoom_extents();
    device.update(canvas);
  }
  kit::gs::Device device;
  kit::gs::ImageCanvas canvas;
};

inline void TimeRedraw(benchmark::State& state, const kit::Database& db, double zoom) {
  DeviceAtExtents view(db);
  view.device.view(0).zoom(zoom);
  for (auto _ : state) view.device.update(view.canvas);
  state.counters["drawn"] = static_cast<double>(view.device.last_stats().entities_drawn);
  state.counters["culled"] = static_cast<double>(view.device.last_stats().entities_culled);
}

}  // namespace bench

// What the viewer's GUI tests share: the drawing kit started for a suite, a small drawing of
// zigzags and a line, the result dialog shown with a drawing, and how well a screen grab of the
// view matches the segments the view should show.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>
#include <wx/image.h>

#include "app/drawing_services.h"
#include "kit/database.h"
#include "kit/gs/view.h"
#include "platform/gui_test_harness.h"
#include "viewer/dwg_ctrl.h"
#include "viewer/show_dwg_dlg.h"

namespace viewer_test {

// A suite whose tests run with the drawing kit started, as the program runs the viewer.
class KitSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    RegisterKitModules();
    InitializeDrawingKit(&services_);
  }
  static void TearDownTestSuite() { UninitializeDrawingKit(); }
  static inline COpendwg services_;
};

using Segments = std::vector<std::pair<kit::Point2, kit::Point2>>;

// `count` zigzags side by side, each `width` wide and `height` high with its foot at y = 0, and a
// line from x = 0 to the end of the last one at `line_y`, all on one layer of colour 7.
struct Zigzags {
  int count;
  double width, height, line_y;
  std::string layer;
  std::optional<kit::Version> version;  // the drawing's version, when not the kit's newest
};

inline std::shared_ptr<kit::Database> ZigzagDrawing(const Zigzags& z) {
  auto db = std::make_shared<kit::Database>();
  if (z.version) db->set_version(*z.version);
  const kit::Handle layer = db->add_layer(z.layer, kit::Color::from_index(7));
  for (int i = 0; i < z.count; ++i) {
    auto pl = std::make_unique<kit::Polyline>();
    pl->layer = layer;
    pl->vertices = {{i * z.width, 0}, {i * z.width + z.width / 2, z.height}, {(i + 1) * z.width, 0}};
    db->add_entity(std::move(pl));
  }
  auto line = std::make_unique<kit::Line>();
  line->layer = layer;
  line->start = {0, z.line_y, 0};
  line->end = {z.count * z.width, z.line_y, 0};
  db->add_entity(std::move(line));
  return db;
}

// The segments of ZigzagDrawing(z).
inline Segments ZigzagSegments(const Zigzags& z) {
  Segments s;
  for (int i = 0; i < z.count; ++i) {
    s.push_back({{i * z.width, 0}, {i * z.width + z.width / 2, z.height}});
    s.push_back({{i * z.width + z.width / 2, z.height}, {(i + 1) * z.width, 0}});
  }
  s.push_back({{0, z.line_y}, {z.count * z.width, z.line_y}});
  return s;
}

// Shows the result dialog with the drawing (none when null), lays it out, and lets it settle: on
// screen (however long a loaded machine takes to map it), its waiting paints done, then settle_ms
// of events.
inline void ShowViewer(CShowDWGDlg& dlg, std::shared_ptr<kit::Database> db, int settle_ms) {
  if (db) dlg.View().SetDatabase(std::move(db));
  dlg.Show();
  dlg.InitDialog();
  platform::gui_test::pump_until([&] { return dlg.IsShownOnScreen(); }, platform::gui_test::kPatienceMs);
  dlg.Update();
  platform::gui_test::pump_for(settle_ms);
}

// Ink of the view's grab: bright pixels on the dark background (the notice is red).
inline bool Ink(const wxImage& img, int x, int y) {
  return img.GetRed(x, y) > 100 && img.GetGreen(x, y) > 100 && img.GetBlue(x, y) > 100;
}

// The ink of a grab from row `top` down, against the segments drawn through the view: pixels of
// ink, pixels expected, ink pixels with an expected one within a pixel, and expected pixels with
// ink within a pixel.
struct GrabMatch {
  long shown = 0, expected = 0, shown_hit = 0, expected_hit = 0;
  // Pixels matched both ways, and in either picture (matched ones once).
  long both() const { return std::min(shown_hit, expected_hit); }
  long either() const { return shown + expected - both(); }
  // The smaller of the share of ink that is expected and the share of what is expected that is inked.
  double worse_share() const {
    if (shown == 0 || expected == 0) return 0;
    return std::min(static_cast<double>(shown_hit) / shown, static_cast<double>(expected_hit) / expected);
  }
};

inline GrabMatch MatchGrab(const wxImage& grab, const kit::gs::View& v, const Segments& segs, int top) {
  const int w = grab.GetWidth(), h = grab.GetHeight();
  std::vector<char> shown(static_cast<std::size_t>(w) * h, 0), expected(shown.size(), 0);
  for (int y = top; y < h; ++y)
    for (int x = 0; x < w; ++x) shown[y * w + x] = Ink(grab, x, y);
  for (const auto& [p, q] : segs) {
    const kit::gs::DevicePoint a = v.to_device(p.x, p.y), b = v.to_device(q.x, q.y);
    const int steps = static_cast<int>(std::hypot(b.x - a.x, b.y - a.y)) + 1;
    for (int k = 0; k <= steps; ++k) {
      const int x = static_cast<int>(a.x + (b.x - a.x) * k / steps), y = static_cast<int>(a.y + (b.y - a.y) * k / steps);
      if (x >= 0 && y >= top && x < w && y < h) expected[y * w + x] = 1;
    }
  }
  auto near = [&](const std::vector<char>& mask, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int u = x + dx, t = y + dy;
        if (u >= 0 && t >= 0 && u < w && t < h && mask[t * w + u]) return true;
      }
    return false;
  };
  GrabMatch m;
  for (int y = top; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      if (shown[y * w + x]) {
        ++m.shown;
        m.shown_hit += near(expected, x, y);
      }
      if (expected[y * w + x]) {
        ++m.expected;
        m.expected_hit += near(shown, x, y);
      }
    }
  return m;
}

}  // namespace viewer_test

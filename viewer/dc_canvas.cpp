#include "viewer/dc_canvas.h"

#include <cmath>

#include "kit/gs/clip.h"

namespace {

wxColour Colour(std::uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Points far outside the output are clipped to a box a little larger than it, so the device
// context never sees coordinates it cannot hold.
constexpr double kGuard = 64;

}  // namespace

void DcCanvas::clear(std::uint32_t rgb) {
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(Colour(rgb)));
  m_dc.DrawRectangle(0, 0, m_width, m_height);
}

void DcCanvas::polyline(const kit::gs::DevicePoint* p, std::size_t n, std::uint32_t rgb) {
  if (n == 0) return;
  m_dc.SetPen(wxPen(Colour(rgb), 1));
  const double lo_x = -kGuard, lo_y = -kGuard, hi_x = m_width + kGuard, hi_y = m_height + kGuard;
  auto inside = [&](const kit::gs::DevicePoint& q) { return q.x >= lo_x && q.x <= hi_x && q.y >= lo_y && q.y <= hi_y; };
  auto flush = [&] {
    if (m_run.size() >= 2)
      m_dc.DrawLines(static_cast<int>(m_run.size()), m_run.data());
    else if (m_run.size() == 1)
      m_dc.DrawPoint(m_run[0]);
    m_run.clear();
  };
  auto add = [&](double x, double y) {
    const wxPoint q(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
    if (m_run.empty() || m_run.back() != q) m_run.push_back(q);
  };
  m_run.clear();
  if (n == 1) {
    if (inside(p[0])) add(p[0].x, p[0].y);
    flush();
    return;
  }
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const kit::gs::DevicePoint a = p[i], b = p[i + 1];
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) {
      flush();
      continue;
    }
    if (inside(a) && inside(b)) {
      if (m_run.empty()) add(a.x, a.y);
      add(b.x, b.y);
      continue;
    }
    flush();
    double x0 = a.x, y0 = a.y, x1 = b.x, y1 = b.y;
    if (kit::gs::clip_segment(x0, y0, x1, y1, lo_x, lo_y, hi_x, hi_y)) {
      add(x0, y0);
      add(x1, y1);
      flush();
    }
  }
  flush();
}

void DcCanvas::fill(const kit::gs::DevicePoint* p, const std::size_t* loop_sizes, std::size_t loops, std::uint32_t rgb) {
  std::vector<wxPoint> pts;
  std::vector<int> counts;
  std::size_t at = 0;
  for (std::size_t l = 0; l < loops; ++l) {
    int c = 0;
    for (std::size_t k = 0; k < loop_sizes[l]; ++k) {
      const kit::gs::DevicePoint& q = p[at + k];
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      // Far points are pulled in to the guard box; an area far outside is not shown anyway.
      const double x = std::fmin(std::fmax(q.x, -1e6), 1e6), y = std::fmin(std::fmax(q.y, -1e6), 1e6);
      pts.emplace_back(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
      ++c;
    }
    at += loop_sizes[l];
    if (c > 0) counts.push_back(c);
  }
  if (counts.empty()) return;
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(Colour(rgb)));
  m_dc.DrawPolyPolygon(static_cast<int>(counts.size()), counts.data(), pts.data(), 0, 0, wxODDEVEN_RULE);
}

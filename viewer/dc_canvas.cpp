#include "viewer/dc_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <wx/graphics.h>

#include "kit/gs/clip.h"

namespace {

wxColour Colour(std::uint32_t rgb) { return wxColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// Points far outside the output are clipped to a box a little larger than it, so the device
// context never sees coordinates it cannot hold.
constexpr double kGuard = 64;

}  // namespace

void DcCanvas::clear(std::uint32_t rgb) {
  if (m_clipped) {
    if (const kit::gs::PixelRows px = DirectPixels(); px.data) {
      kit::gs::fill_pixels(px, 0xFF000000u | (rgb & 0xFFFFFF));
      return;
    }
  }
  DirectDone();
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(Colour(rgb)));
  const kit::gs::PixelRect r = m_clipped ? m_clip : kit::gs::PixelRect{0, 0, m_width, m_height};
  m_dc.DrawRectangle(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
}

bool DcCanvas::scroll(int dx, int dy) {
  kit::gs::PixelRows px = DirectPixels();
  if (!px.data) return false;
  px.clip = {0, 0, m_width, m_height};
  kit::gs::scroll_pixels(px, dx, dy);
  return true;
}

void DcCanvas::set_clip(const kit::gs::PixelRect* r) {
  // Whether lines go into the pixels is settled before the context gets a clip of its own.
  const bool direct = DirectPixels().data != nullptr;
  m_clipped = r != nullptr;
  m_clip = {0, 0, m_width, m_height};
  if (r)
    m_clip = {std::clamp(r->x0, 0, m_width), std::clamp(r->y0, 0, m_height), std::clamp(r->x1, 0, m_width),
              std::clamp(r->y1, 0, m_height)};
  m_pixels.clip = m_clip;
  if (direct) return;  // fills take the clip one by one
  DirectDone();
  m_dc.DestroyClippingRegion();
  if (r) m_dc.SetClippingRegion(m_clip.x0, m_clip.y0, m_clip.x1 - m_clip.x0, m_clip.y1 - m_clip.y0);
}

template <class Lines, class Dot>
void DcCanvas::Runs(const kit::gs::DevicePoint* p, std::size_t n, Lines lines, Dot dot) {
  if (n == 0) return;
  const double lo_x = -kGuard, lo_y = -kGuard, hi_x = m_width + kGuard, hi_y = m_height + kGuard;
  auto inside = [&](const kit::gs::DevicePoint& q) { return q.x >= lo_x && q.x <= hi_x && q.y >= lo_y && q.y <= hi_y; };
  auto flush = [&] {
    if (m_run.size() >= 2)
      lines(m_run.data(), m_run.size());
    else if (m_run.size() == 1)
      dot(m_run[0]);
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

kit::gs::PixelRows DcCanvas::DirectPixels() {
  if (!m_directKnown) {
    m_directKnown = true;
    wxGraphicsContext* gc = m_dc.GetGraphicsContext();
    if (!gc || m_dc.GetLogicalFunction() != wxCOPY) return {};
    auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
    if (!cr) return {};
    cairo_surface_t* target = cairo_get_target(cr);
    if (!target || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return {};
    const cairo_format_t format = cairo_image_surface_get_format(target);
    if (format != CAIRO_FORMAT_RGB24 && format != CAIRO_FORMAT_ARGB32) return {};
    // Device pixels must be the surface's pixels: no transformation, offset or clip.
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double ox = 0, oy = 0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    if (m.xx != 1 || m.yy != 1 || m.xy != 0 || m.yx != 0 || m.x0 != 0 || m.y0 != 0 || ox != 0 || oy != 0) return {};
    cairo_rectangle_list_t* clips = cairo_copy_clip_rectangle_list(cr);
    const bool unclipped = clips->status == CAIRO_STATUS_SUCCESS && clips->num_rectangles == 1 && clips->rectangles[0].x <= 0 &&
                           clips->rectangles[0].y <= 0 && clips->rectangles[0].x + clips->rectangles[0].width >= m_width &&
                           clips->rectangles[0].y + clips->rectangles[0].height >= m_height;
    cairo_rectangle_list_destroy(clips);
    if (!unclipped) return {};
    const int w = cairo_image_surface_get_width(target), h = cairo_image_surface_get_height(target);
    if (w < m_width || h < m_height) return {};
    cairo_surface_flush(target);
    unsigned char* data = cairo_image_surface_get_data(target);
    if (!data) return {};
    m_surface = target;
    m_pixels = kit::gs::PixelRows::whole(reinterpret_cast<std::uint32_t*>(data), m_width, m_height,
                                         cairo_image_surface_get_stride(target) / 4);
    if (m_clipped) m_pixels.clip = m_clip;
  }
  if (m_pixels.data && !m_directDirty) {
    // What the context drew since is in the pixels before lines go on top.
    cairo_surface_flush(static_cast<cairo_surface_t*>(m_surface));
    m_directDirty = true;
  }
  return m_pixels;
}

void DcCanvas::DirectDone() {
  if (m_directDirty) cairo_surface_mark_dirty(static_cast<cairo_surface_t*>(m_surface));
  m_directDirty = false;
}

void DcCanvas::polyline(const kit::gs::DevicePoint* p, std::size_t n, std::uint32_t rgb) {
  if (n == 0) return;
  if (const kit::gs::PixelRows px = DirectPixels(); px.data) {
    kit::gs::draw_pixel_line(px, p, n, 0xFF000000u | (rgb & 0xFFFFFF));
    return;
  }
  m_dc.SetPen(wxPen(Colour(rgb), 1));
  Runs(
      p, n, [&](const wxPoint* run, std::size_t count) { m_dc.DrawLines(static_cast<int>(count), run); },
      [&](const wxPoint& q) { m_dc.DrawPoint(q); });
}

void DcCanvas::coloured_polylines(const kit::gs::DevicePoint* p, const std::size_t* sizes, const std::uint32_t* rgbs,
                                  std::size_t count) {
  if (const kit::gs::PixelRows px = DirectPixels(); px.data) {
    kit::gs::draw_pixel_lines(px, p, sizes, rgbs, count);
    return;
  }
  Canvas::coloured_polylines(p, sizes, rgbs, count);
}

void DcCanvas::polylines(const kit::gs::DevicePoint* p, const std::size_t* sizes, std::size_t count, std::uint32_t rgb) {
  if (const kit::gs::PixelRows px = DirectPixels(); px.data) {
    for (std::size_t i = 0; i < count; p += sizes[i], ++i) kit::gs::draw_pixel_line(px, p, sizes[i], 0xFF000000u | (rgb & 0xFFFFFF));
    return;
  }
  wxGraphicsContext* gc = m_dc.GetGraphicsContext();
  if (!gc) {
    Canvas::polylines(p, sizes, count, rgb);
    return;
  }
  // The lines and dots the context would be given one by one, as one path. A dot is the line a
  // graphics device context draws for a point: to the next pixel diagonally.
  wxGraphicsPath path = gc->CreatePath();
  bool any = false;
  for (std::size_t i = 0; i < count; p += sizes[i], ++i)
    Runs(
        p, sizes[i],
        [&](const wxPoint* run, std::size_t k) {
          path.MoveToPoint(run[0].x, run[0].y);
          for (std::size_t j = 1; j < k; ++j) path.AddLineToPoint(run[j].x, run[j].y);
          any = true;
        },
        [&](const wxPoint& q) {
          path.MoveToPoint(q.x, q.y);
          path.AddLineToPoint(q.x + 1, q.y + 1);
          any = true;
        });
  if (!any) return;
  const wxPen pen(Colour(rgb), 1);
  m_dc.SetPen(pen);
  gc->SetPen(pen);
  gc->StrokePath(path);
}

void DcCanvas::fill(const kit::gs::DevicePoint* p, const std::size_t* loop_sizes, std::size_t loops, std::uint32_t rgb) {
  DirectDone();
  // Far points are pulled in to the guard box; an area far outside is not shown anyway.
  auto pulled_in = [](double v) { return std::fmin(std::fmax(v, -1e6), 1e6); };
  // On a context that draws through a graphics context (the screen, bitmaps) the areas keep their
  // fractional corners and are filled without smoothing their edges, so that the bands a wide
  // polyline is made of meet without a seam or a gap between them.
  if (wxGraphicsContext* gc = m_dc.GetGraphicsContext()) {
    wxGraphicsPath path = gc->CreatePath();
    bool any = false;
    std::size_t at = 0;
    for (std::size_t l = 0; l < loops; ++l) {
      std::size_t n = 0;
      for (std::size_t k = 0; k < loop_sizes[l]; ++k) {
        const kit::gs::DevicePoint& q = p[at + k];
        if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
        if (n++ == 0)
          path.MoveToPoint(pulled_in(q.x), pulled_in(q.y));
        else
          path.AddLineToPoint(pulled_in(q.x), pulled_in(q.y));
      }
      at += loop_sizes[l];
      if (n > 0) path.CloseSubpath();
      any = any || n >= 3;
    }
    if (!any) return;
    const wxAntialiasMode smoothing = gc->GetAntialiasMode();
    gc->SetAntialiasMode(wxANTIALIAS_NONE);
    gc->SetPen(*wxTRANSPARENT_PEN);
    gc->SetBrush(wxBrush(Colour(rgb)));
    // Where lines go into the pixels, the context has no clip of its own: the fill takes it.
    const bool clip = m_clipped && m_pixels.data;
    if (clip) gc->Clip(m_clip.x0, m_clip.y0, m_clip.x1 - m_clip.x0, m_clip.y1 - m_clip.y0);
    gc->FillPath(path, wxODDEVEN_RULE);
    if (clip) gc->ResetClip();
    // The context's pen and brush as the device context knows them, for what it draws next.
    gc->SetPen(m_dc.GetPen());
    gc->SetBrush(m_dc.GetBrush());
    gc->SetAntialiasMode(smoothing);
    return;
  }
  std::vector<wxPoint>& pts = m_run;
  pts.clear();
  m_counts.clear();
  std::size_t at = 0;
  for (std::size_t l = 0; l < loops; ++l) {
    const std::size_t first = pts.size();
    for (std::size_t k = 0; k < loop_sizes[l]; ++k) {
      const kit::gs::DevicePoint& q = p[at + k];
      if (!std::isfinite(q.x) || !std::isfinite(q.y)) continue;
      pts.emplace_back(static_cast<int>(std::lround(pulled_in(q.x))), static_cast<int>(std::lround(pulled_in(q.y))));
    }
    at += loop_sizes[l];
    // A loop of fewer than three points encloses nothing, and the device context refuses it.
    if (pts.size() - first >= 3)
      m_counts.push_back(static_cast<int>(pts.size() - first));
    else
      pts.resize(first);
  }
  if (m_counts.empty()) return;
  m_dc.SetPen(*wxTRANSPARENT_PEN);
  m_dc.SetBrush(wxBrush(Colour(rgb)));
  // A single area is a polygon: the device contexts take several areas only as two or more.
  if (m_counts.size() == 1)
    m_dc.DrawPolygon(m_counts[0], pts.data(), 0, 0, wxODDEVEN_RULE);
  else
    m_dc.DrawPolyPolygon(static_cast<int>(m_counts.size()), m_counts.data(), pts.data(), 0, 0, wxODDEVEN_RULE);
}

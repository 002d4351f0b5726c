/*
 * Draws into a Cairo RGB24 image surface, reaching it by two routes: lines, clearing and scrolling
 * write straight into its pixel memory, while fills go through Cairo with no antialiasing and the
 * even-odd rule. Because both routes share one buffer, every direct access first calls flush,
 * which runs only when Cairo has drawn since (cairo_dirty_). Every direct write ends with
 * cairo_surface_mark_dirty, so that Cairo rereads the pixels. set_clip keeps clip_ and Cairo's
 * clip in step.
 */
#include "kit/gs/image_canvas.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "kit/error.h"
#include "kit/gs/clip.h"
#include "kit/gs/pixel_lines.h"

namespace kit::gs {
namespace {

// The top byte is set to 0xFF over the colour's 24 bits, e.g. 0x12345678 gives 0xFF345678.
std::uint32_t opaque(std::uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFF); }

void set_source(cairo_t* cr, std::uint32_t rgb) {
  // Each byte is scaled to 0..1, e.g. 0x80 gives 128/255, about 0.502.
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Sutherland-Hodgman clipping of one loop to the box, so that Cairo never sees coordinates beyond
// what its fixed-point numbers hold. Clipping each loop alone keeps the even-odd area inside the box.
void clip_loop(std::vector<DevicePoint>& loop, double lo_x, double lo_y, double hi_x, double hi_y,
               std::vector<DevicePoint>& scratch) {
  // Clips against the four sides in turn, stopping once a side leaves nothing.
  for (int edge = 0; edge < 4 && !loop.empty(); ++edge) {
    auto inside = [&](const DevicePoint& p) {
      switch (edge) {
        case 0: return p.x >= lo_x;
        case 1: return p.x <= hi_x;
        case 2: return p.y >= lo_y;
        default: return p.y <= hi_y;
      }
    };
    auto cross = [&](const DevicePoint& a, const DevicePoint& b) {
      double t;
      switch (edge) {
        // cross is only called when a and b lie on opposite sides of this edge, so the divisor is
        // never zero.
        case 0: t = (lo_x - a.x) / (b.x - a.x); break;
        case 1: t = (hi_x - a.x) / (b.x - a.x); break;
        case 2: t = (lo_y - a.y) / (b.y - a.y); break;
        default: t = (hi_y - a.y) / (b.y - a.y); break;
      }
      return DevicePoint{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    scratch.clear();
    for (std::size_t i = 0; i < loop.size(); ++i) {
      const DevicePoint& a = loop[i];
      // The last point pairs with the first, so the closing edge is clipped too.
      const DevicePoint& b = loop[(i + 1) % loop.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) scratch.push_back(a);
      // When the edge crosses the side, the crossing point is kept, e.g. (-10,0) to (10,0) at lo_x
      // 0 gives (0,0).
      if (ia != ib) scratch.push_back(cross(a, b));
    }
    // Swapping rather than copying lets the two buffers keep their capacity between sides.
    loop.swap(scratch);
  }
}

}  // namespace

ImageCanvas::ImageCanvas(int width, int height) : width_(width), height_(height) {
  // Sizes outside 1 to 32767 throw before any surface is made.
  if (width < 1 || height < 1 || width > 32767 || height > 32767)
    throw Error(ErrorCode::InvalidArgument,
                "an image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels cannot be made");
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  // A failed create still returns a surface that must be destroyed.
  if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    throw Error(ErrorCode::InvalidArgument, "not enough memory for an image of that size");
  }
  cr_ = cairo_create(surface_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
  data_ = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface_));
  // The stride is in bytes; dividing by 4 gives pixels per row for indexing data_.
  stride_ = cairo_image_surface_get_stride(surface_) / 4;
  clip_ = {0, 0, width_, height_};
  clear(0);
}

ImageCanvas::~ImageCanvas() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

void ImageCanvas::flush() const {
  if (!cairo_dirty_) return;
  cairo_surface_flush(surface_);
  cairo_dirty_ = false;
}

std::uint32_t ImageCanvas::pixel(int x, int y) const {
  // A point outside the image reads as 0, the same as black.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  flush();
  // Masking drops the top byte, which RGB24 leaves unused.
  return data_[static_cast<std::size_t>(y) * stride_ + x] & 0xFFFFFF;
}

long ImageCanvas::count(std::uint32_t rgb) const {
  flush();
  long n = 0;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if ((data_[static_cast<std::size_t>(y) * stride_ + x] & 0xFFFFFF) == (rgb & 0xFFFFFF)) ++n;
  return n;
}

bool ImageCanvas::write_png(const std::string& path) const {
  flush();
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

void ImageCanvas::clear(std::uint32_t rgb) {
  flush();
  fill_pixels(pixels(), opaque(rgb));
  cairo_surface_mark_dirty(surface_);
}

// Always true: this canvas can move its pixels, which update_reusing relies on.
bool ImageCanvas::scroll(int dx, int dy) {
  flush();
  scroll_pixels(pixels(), dx, dy);
  cairo_surface_mark_dirty(surface_);
  return true;
}

void ImageCanvas::set_clip(const PixelRect* r) {
  clip_ = {0, 0, width_, height_};
  // Clamping can leave x1 below x0; the max below keeps Cairo's width and height non-negative.
  if (r) clip_ = {std::clamp(r->x0, 0, width_), std::clamp(r->y0, 0, height_), std::clamp(r->x1, 0, width_), std::clamp(r->y1, 0, height_)};
  // cairo_clip intersects with the clip already set, so it is reset first; a null rectangle leaves
  // the whole image.
  cairo_reset_clip(cr_);
  if (r) {
    cairo_rectangle(cr_, clip_.x0, clip_.y0, std::max(clip_.x1 - clip_.x0, 0), std::max(clip_.y1 - clip_.y0, 0));
    cairo_clip(cr_);
  }
}

void ImageCanvas::polyline(const DevicePoint* points, std::size_t n, std::uint32_t rgb) {
  if (n == 0) return;
  flush();
  draw_pixel_line(pixels(), points, n, opaque(rgb));
  cairo_surface_mark_dirty(surface_);
}

void ImageCanvas::polylines(const DevicePoint* points, const std::size_t* sizes, std::size_t count, std::uint32_t rgb) {
  if (count == 0) return;
  flush();
  const std::uint32_t argb = opaque(rgb);
  // The lines lie one after another in points, so the pointer advances by each size.
  for (std::size_t i = 0; i < count; points += sizes[i], ++i) draw_pixel_line(pixels(), points, sizes[i], argb);
  cairo_surface_mark_dirty(surface_);
}

void ImageCanvas::coloured_polylines(const DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                                     std::size_t count) {
  if (count == 0) return;
  flush();
  draw_pixel_lines(pixels(), points, sizes, rgbs, count);
  cairo_surface_mark_dirty(surface_);
}

void ImageCanvas::fill(const DevicePoint* points, const std::size_t* loop_sizes, std::size_t loops,
                       std::uint32_t rgb) {
  flush();
  cairo_new_path(cr_);
  std::vector<DevicePoint> loop, scratch;
  const double margin = kFillMargin;
  std::size_t at = 0;
  for (std::size_t l = 0; l < loops; ++l) {
    loop.clear();
    for (std::size_t k = 0; k < loop_sizes[l]; ++k) {
      const DevicePoint& p = points[at + k];
      // Points that are not finite are dropped before clipping.
      if (std::isfinite(p.x) && std::isfinite(p.y)) loop.push_back(p);
    }
    at += loop_sizes[l];
    // The box reaches kFillMargin past each side, so clipped edges lie outside the image.
    clip_loop(loop, -margin, -margin, width_ + margin, height_ + margin, scratch);
    // Fewer than three points enclose no area.
    if (loop.size() < 3) continue;
    cairo_move_to(cr_, loop[0].x, loop[0].y);
    for (std::size_t k = 1; k < loop.size(); ++k) cairo_line_to(cr_, loop[k].x, loop[k].y);
    cairo_close_path(cr_);
  }
  // All loops form one path filled once, so the even-odd rule makes overlapping loops holes.
  set_source(cr_, rgb);
  cairo_fill(cr_);
  cairo_dirty_ = true;
}

}  // namespace kit::gs

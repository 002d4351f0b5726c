// The graphics device's canvas on a wx device context: the view draws the drawing with it.
#pragma once

#include <vector>
#include <wx/dc.h>

#include "kit/gs/canvas.h"
#include "kit/gs/pixel_lines.h"

class DcCanvas : public kit::gs::Canvas {
 public:
  DcCanvas(wxDC& dc, int width, int height) : m_dc(dc), m_width(width), m_height(height) {}
  ~DcCanvas() override { DirectDone(); }
  DcCanvas(const DcCanvas&) = delete;
  DcCanvas& operator=(const DcCanvas&) = delete;

  void clear(std::uint32_t rgb) override;
  void polyline(const kit::gs::DevicePoint* points, std::size_t n, std::uint32_t rgb) override;
  // Lines many at a time. Where lines go straight into the pixels (below), each is set there;
  // otherwise on a context that draws through a graphics context every line of the call goes into
  // one path stroked once with one pen: the same lines as separate calls draw, at a fraction of
  // the cost.
  void polylines(const kit::gs::DevicePoint* points, const std::size_t* sizes, std::size_t count,
                 std::uint32_t rgb) override;
  // Lines of many colours: set into the pixels, where they can be, all at once; otherwise in runs
  // of one colour as above.
  void coloured_polylines(const kit::gs::DevicePoint* points, const std::size_t* sizes, const std::uint32_t* rgbs,
                          std::size_t count) override;
  void fill(const kit::gs::DevicePoint* points, const std::size_t* loop_sizes, std::size_t loops,
            std::uint32_t rgb) override;
  // Moves the pixels where lines go straight into them (below); false elsewhere.
  bool scroll(int dx, int dy) override;
  void set_clip(const kit::gs::PixelRect* r) override;

 private:
  // The pixels of the context's target, when its lines one pixel wide can be set there straight,
  // as the image canvas sets them: a context drawing into an image in memory, untransformed (the
  // view's picture of the drawing). Thousands of small lines of as many colours then cost what
  // their pixels cost rather than a stroke each. Null data otherwise.
  kit::gs::PixelRows DirectPixels();
  // After lines set into the pixels, before the context draws again: the context learns of them.
  void DirectDone();
  // The pixel runs of a line through n points: lines(run, count) for each run of two or more
  // points, dot(point) for a run of one, as the device context is given them.
  template <class Lines, class Dot>
  void Runs(const kit::gs::DevicePoint* points, std::size_t n, Lines lines, Dot dot);

  wxDC& m_dc;
  int m_width, m_height;
  // Scratch buffers reused from call to call.
  std::vector<wxPoint> m_run;
  std::vector<int> m_counts;
  // The target's pixels, looked for once: whether there are any, and the surface.
  bool m_directKnown = false;
  kit::gs::PixelRows m_pixels;
  void* m_surface = nullptr;
  bool m_directDirty = false;  // pixels set that the context has not been told of
  // Where drawing goes; m_clipped when that is less than the whole output.
  kit::gs::PixelRect m_clip;
  bool m_clipped = false;
};

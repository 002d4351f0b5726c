// Shared by the vector writers' tests: generated pictures traced into spline sets, hand-made sets,
// writing into files and strings, running the independent tools that check the files, reading
// their renderings back and comparing them with the picture.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "trace/trace.h"
#include "trace/writers/writers.h"

namespace writertest {

struct Messages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<Messages*>(data)->list.emplace_back(text, type);
  }
};

// A picture of 3-byte pixels, rows from the top.
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(unsigned x, unsigned row) const {
    const uint8_t* p = &rgb[(size_t(row) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
  void set(unsigned x, unsigned row, Rgb c) {
    uint8_t* p = &rgb[(size_t(row) * width + x) * 3];
    p[0] = c.red;
    p[1] = c.green;
    p[2] = c.blue;
  }
};

inline Picture blank(unsigned w, unsigned h) {
  Picture p;
  p.width = w;
  p.height = h;
  p.rgb.assign(size_t(w) * h * 3, 255);
  return p;
}

// Paints the pixels whose centre (x, y in row coordinates) the shape holds.
template <typename Shape>
inline void paint(Picture& p, Rgb c, Shape holds) {
  for (unsigned row = 0; row < p.height; ++row)
    for (unsigned x = 0; x < p.width; ++x)
      if (holds(x + 0.5, row + 0.5)) p.set(x, row, c);
}

// Pixels whose centre lies within [r0, r1] of (cx, cy) (row coordinates).
inline void ring(Picture& p, double cx, double cy, double r0, double r1, Rgb c) {
  paint(p, c, [&](double x, double y) {
    const double d = std::hypot(x - cx, y - cy);
    return d >= r0 && d <= r1;
  });
}

inline void box(Picture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1, Rgb c) {
  for (unsigned row = y0; row < y1; ++row)
    for (unsigned x = x0; x < x1; ++x) p.set(x, row, c);
}

// Stroke of a round brush along a segment (pixel centres).
inline void stroke(Picture& p, double x0, double y0, double x1, double y1, double width, Rgb c) {
  for (unsigned row = 0; row < p.height; ++row)
    for (unsigned x = 0; x < p.width; ++x) {
      double px = x + 0.5, py = row + 0.5, dx = x1 - x0, dy = y1 - y0;
      double t = ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy);
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      if (std::hypot(px - (x0 + t * dx), py - (y0 + t * dy)) <= width / 2) p.set(x, row, c);
    }
}

constexpr Rgb kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255};

// One colour: a ring (curves and a hole).
inline Picture one_colour_picture() {
  Picture p = blank(120, 90);
  ring(p, 45, 45, 12, 30, kBlack);
  return p;
}

// Three colours: a black ring, a red rectangle (straight segments only), a blue disc.
inline Picture colour_picture() {
  Picture p = blank(120, 90);
  ring(p, 35, 45, 9, 24, kBlack);
  box(p, 70, 10, 112, 40, kRed);
  ring(p, 92, 66, 0, 15, kBlue);
  return p;
}

// Strokes for the centerline mode: a straight line and an L.
inline Picture stroke_picture() {
  Picture p = blank(120, 90);
  stroke(p, 10, 15, 110, 20, 3, kBlack);
  stroke(p, 20, 40, 20, 80, 3, kRed);
  stroke(p, 20, 80, 100, 80, 3, kRed);
  return p;
}

// Pixels whose centre lies inside the ellipse about (cx, cy) with radii rx and ry.
inline void ellipse(Picture& p, double cx, double cy, double rx, double ry, Rgb c) {
  paint(p, c, [&](double x, double y) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
  });
}

// Pixels whose centre lies inside the triangle.
inline void triangle(Picture& p, double x0, double y0, double x1, double y1, double x2, double y2, Rgb c) {
  auto side = [](double ax, double ay, double bx, double by, double px, double py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  };
  paint(p, c, [&](double px, double py) {
    const double a = side(x0, y0, x1, y1, px, py), b = side(x1, y1, x2, y2, px, py), d = side(x2, y2, x0, y0, px, py);
    return (a >= 0 && b >= 0 && d >= 0) || (a <= 0 && b <= 0 && d <= 0);
  });
}

// The border of a rectangle, `thickness` pixels wide.
inline void frame(Picture& p, unsigned x0, unsigned y0, unsigned x1, unsigned y1, unsigned thickness, Rgb c) {
  box(p, x0, y0, x1, y0 + thickness, c);
  box(p, x0, y1 - thickness, x1, y1, c);
  box(p, x0, y0, x0 + thickness, y1, c);
  box(p, x1 - thickness, y0, x1, y1, c);
}

constexpr Rgb kOrange{255, 150, 0};

// A filled penguin, taller than wide, 320 by 420: a black body around a white belly, white eyes
// with black pupils, an orange beak and orange feet over the body.
inline Picture penguin_picture() {
  const double k = 2;
  Picture p = blank(320, 420);
  ellipse(p, 80 * k, 115 * k, 60 * k, 88 * k, kBlack);
  ellipse(p, 80 * k, 132 * k, 40 * k, 62 * k, kWhite);
  ellipse(p, 62 * k, 55 * k, 10 * k, 10 * k, kWhite);
  ellipse(p, 98 * k, 55 * k, 10 * k, 10 * k, kWhite);
  ellipse(p, 64 * k, 57 * k, 4 * k, 4 * k, kBlack);
  ellipse(p, 96 * k, 57 * k, 4 * k, 4 * k, kBlack);
  triangle(p, 68 * k, 72 * k, 92 * k, 72 * k, 80 * k, 90 * k, kOrange);
  ellipse(p, 55 * k, 200 * k, 20 * k, 7 * k, kOrange);
  ellipse(p, 105 * k, 200 * k, 20 * k, 7 * k, kOrange);
  return p;
}

// Line art of a door traced as outlines: a frame, two panels and a knob, thin black borders
// around white insides.
inline Picture door_picture() {
  Picture p = blank(130, 230);
  frame(p, 10, 10, 120, 220, 4, kBlack);
  frame(p, 24, 24, 106, 100, 3, kBlack);
  frame(p, 24, 120, 106, 206, 3, kBlack);
  ring(p, 96, 112, 3, 6, kBlack);
  return p;
}

// A logo of sixteen colours, wider than tall: discs and rings in two rows, each ring around a
// disc of another colour.
inline Picture logo_picture() {
  static const Rgb colours[16] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0},
                                  {0, 0, 128},   {128, 0, 128}, {0, 128, 128},   {128, 128, 128},
                                  {192, 192, 192}, {255, 0, 0}, {0, 200, 0},     {230, 230, 0},
                                  {0, 0, 255},   {255, 0, 255}, {0, 220, 220},   {255, 128, 0}};
  Picture p = blank(240, 120);
  for (unsigned i = 0; i < 8; ++i) {
    const double cx = 15 + 30.0 * i;
    ring(p, cx, 30, 6, 13, colours[i]);
    ring(p, cx, 30, 0, 4, colours[15 - i]);
    ring(p, cx, 88, 0, 13, colours[8 + i]);
    ring(p, cx, 88, 4, 8, colours[7 - i]);
  }
  return p;
}

// Squares of `count` different colours, none black or white, 6 pixels wide on an 8-pixel grid of
// 40 columns; the cell's colour steps red, then green, then blue through ten levels.
inline Rgb many_colours_cell(unsigned i) {
  auto level = [](unsigned k) { return uint8_t(20 + 25 * (k % 10)); };
  return Rgb{level(i), level(i / 10), level(i / 100)};
}
inline Picture many_colours_picture(unsigned count) {
  const unsigned rows = (count + 39) / 40;
  Picture p = blank(320, 8 * rows);
  for (unsigned i = 0; i < count; ++i) {
    const unsigned x = 8 * (i % 40) + 1, y = 8 * (i / 40) + 1;
    box(p, x, y, x + 6, y + 6, many_colours_cell(i));
  }
  return p;
}

// Traces the picture against a white background; the caller frees the set with splines_free.
inline SplineSet* trace_picture(const Picture& picture, bool centerline) {
  std::vector<uint8_t> pixels = picture.rgb;
  TraceBitmap bitmap{uint16_t(picture.height), uint16_t(picture.width), pixels.data(), 3};
  TraceOptions* options = trace_options_new();
  options->background = rgb_new(255, 255, 255);
  options->centerline = centerline;
  SplineSet* set = trace_bitmap(&bitmap, options, nullptr, nullptr);
  trace_options_free(options);
  return set;
}

// A set made by hand; the caller frees it with free_set.
struct PathSpec {
  std::vector<SplineSegment> segments;
  Rgb colour{0, 0, 0};
  bool clockwise = false;
  bool open = false;
};

inline SplineSegment line(float x0, float y0, float x1, float y1) {
  SplineSegment s{};
  s.start = {x0, y0, 0};
  s.control1 = s.start;
  s.end = {x1, y1, 0};
  s.control2 = s.end;
  s.degree = 1;
  return s;
}

inline SplineSegment curve(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
  SplineSegment s{};
  s.start = {x0, y0, 0};
  s.control1 = {x1, y1, 0};
  s.control2 = {x2, y2, 0};
  s.end = {x3, y3, 0};
  s.degree = 3;
  return s;
}

inline SplineSet make_set(const std::vector<PathSpec>& paths, uint16_t width, uint16_t height,
                          bool centerline = false, const Rgb* background = nullptr) {
  SplineSet set = spline_set_init();
  for (const PathSpec& spec : paths) {
    SplinePath path = spline_path_init();
    spline_path_concat(&path, spec.segments.data(), uint32_t(spec.segments.size()));
    path.color = spec.colour;
    path.clockwise = spec.clockwise;
    path.open = spec.open;
    spline_set_append_path(&set, path);
  }
  set.width = width;
  set.height = height;
  set.centerline = centerline;
  set.background = background != nullptr ? rgb_copy(background) : nullptr;
  set.stroke_width_factor = 6;
  return set;
}

inline void free_set(SplineSet& set) {
  spline_set_free_paths(&set);
  rgb_free(set.background);
  set.background = nullptr;
}

// Inserts an empty path before every path of the set and one at its end.
inline SplineSet with_empty_paths(const SplineSet& set) {
  SplineSet out = spline_set_init();
  for (uint32_t i = 0; i <= set.count; ++i) {
    SplinePath empty = spline_path_init();
    empty.color = Rgb{uint8_t(i * 40), 7, 9};
    empty.open = uint8_t(i & 1);
    empty.clockwise = uint8_t((i >> 1) & 1);
    spline_set_append_path(&out, empty);
    if (i == set.count) break;
    SplinePath copy = set.data[i];
    copy.data = nullptr;
    copy.count = 0;
    copy.capacity = 0;
    spline_path_concat(&copy, set.data[i].data, set.data[i].count);
    spline_set_append_path(&out, copy);
  }
  out.width = set.width;
  out.height = set.height;
  out.centerline = set.centerline;
  out.keep_stroke_width = set.keep_stroke_width;
  out.stroke_width_factor = set.stroke_width_factor;
  out.background = rgb_copy(set.background);
  return out;
}

// A fresh folder removed at the end of the test.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char name[] = "/tmp/linnet-writers-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string file(const std::string& name) const { return (path / name).string(); }
};

// Writes the set with the writer into a file through splines_write's box; returns the writer's
// result.
inline int write_file(VectorWriterFn writer, const std::string& path, const SplineSet& set,
                      const char* name = "picture", unsigned dpi = 72, Messages* messages = nullptr) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return -100;
  WriterOptions options{dpi};
  int result = writer(f, name, 0, 0, set.width, set.height, &options, set,
                      messages != nullptr ? Messages::callback : nullptr, messages);
  std::fclose(f);
  return result;
}

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The writer's output as a string (a memory stream).
inline std::string write_string(VectorWriterFn writer, const SplineSet& set, const char* name = "picture",
                                int llx = 0, int lly = 0, int urx = -1, int ury = -1, unsigned dpi = 72,
                                int* result = nullptr) {
  char* buffer = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buffer, &size);
  WriterOptions options{dpi};
  int r = writer(f, name, llx, lly, urx < 0 ? set.width : urx, ury < 0 ? set.height : ury, &options,
                 set, nullptr, nullptr);
  std::fclose(f);
  if (result != nullptr) *result = r;
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

// The text without the lines that carry the time of writing.
inline std::string without_dates(const std::string& text) {
  std::string out;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) {
    if (line.rfind("%%CreationDate", 0) == 0 || line.rfind("% CreationDate", 0) == 0 ||
        line.rfind("#Date:", 0) == 0)
      continue;
    out += line + "\n";
  }
  return out;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::stringstream s(text);
  std::string line;
  while (std::getline(s, line)) lines.push_back(line);
  return lines;
}

// Runs a shell command; its output goes to `log`. The exit status, or -1.
inline int run(const std::string& command, std::string* log = nullptr) {
  std::string out_file = std::filesystem::temp_directory_path() / ("linnet-run-" + std::to_string(getpid()));
  int status = std::system((command + " >" + out_file + " 2>&1").c_str());
  if (log != nullptr) *log = read_text(out_file);
  std::remove(out_file.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// An image read back by FreeImage as rows of 3-byte pixels from the top.
inline Picture load_image(const std::string& path) {
  Picture p;
  FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path.c_str(), 0);
  if (format == FIF_UNKNOWN) return p;
  FIBITMAP* dib = FreeImage_Load(format, path.c_str(), 0);
  if (dib == nullptr) return p;
  // Transparent pixels count as white paper.
  RGBQUAD white{255, 255, 255, 0};
  FIBITMAP* flat = FreeImage_GetBPP(dib) == 32 ? FreeImage_Composite(dib, FALSE, &white, nullptr)
                                               : FreeImage_ConvertTo24Bits(dib);
  FreeImage_Unload(dib);
  if (flat == nullptr) return p;
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(flat);
  FreeImage_Unload(flat);
  p.width = FreeImage_GetWidth(rgb);
  p.height = FreeImage_GetHeight(rgb);
  p.rgb.resize(size_t(p.width) * p.height * 3);
  for (unsigned row = 0; row < p.height; ++row) {
    const BYTE* line = FreeImage_GetScanLine(rgb, int(p.height - 1 - row));
    for (unsigned x = 0; x < p.width; ++x)
      p.set(x, row, Rgb{line[x * 3 + FI_RGBA_RED], line[x * 3 + FI_RGBA_GREEN], line[x * 3 + FI_RGBA_BLUE]});
  }
  FreeImage_Unload(rgb);
  return p;
}

// The rendering brought down to the picture's size by averaging blocks of factor x factor pixels.
inline Picture shrink(const Picture& big, unsigned factor) {
  Picture p = blank(big.width / factor, big.height / factor);
  for (unsigned row = 0; row < p.height; ++row)
    for (unsigned x = 0; x < p.width; ++x) {
      unsigned sum[3] = {0, 0, 0};
      for (unsigned dy = 0; dy < factor; ++dy)
        for (unsigned dx = 0; dx < factor; ++dx) {
          Rgb c = big.at(x * factor + dx, row * factor + dy);
          sum[0] += c.red;
          sum[1] += c.green;
          sum[2] += c.blue;
        }
      unsigned n = factor * factor;
      p.set(x, row, Rgb{uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n)});
    }
  return p;
}

// The rendering brought to width x height by averaging the rendered pixels whose centres fall in
// each target pixel (for renderers that choose their own scale).
inline Picture resample(const Picture& big, unsigned width, unsigned height) {
  Picture p = blank(width, height);
  std::vector<unsigned> sums(size_t(width) * height * 4, 0);
  for (unsigned row = 0; row < big.height; ++row)
    for (unsigned x = 0; x < big.width; ++x) {
      unsigned tx = unsigned((x + 0.5) * width / big.width), ty = unsigned((row + 0.5) * height / big.height);
      if (tx >= width || ty >= height) continue;
      unsigned* s = &sums[(size_t(ty) * width + tx) * 4];
      Rgb c = big.at(x, row);
      s[0] += c.red;
      s[1] += c.green;
      s[2] += c.blue;
      s[3] += 1;
    }
  for (unsigned row = 0; row < height; ++row)
    for (unsigned x = 0; x < width; ++x) {
      const unsigned* s = &sums[(size_t(row) * width + x) * 4];
      if (s[3] > 0) p.set(x, row, Rgb{uint8_t(s[0] / s[3]), uint8_t(s[1] / s[3]), uint8_t(s[2] / s[3])});
    }
  return p;
}

// The rendering brought to width x height keeping the darkest pixel of each target pixel, so that
// hairlines one device pixel wide stay visible.
inline Picture resample_darkest(const Picture& big, unsigned width, unsigned height) {
  Picture p = blank(width, height);
  for (unsigned row = 0; row < big.height; ++row)
    for (unsigned x = 0; x < big.width; ++x) {
      unsigned tx = unsigned((x + 0.5) * width / big.width), ty = unsigned((row + 0.5) * height / big.height);
      if (tx >= width || ty >= height) continue;
      Rgb c = big.at(x, row), have = p.at(tx, ty);
      if (c.red + c.green + c.blue < have.red + have.green + have.blue) p.set(tx, ty, c);
    }
  return p;
}

// The part of a picture from (x0, y0), width x height.
inline Picture crop(const Picture& big, unsigned x0, unsigned y0, unsigned width, unsigned height) {
  Picture p = blank(width, height);
  for (unsigned row = 0; row < height; ++row)
    for (unsigned x = 0; x < width; ++x)
      if (x0 + x < big.width && y0 + row < big.height) p.set(x, row, big.at(x0 + x, y0 + row));
  return p;
}

// The picture on a wider white canvas, its left part.
inline Picture widened(const Picture& picture, unsigned width) {
  Picture p = blank(width, picture.height);
  for (unsigned row = 0; row < picture.height; ++row)
    for (unsigned x = 0; x < picture.width && x < width; ++x) p.set(x, row, picture.at(x, row));
  return p;
}

// Converts files with LibreOffice in one run (starting it is the slow part) into PNG files of the
// same names in `out_dir`; a private profile keeps the run away from the user's. False when the
// office is not installed or the conversion fails.
inline bool libreoffice_convert(const std::vector<std::string>& files, const std::string& out_dir,
                                const std::string& profile, std::string* log, const std::string& format = "png") {
  std::string command = "soffice -env:UserInstallation=file://" + profile + " --headless --convert-to '" + format +
                        "' --outdir " + out_dir;
  for (const std::string& f : files) command += " " + f;
  return run(command, log) == 0;
}

inline bool inked(Rgb c) { return c.red + c.green + c.blue < 3 * 200; }

// The inked colours of a picture.
inline std::vector<Rgb> palette_of(const Picture& p) {
  std::vector<Rgb> palette;
  for (unsigned row = 0; row < p.height; ++row)
    for (unsigned x = 0; x < p.width; ++x) {
      Rgb c = p.at(x, row);
      if (!inked(c)) continue;
      bool known = false;
      for (const Rgb& k : palette) known = known || (k.red == c.red && k.green == c.green && k.blue == c.blue);
      if (!known) palette.push_back(c);
    }
  return palette;
}

// The palette entry nearest to a rendered colour. Renderers shift colours a little (colour
// management) and pixels on an edge are a mix of the colour and the white paper, so each entry is
// compared at the mix with white that comes nearest.
inline size_t nearest_entry(const std::vector<Rgb>& palette, Rgb c) {
  size_t best = 0;
  double best_distance = -1;
  const double u[3] = {c.red - 255.0, c.green - 255.0, c.blue - 255.0};
  for (size_t i = 0; i < palette.size(); ++i) {
    const double v[3] = {palette[i].red - 255.0, palette[i].green - 255.0, palette[i].blue - 255.0};
    double vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    double a = vv > 0 ? (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / vv : 0;
    a = a < 0 ? 0 : a > 1 ? 1 : a;
    double d = 0;
    for (int k = 0; k < 3; ++k) d += (u[k] - a * v[k]) * (u[k] - a * v[k]);
    if (best_distance < 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// Intersection over union of the inked pixels of both pictures; a pixel counts in the intersection
// only when the rendered colour lies nearest to the picture's colour.
inline double colour_iou(const Picture& expected, const Picture& rendered) {
  if (expected.width != rendered.width || expected.height != rendered.height) return 0;
  std::vector<Rgb> palette = palette_of(expected);
  size_t both = 0, either = 0;
  for (unsigned row = 0; row < expected.height; ++row)
    for (unsigned x = 0; x < expected.width; ++x) {
      Rgb e = expected.at(x, row), r = rendered.at(x, row);
      bool ie = inked(e), ir = inked(r);
      if (ie || ir) ++either;
      if (ie && ir && nearest_entry(palette, r) == nearest_entry(palette, e)) ++both;
    }
  return either == 0 ? 1.0 : double(both) / double(either);
}

// Centerline renderings: the share of inked rendered pixels lying within `reach` pixels of a
// picture pixel of the same colour, and the share of stroke pixels with rendered ink of their
// colour near.
inline std::pair<double, double> stroke_agreement(const Picture& expected, const Picture& rendered, int reach) {
  std::vector<Rgb> palette = palette_of(expected);
  auto near = [&](const Picture& p, unsigned x, unsigned row, size_t entry) {
    for (int dy = -reach; dy <= reach; ++dy)
      for (int dx = -reach; dx <= reach; ++dx) {
        int xx = int(x) + dx, yy = int(row) + dy;
        if (xx < 0 || yy < 0 || xx >= int(p.width) || yy >= int(p.height)) continue;
        Rgb c = p.at(unsigned(xx), unsigned(yy));
        if (inked(c) && nearest_entry(palette, c) == entry) return true;
      }
    return false;
  };
  size_t drawn = 0, drawn_ok = 0, ink = 0, ink_ok = 0;
  for (unsigned row = 0; row < expected.height; ++row)
    for (unsigned x = 0; x < expected.width; ++x) {
      Rgb r = rendered.at(x, row), e = expected.at(x, row);
      if (inked(r)) {
        ++drawn;
        if (near(expected, x, row, nearest_entry(palette, r))) ++drawn_ok;
      }
      if (inked(e)) {
        ++ink;
        if (near(rendered, x, row, nearest_entry(palette, e))) ++ink_ok;
      }
    }
  return {drawn ? double(drawn_ok) / drawn : 0.0, ink ? double(ink_ok) / ink : 0.0};
}

// The traced pictures the renderers' checks draw: one colour, three colours, strokes traced
// along their centre lines, and the filled penguin, which every renderer must draw closely.
struct TracedCase {
  const char* name;
  Picture picture;
  bool centerline;
};

inline std::vector<TracedCase> traced_cases() {
  return {{"one", one_colour_picture(), false},
          {"colours", colour_picture(), false},
          {"strokes", stroke_picture(), true},
          {"penguin", penguin_picture(), false}};
}

// How near a rendering must come to its picture: strokes within `reach` pixels, with the shares
// `drawn` and `ink` of stroke_agreement; filled pictures with the colour IoU `iou`.
struct Agreement {
  int reach = 2;
  double drawn = 0.98, ink = 0.95, iou = 0.95;
};

// The filled penguin's rendering must reach this colour IoU in every renderer.
constexpr double kPenguinIou = 0.98;

// Expects the rendering, at the picture's size, to agree with the case's picture.
inline void expect_agreement(const TracedCase& c, const Picture& rendered, Agreement bound = Agreement{}) {
  if (std::string(c.name) == "penguin" && bound.iou < kPenguinIou) bound.iou = kPenguinIou;
  if (c.centerline) {
    auto [drawn_ok, ink_ok] = stroke_agreement(c.picture, rendered, bound.reach);
    EXPECT_GE(drawn_ok, bound.drawn) << c.name;
    EXPECT_GE(ink_ok, bound.ink) << c.name;
  } else {
    EXPECT_GE(colour_iou(c.picture, rendered), bound.iou) << c.name;
  }
}

// Renders a PostScript or PDF file with Ghostscript at `factor` pixels per unit. Fast colour turns
// CMYK into RGB by the plain formulas instead of a press profile that darkens pure colours.
inline Picture ghostscript_render(const std::string& input, const std::string& output, unsigned factor,
                                  bool eps_crop, std::string* log) {
  std::string command = "gs -q -dSAFER -dBATCH -dNOPAUSE -dUseFastColor -sDEVICE=ppmraw -r" + std::to_string(72 * factor) +
                        (eps_crop ? " -dEPSCrop" : "") + " -sOutputFile=" + output + " " + input;
  if (run(command, log) != 0) return Picture{};
  return load_image(output);
}

// Sets LC_ALL to a decimal-comma locale for the object's life. The locale is compiled once into a
// folder of its own, so the test does not depend on the machine's generated locales.
struct DecimalCommaLocale {
  bool active = false;
  DecimalCommaLocale() {
    const char* dir = "/tmp/linnet-writer-locales";
    std::string target = std::string(dir) + "/de_DE.UTF-8";
    if (!std::filesystem::exists(target + "/LC_NUMERIC")) {
      std::filesystem::create_directories(dir);
      run("localedef -i de_DE -f UTF-8 " + target);
    }
    setenv("LOCPATH", dir, 1);
    active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  }
  ~DecimalCommaLocale() {
    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
};

}  // namespace writertest

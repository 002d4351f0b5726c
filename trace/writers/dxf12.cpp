// ASCII DXF of Release 12 (AC1009): a header, one layer per colour index the paths use, and
// old-style POLYLINE/VERTEX/SEQEND sequences with the cubic segments flattened into vertices.
#include <cmath>
#include <cstdlib>

#include "trace/util.h"
#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char dxf12_prefix[] = "Output-DXF12";

struct AciTable {
  int rows[256][3];  // rows[k] is colour index k; row 0 is unused
};

static int aci_level(int channel, int level) {
  return static_cast<int>(std::lround(channel * static_cast<double>(level) / 255.0));
}

static AciTable aci_table_build() {
  AciTable table{};
  static const int basic[10][3] = {{0, 0, 0},     {255, 0, 0},   {255, 255, 0},   {0, 255, 0},
                                   {0, 255, 255}, {0, 0, 255},   {255, 0, 255},   {255, 255, 255},
                                   {255, 255, 255}, {255, 255, 255}};
  for (int k = 1; k < 10; ++k)
    for (int c = 0; c < 3; ++c) table.rows[k][c] = basic[k][c];
  // 24 hues 15 degrees apart: the changing channel steps through 0, 64, 128, 192, 255.
  static const int steps[5] = {0, 64, 128, 192, 255};
  for (int g = 0; g < 24; ++g) {
    const int sextant = g / 4, step = g % 4;
    const int up = steps[step], down = steps[4 - step];
    int full[3];
    switch (sextant) {
      case 0: full[0] = 255, full[1] = up, full[2] = 0; break;
      case 1: full[0] = down, full[1] = 255, full[2] = 0; break;
      case 2: full[0] = 0, full[1] = 255, full[2] = up; break;
      case 3: full[0] = 0, full[1] = down, full[2] = 255; break;
      case 4: full[0] = up, full[1] = 0, full[2] = 255; break;
      default: full[0] = 255, full[1] = 0, full[2] = down; break;
    }
    static const int levels[5] = {255, 166, 128, 77, 38};
    for (int l = 0; l < 5; ++l) {
      int* colour = table.rows[10 + 10 * g + 2 * l];
      int* pale = table.rows[11 + 10 * g + 2 * l];
      for (int c = 0; c < 3; ++c) {
        colour[c] = aci_level(full[c], levels[l]);
        pale[c] = static_cast<int>(std::lround((colour[c] + levels[l]) / 2.0));
      }
    }
  }
  static const int greys[6] = {84, 119, 153, 187, 222, 255};
  for (int k = 250; k < 256; ++k)
    for (int c = 0; c < 3; ++c) table.rows[k][c] = greys[k - 250];
  // Rows of the published table that stray from the pattern; they decide nearest colours, so
  // they stand as published.
  static const int odd[6][4] = {{10, 255, 9, 0},   {30, 256, 128, 0}, {31, 256, 192, 0},
                                {82, 42, 160, 0},  {83, 104, 160, 80}, {103, 83, 166, 118}};
  for (const auto& row : odd)
    for (int c = 0; c < 3; ++c) table.rows[row[0]][c] = row[1 + c];
  return table;
}

static const AciTable& aci_table() {
  static const AciTable table = aci_table_build();
  return table;
}

const int* aci_colour_row(int index) {
  if (index < 1 || index > 255) return nullptr;
  return aci_table().rows[index];
}

int aci_nearest(int red, int green, int blue) {
  const AciTable& table = aci_table();
  int best = 1;
  double best_distance = -1;
  const int rgb[3] = {red, green, blue};
  for (int k = 1; k <= 255; ++k) {
    double sum = 0;
    for (int c = 0; c < 3; ++c) {
      const int t = table.rows[k][c];
      sum += static_cast<double>(rgb[c] * rgb[c] + t * t - 2 * rgb[c] * t);
    }
    const double distance = std::sqrt(sum);
    if (best_distance < 0 || distance < best_distance) {
      best = k;
      best_distance = distance;
    }
  }
  return best;
}

// Rounded to 1/10000 of a unit, halves away from zero, as a 64-bit integer: a coordinate of 10000
// scaled by 10000 is far past what 32 bits hold once squared.
static int64_t dxf12_round(double value) {
  const double scaled = round_half_away(value * 10000.0);
  if (!(scaled > -9.0e15)) return static_cast<int64_t>(-9.0e15);
  if (!(scaled < 9.0e15)) return static_cast<int64_t>(9.0e15);
  return static_cast<int64_t>(scaled);
}

struct Dxf12Point {
  int64_t x, y;
};

// Cox-de Boor basis of order `order` at t over the knots.
static double dxf12_basis(int j, int order, double t, const double* knots) {
  if (order == 1) return knots[j] <= t && t < knots[j + 1] ? 1.0 : 0.0;
  double value = 0;
  const double left = dxf12_basis(j, order - 1, t, knots);
  if (left != 0) value += (t - knots[j]) / (knots[j + order - 1] - knots[j]) * left;
  const double right = dxf12_basis(j + 1, order - 1, t, knots);
  if (right != 0) value += (knots[j + order] - t) / (knots[j + order] - knots[j + 1]) * right;
  return value;
}

// The points of the B-spline of n control points and order k with a clamped knot vector, one step
// per `scale` of control-polygon length, then the last control point. At most n + k <= 16 knots.
// The list grows as needed; the number of points, or 0 when memory runs out.
static size_t dxf12_curve_points(const Dxf12Point* control, Dxf12Point** result, uint32_t* capacity, int n,
                                 int order, double scale) {
  double knots[16];
  for (int j = 0; j < n + order; ++j) {
    if (j < order) {
      knots[j] = 0;
    } else {
      knots[j] = j <= n ? knots[j - 1] + 1 : knots[j - 1];
    }
  }
  double length = 0;
  for (int i = 1; i < n; ++i) {
    length += std::hypot(static_cast<double>(control[i].x - control[i - 1].x),
                         static_cast<double>(control[i].y - control[i - 1].y));
  }
  const double steps = round_half_away(scale != 0 ? length / scale : std::sqrt(length));
  const double dt = knots[n + order - 1] / steps;
  // Samples: about `steps` per unit of parameter, and the last point.
  const double needed = steps * knots[n + order - 1] + n + 2;
  if (!(needed < 1.0e8) || !grow_array(result, capacity, 0, static_cast<size_t>(needed))) return 0;
  const size_t room = *capacity;
  Dxf12Point* points = *result;
  size_t count = 0;
  for (int span = order - 1; span <= n - 1; ++span) {
    for (double t = knots[span]; t < knots[span + 1] - dt / 2 && count + 1 < room; t += dt) {
      double x = 0, y = 0;
      for (int j = 0; j < n; ++j) {
        const double b = dxf12_basis(j, order, t, knots);
        x += b * static_cast<double>(control[j].x);
        y += b * static_cast<double>(control[j].y);
      }
      points[count++] = Dxf12Point{static_cast<int64_t>(round_half_away(x)), static_cast<int64_t>(round_half_away(y))};
    }
  }
  points[count++] = control[n - 1];
  return count;
}

struct Dxf12State {
  WriterStream* out;
  char layer[8];  // "C" and a colour index
  Dxf12Point pen;
  bool new_layer;
  bool open;  // a POLYLINE has been opened and not yet ended
};

static void dxf12_vertex(Dxf12State* s, double x, double y) {
  writer_printf(s->out, "  0\nVERTEX\n  8\n%s\n  10\n%f\n  20\n%f\n", s->layer, x, y);
}

// Ends the open polyline, if any, and opens a new one with its first vertex.
static void dxf12_restart(Dxf12State* s, double x, double y) {
  if (s->open) writer_printf(s->out, "  0\nSEQEND\n  8\n%s\n", s->layer);
  writer_printf(s->out, "  0\nPOLYLINE\n  8\n%s\n  66\n1\n  10\n%f\n  20\n%f\n", s->layer, x, y);
  dxf12_vertex(s, x, y);
  s->open = true;
}

static bool rgb_same(Rgb a, Rgb b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

static void dxf12_write_tables(WriterStream* out, SplineSet set) {
  bool used[256] = {};
  bool first = true;
  Rgb previous{0, 0, 0};
  for (uint32_t i = 0; i < set.count; ++i) {
    if (set.data[i].count == 0) continue;
    const Rgb colour = path_fill_colour(set, set.data[i]);
    if (first || !rgb_same(colour, previous)) used[aci_nearest(colour.red, colour.green, colour.blue)] = true;
    first = false;
    previous = colour;
  }
  writer_puts(out,
              "  0\nSECTION\n  2\nTABLES\n  0\nTABLE\n  2\nLAYER\n  70\n     2048\n"
              "  0\nLAYER\n  2\n0\n  70\n    0\n  62\n     7\n  6\nCONTINUOUS\n");
  for (int j = 1; j <= 255; ++j) {
    if (used[j]) writer_printf(out, "  0\nLAYER\n   2\nC%d\n  70\n     64\n  62\n%d\n  6\nCONTINUOUS\n", j, j);
  }
  writer_puts(out, "  0\nENDTAB\n  0\nENDSEC\n");
}

// False when memory for a curve's points runs out.
static bool dxf12_write_entities(WriterStream* out, SplineSet set) {
  writer_puts(out, "  0\nSECTION\n  2\nENTITIES\n");
  Dxf12State s{out, "C1", {0, 0}, false, false};
  bool first = true;
  Rgb previous{0, 0, 0};
  Dxf12Point* points = nullptr;
  uint32_t capacity = 0;
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    const SplinePath& path = set.data[i];
    if (path.count == 0) continue;  // nothing to draw, and no first segment to start from
    const Rgb colour = path_fill_colour(set, path);
    if (first || !rgb_same(colour, previous)) {
      std::snprintf(s.layer, sizeof s.layer, "C%d", aci_nearest(colour.red, colour.green, colour.blue));
      s.new_layer = true;
    }
    double px = path.data[0].start.x, py = path.data[0].start.y;
    const Dxf12Point at{dxf12_round(px), dxf12_round(py)};
    if (first || at.x != s.pen.x || at.y != s.pen.y || s.new_layer) {
      s.new_layer = false;
      dxf12_restart(&s, px, py);
      s.pen = at;
    }
    first = false;
    previous = colour;
    for (uint32_t j = 0; j < path.count; ++j) {
      const SplineSegment& seg = path.data[j];
      if (seg.degree == 1) {
        px = seg.end.x;
        py = seg.end.y;
        dxf12_vertex(&s, px, py);
        s.pen = Dxf12Point{dxf12_round(px), dxf12_round(py)};
        continue;
      }
      const Dxf12Point control[4] = {{dxf12_round(px), dxf12_round(py)},
                                     {dxf12_round(seg.control1.x), dxf12_round(seg.control1.y)},
                                     {dxf12_round(seg.control2.x), dxf12_round(seg.control2.y)},
                                     {dxf12_round(seg.end.x), dxf12_round(seg.end.y)}};
      // One vertex per unit of control-polygon length.
      const size_t count = dxf12_curve_points(control, &points, &capacity, 4, 4, 10000);
      if (count == 0) {
        std::free(points);
        return false;
      }
      if (points[0].x != s.pen.x || points[0].y != s.pen.y || s.new_layer) {
        s.new_layer = false;
        dxf12_restart(&s, points[0].x / 10000.0, points[0].y / 10000.0);
      }
      for (size_t k = 1; k < count; ++k) dxf12_vertex(&s, points[k].x / 10000.0, points[k].y / 10000.0);
      s.pen = points[count - 1];
      px = seg.end.x;
      py = seg.end.y;
    }
  }
  // A SEQEND only ends a POLYLINE: a set with nothing drawn has none.
  if (s.open) writer_puts(out, "  0\nSEQEND\n  8\n0\n");
  writer_puts(out, "  0\nENDSEC\n");
  std::free(points);
  return true;
}

int write_dxf12(FILE* file, const char*, int llx, int lly, int urx, int ury, const WriterOptions*,
                SplineSet set, TraceMessageFn message, void* client_data) {
  WriterStream out = writer_stream_init(file);
  writer_printf(&out,
                "  0\nSECTION\n  2\nHEADER\n  9\n$ACADVER\n  1\nAC1009\n  9\n$EXTMIN\n  10\n %f\n  20\n %f\n"
                "  30\n 0.000000\n  9\n$EXTMAX\n  10\n %f\n  20\n %f\n  30\n 0.000000\n  0\nENDSEC\n",
                static_cast<double>(llx), static_cast<double>(lly), static_cast<double>(urx),
                static_cast<double>(ury));
  dxf12_write_tables(&out, set);
  if (!dxf12_write_entities(&out, set)) return writer_fail(dxf12_prefix, "out of memory", message, client_data);
  writer_puts(&out, "  0\nEOF\n");
  return writer_stream_finish(&out, dxf12_prefix, message, client_data);
}

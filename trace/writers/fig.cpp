// XFIG 3.2: a fixed header, user colours for every colour outside FIG's eight, and one object per
// path: an X-spline through points sampled on its curves, else a polyline or polygon. Objects that
// overlap earlier ones move to lower depths, so they lie in front.
#include <cstdlib>
#include <cstring>

#include "trace/util.h"
#include "trace/writers/writer_stream.h"
#include "trace/writers/writers.h"

static const char fig_prefix[] = "Output-Fig";

enum : int { FIG_MAX_COLOURS = 543, FIG_FIRST_USER_COLOUR = 32, FIG_BUCKETS = 544 };

struct FigColourEntry {
  Rgb colour;
  int next;  // number of the next entry of the same bucket; 0 ends the chain
};

struct FigBox {
  bool empty;
  float min_x, min_y, max_x, max_y;
};

// Everything one file needs: the colour table, the depth counter and the previous region.
struct FigState {
  FigColourEntry entries[FIG_MAX_COLOURS];
  int buckets[FIG_BUCKETS];  // first entry of each chain, 0 for none
  int count;                 // numbers taken, from 32 upward
  int depth;
  FigBox previous;
  FigBox current;
  TraceStatus* status;
  bool table_full_reported;  // the file's colours have outgrown the table, said once
};

static int fig_bucket(Rgb c) { return c.red + (c.green & 0xA1) + (c.blue & 0x7F); }

static void fig_enter_colour(FigState* state, int number, Rgb c) {
  state->entries[number].colour = c;
  int key = fig_bucket(c);
  state->entries[number].next = state->buckets[key];
  state->buckets[key] = number;
}

static void fig_colour_table_reset(FigState* state) {
  std::memset(state->entries, 0, sizeof state->entries);
  std::memset(state->buckets, 0, sizeof state->buckets);
  static const Rgb standard[8] = {{0, 0, 0},   {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                                  {255, 0, 0}, {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  // Black is recognised before the search, so chains never need number 0.
  for (int i = 1; i < 8; ++i) fig_enter_colour(state, i, standard[i]);
  state->entries[0].colour = standard[0];
  state->count = FIG_FIRST_USER_COLOUR;
}

// The defined colour nearest to c (squared distance in RGB): the standard colours and the user
// colours entered so far. Used once the table is full, so that a colour it cannot hold is drawn in
// a colour close to it rather than in black.
static int fig_nearest_colour(const FigState* state, Rgb c) {
  int best = 0;
  long best_distance = -1;
  auto consider = [&](int n) {
    const Rgb& e = state->entries[n].colour;
    const long dr = long(e.red) - c.red, dg = long(e.green) - c.green, db = long(e.blue) - c.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = n;
      best_distance = distance;
    }
  };
  for (int n = 0; n < 8; ++n) consider(n);
  for (int n = FIG_FIRST_USER_COLOUR; n < state->count; ++n) consider(n);
  return best;
}

static int fig_colour_index(FigState* state, Rgb c) {
  if (c.red == 0 && c.green == 0 && c.blue == 0) return 0;
  for (int n = state->buckets[fig_bucket(c)]; n != 0; n = state->entries[n].next) {
    const Rgb& e = state->entries[n].colour;
    if (e.red == c.red && e.green == c.green && e.blue == c.blue) return n;
  }
  if (state->count >= FIG_MAX_COLOURS) {
    if (!state->table_full_reported) {
      state->table_full_reported = true;
      trace_log_printf("Output-Fig: too many colours: %d", state->count);
      trace_status_warning(state->status,
                           "Output-Fig: too many colours; those the colour table cannot hold are drawn "
                           "in the nearest colour it holds");
    }
    return fig_nearest_colour(state, c);
  }
  int number = state->count++;
  fig_enter_colour(state, number, c);
  return number;
}

static void fig_bbox_add(FigState* state, float x, float y) {
  FigBox& b = state->current;
  if (b.empty) {
    b = FigBox{false, x, y, x, y};
    return;
  }
  if (x < b.min_x) b.min_x = x;
  if (x > b.max_x) b.max_x = x;
  if (y < b.min_y) b.min_y = y;
  if (y > b.max_y) b.max_y = y;
}

static void fig_depth_update(FigState* state) {
  FigBox& p = state->previous;
  const FigBox& b = state->current;
  if (p.empty) {
    p = b;
  } else if (p.min_y < b.max_y && p.max_y > b.min_y && p.min_x < b.max_x && p.max_x > b.min_x) {
    p = b;
    if (state->depth > 0) --state->depth;
  } else {
    if (b.min_x < p.min_x) p.min_x = b.min_x;
    if (b.max_x > p.max_x) p.max_x = b.max_x;
    if (b.min_y < p.min_y) p.min_y = b.min_y;
    if (b.max_y > p.max_y) p.max_y = b.max_y;
  }
  state->current.empty = true;
}

float bezier_point(float t, float p0, float p1, float p2, float p3) {
  if (t < 0.0f) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const float s = 1.0f - t;
  return s * s * s * p0 + 3.0f * t * s * s * p1 + 3.0f * t * t * s * p2 + t * t * t * p3;
}

struct FigPoint {
  int x, y;
  float shape;
};

// FIG units: 15 per set unit at 1200 per inch, a margin of 300, y downward from the box's top.
static FigPoint fig_point(float x, float y, int ury, float shape) {
  return FigPoint{static_cast<int>(x * 15.0f + 300.0f), static_cast<int>((static_cast<float>(ury) - y) * 15.0f + 300.0f),
                  shape};
}

// Items in lines of at most eight, each line starting with a tab.
static void fig_write_points(WriterStream* out, const FigPoint* points, uint32_t count, bool shapes) {
  for (uint32_t i = 0; i < count; ++i) {
    if (i % 8 == 0) writer_puts(out, "\t");
    if (shapes) {
      writer_printf(out, "%f ", static_cast<double>(points[i].shape));
    } else {
      writer_printf(out, "%d %d ", points[i].x, points[i].y);
    }
    if (i % 8 == 7 || i + 1 == count) writer_puts(out, "\n");
  }
}

static void fig_write_path(WriterStream* out, FigState* state, SplineSet set, const SplinePath& path,
                           int colour, int ury, FigPoint* points) {
  uint32_t n = 0;
  bool curves = false;
  const Vector3f start = path.data[0].start;
  points[n++] = fig_point(start.x, start.y, ury, 0.0f);
  fig_bbox_add(state, start.x, start.y);
  for (uint32_t j = 0; j < path.count; ++j) {
    const SplineSegment& s = path.data[j];
    if (s.degree == 1) {
      points[n++] = fig_point(s.end.x, s.end.y, ury, 0.0f);
      fig_bbox_add(state, s.end.x, s.end.y);
      continue;
    }
    for (float t = 0.2f; t < 0.9f; t += 0.2f) {
      points[n++] = fig_point(bezier_point(t, s.start.x, s.control1.x, s.control2.x, s.end.x),
                              bezier_point(t, s.start.y, s.control1.y, s.control2.y, s.end.y), ury, -1.0f);
    }
    points[n++] = fig_point(s.end.x, s.end.y, ury, 0.0f);
    for (const Vector3f& v : {s.start, s.control1, s.control2, s.end}) fig_bbox_add(state, v.x, v.y);
    curves = true;
  }
  const int pen = path.clockwise != 0 ? 7 : colour;
  const bool centerline = set.centerline != 0;
  const int area_fill = centerline ? -1 : 20;
  const int thickness = centerline ? 1 : 0;
  auto clamp_depth = [state]() {
    if (state->depth < 0) state->depth = 0;
    return state->depth;
  };
  if (curves) {
    fig_depth_update(state);
    writer_printf(out, "3 %d 0 %d %d %d %d 0 %d 0.00 0 0 0 %u\n", centerline ? 4 : 5, thickness, pen, pen,
                  clamp_depth(), area_fill, n);
    fig_write_points(out, points, n, false);
    fig_write_points(out, points, n, true);
    return;
  }
  const bool same_ends = points[0].x == points[n - 1].x && points[0].y == points[n - 1].y;
  if (n == 2 && same_ends) {
    fig_depth_update(state);
    writer_printf(out, "2 1 0 1 %d %d %d 0 -1 0.000 0 0 -1 0 0 1\n", pen, pen, clamp_depth());
    writer_printf(out, "\t%d %d\n", points[0].x, points[0].y);
    return;
  }
  if (n == 2 || (n == 3 && same_ends)) {
    fig_depth_update(state);
    writer_printf(out, "2 1 0 1 %d %d %d 0 -1 0.000 0 0 -1 0 0 2\n", pen, pen, clamp_depth());
    writer_printf(out, "\t%d %d %d %d\n", points[0].x, points[0].y, points[1].x, points[1].y);
    return;
  }
  int sub_type = 3;
  if (!same_ends) {
    if (centerline) {
      sub_type = 1;
    } else {
      points[n++] = points[0];
    }
  }
  fig_depth_update(state);
  writer_printf(out, "2 %d 0 %d %d %d %d 0 %d 0.00 0 0 0 0 0 %u\n", sub_type, thickness, pen, pen,
                clamp_depth(), area_fill, n);
  fig_write_points(out, points, n, false);
}

static int fig_write_body(WriterStream* out, SplineSet set, int ury, TraceStatus* status) {
  FigState* state = static_cast<FigState*>(std::malloc(sizeof(FigState)));
  int* colours = static_cast<int*>(std::malloc((set.count > 0 ? set.count : 1) * sizeof(int)));
  uint32_t longest = 0;
  for (uint32_t i = 0; i < set.count; ++i)
    if (set.data[i].count > longest) longest = set.data[i].count;
  // Five points per segment, the start, and the first point once more to close a polygon.
  FigPoint* points = static_cast<FigPoint*>(std::malloc((5 * static_cast<size_t>(longest) + 2) * sizeof(FigPoint)));
  if (state == nullptr || colours == nullptr || points == nullptr) {
    std::free(state);
    std::free(colours);
    std::free(points);
    return -1;
  }
  state->status = status;
  state->table_full_reported = false;
  fig_colour_table_reset(state);
  state->previous.empty = true;
  state->current.empty = true;
  for (uint32_t i = 0; i < set.count; ++i) {
    if (set.data[i].count == 0) continue;
    colours[i] = fig_colour_index(state, path_fill_colour(set, set.data[i]));
  }
  for (int n = FIG_FIRST_USER_COLOUR; n < state->count; ++n) {
    const Rgb& c = state->entries[n].colour;
    writer_printf(out, "0 %d #%.2x%.2x%.2x\n", n, c.red, c.green, c.blue);
  }
  uint32_t drawn = 0;
  for (uint32_t i = 0; i < set.count; ++i) drawn += set.data[i].count > 0 ? 1 : 0;
  state->depth = drawn + 20 > 999 ? 999 : static_cast<int>(drawn + 20);
  for (uint32_t i = 0; i < set.count && !out->failed; ++i) {
    if (set.data[i].count == 0) continue;  // nothing to draw, and no first segment to start from
    fig_write_path(out, state, set, set.data[i], colours[i], ury, points);
  }
  std::free(points);
  std::free(colours);
  std::free(state);
  return 0;
}

int write_fig(FILE* file, const char*, int, int, int, int ury, const WriterOptions*, SplineSet set,
              TraceMessageFn message, void* client_data) {
  TraceStatus status = trace_status_new(message, client_data);
  WriterStream out = writer_stream_init(file);
  writer_puts(&out, "#FIG 3.2\nLandscape\nCenter\nInches\nLetter\n100.00\nSingle\n-2\n1200 2\n");
  if (fig_write_body(&out, set, ury, &status) != 0) {
    return writer_fail(fig_prefix, "out of memory", message, client_data);
  }
  return writer_stream_finish(&out, fig_prefix, message, client_data);
}

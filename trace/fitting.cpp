#include "trace/fitting.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "trace/util.h"

static inline Vector3f point_vector(const CurvePoint& p) { return Vector3f{p.x, p.y, p.z}; }

static inline bool finite_vector(Vector3f v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

static void log_segment(SplineSegment segment) {
  if (trace_log != nullptr) print_spline_segment(trace_log, segment);
}

static SplineSegment line_segment(Vector3f start, Vector3f end) {
  SplineSegment segment;
  segment.start = start;
  segment.control1 = start;
  segment.control2 = end;
  segment.end = end;
  segment.degree = 1;
  segment.linearity = 0.0f;
  return segment;
}

// ---- Knees, stroke widths, smoothing ---------------------------------------------------------

static bool is_knee(Vector3f in, Vector3f out, uint8_t clockwise) {
  // Both steps must be one pixel long and axis-parallel.
  auto unit = [](Vector3f v) {
    return (v.x == 0.0f) != (v.y == 0.0f) && std::fabs(v.x) + std::fabs(v.y) == 1.0f;
  };
  if (!unit(in) || !unit(out)) return false;
  // A turn's sense is the sign of the cross product in x out: a knee turns against the path.
  float cross = in.x * out.y - in.y * out.x;
  // in = last - current, out = next - current: walking last -> current -> next, the listed
  // clockwise pairs ((-1,0),(0,1)) etc. have in x out = -1, the counter-clockwise ones +1.
  return clockwise == 1 ? cross == -1.0f : cross == 1.0f;
}

void drop_knee_points(OutlineCurve* curve, uint8_t clockwise) {
  if (curve == nullptr) return;
  trace_log_printf(" ");
  const uint32_t n = curve->count;
  bool dropped = false;
  // The points are rewritten in place: a point is written at or before the place it was read
  // from, and every point is read before its place can be overwritten.
  if (n > 0) {
    CurvePoint* p = curve->points;
    GridPoint first = real_to_grid_point(point_vector(p[0]));
    GridPoint last = real_to_grid_point(point_vector(p[n - 1]));
    uint32_t kept = 0;
    auto keep = [&](GridPoint g) {
      p[kept].x = static_cast<float>(g.x);
      p[kept].y = static_cast<float>(g.y);
      p[kept].z = 0.0f;
      p[kept].t = 0.0f;
      ++kept;
    };
    if (!curve->cyclic) {
      if (n == 1) {
        curve_reserve_points(curve, 2);
        p = curve->points;
        keep(first);
        keep(first);
      } else {
        GridPoint last_kept = first;
        GridPoint next = real_to_grid_point(point_vector(p[1]));
        keep(first);
        for (uint32_t i = 1; i + 1 < n; ++i) {
          GridPoint current = next;
          next = real_to_grid_point(point_vector(p[i + 1]));
          Vector3f in = grid_point_difference(last_kept, current);
          Vector3f out = grid_point_difference(next, current);
          if (is_knee(in, out, clockwise)) {
            trace_log_printf(" (%d,%d)", current.x, current.y);
            dropped = true;
          } else {
            keep(current);
            last_kept = current;
          }
        }
        keep(last);
      }
    } else {
      GridPoint last_kept = last;
      GridPoint current = first;
      for (uint32_t i = 0; i < n; ++i) {
        GridPoint next = i + 1 < n ? real_to_grid_point(point_vector(p[i + 1])) : first;
        Vector3f in = grid_point_difference(last_kept, current);
        Vector3f out = grid_point_difference(next, current);
        if (is_knee(in, out, clockwise)) {
          trace_log_printf(" (%d,%d)", current.x, current.y);
          dropped = true;
        } else {
          keep(current);
          last_kept = current;
        }
        current = next;
      }
    }
    curve->count = kept;
  }
  if (!dropped) trace_log_printf(" (none)");
  trace_log_printf(".\n");
  std::free(curve->start_tangent);
  if (curve->end_tangent != curve->start_tangent) std::free(curve->end_tangent);
  curve->start_tangent = nullptr;
  curve->end_tangent = nullptr;
}

static void record_stroke_widths(OutlineCurve* curve, const DistanceField* field,
                                 const TraceOptions* options) {
  for (uint32_t i = 0; i < curve->count; ++i) {
    CurvePoint& p = curve->points[i];
    p.z = options->stroke_width_factor * distance_field_stroke_value(field, p.x, p.y);
  }
}

void smooth_curve(OutlineCurve* curve, const TraceOptions* options) {
  if (curve == nullptr) return;
  const uint32_t n = curve->count;
  if (n < 5) {
    trace_log_printf("Length is %u, not enough to filter.\n", n);
    return;
  }
  const bool cyclic = curve->cyclic != 0;
  Vector3f previous{FLT_MAX, FLT_MAX, FLT_MAX};
  CurvePoint* fresh = static_cast<CurvePoint*>(std::malloc(sizeof(CurvePoint) * n));
  if (fresh == nullptr) return;
  for (uint32_t pass = 0; pass < options->smoothing_passes; ++pass) {
    const CurvePoint* old = curve->points;
    uint32_t made = 0;
    if (!cyclic) fresh[made++] = old[0];
    const uint32_t from = cyclic ? 0 : 1;
    const uint32_t to = cyclic ? n : n - 1;
    bool abandoned = false;
    for (uint32_t i = from; i < to; ++i) {
      Vector3f p = point_vector(old[i]);
      Vector3f sum{0, 0, 0};
      const int64_t offsets[4] = {-1, -2, 1, 2};
      for (int64_t offset : offsets) {
        int64_t k = static_cast<int64_t>(i) + offset;
        if (cyclic) {
          k = ((k % static_cast<int64_t>(n)) + n) % static_cast<int64_t>(n);
        } else if (k < 0 || k >= static_cast<int64_t>(n)) {
          continue;
        }
        sum = vector_add(sum, vector_subtract(point_vector(old[k]), p));
      }
      Vector3f moved = Vector3f{p.x + sum.x / 6.0f, p.y + sum.y / 6.0f, p.z + sum.z / 6.0f};
      if (std::fabs(moved.x - previous.x) < 0.3f && std::fabs(moved.y - previous.y) < 0.3f &&
          std::fabs(moved.z - previous.z) < 0.3f) {
        abandoned = true;
        break;
      }
      previous = moved;
      fresh[made].x = moved.x;
      fresh[made].y = moved.y;
      fresh[made].z = moved.z;
      fresh[made].t = old[i].t;
      ++made;
    }
    if (abandoned) continue;
    if (!cyclic) fresh[made++] = old[n - 1];
    std::memcpy(curve->points, fresh, sizeof(CurvePoint) * n);
    std::free(curve->start_tangent);
    if (curve->end_tangent != curve->start_tangent) std::free(curve->end_tangent);
    curve->start_tangent = nullptr;
    curve->end_tangent = nullptr;
  }
  std::free(fresh);
  log_curve(curve, false);
}

// ---- Tangents --------------------------------------------------------------------------------

static Vector3f half_tangent(const OutlineCurve* curve, bool at_start, uint64_t* running,
                             uint32_t window) {
  Vector3f sum{0, 0, 0};
  const uint32_t count = curve->count;
  if (count == 0) return sum;
  const int64_t e = at_start ? 0 : static_cast<int64_t>(count) - 1;
  const int64_t d = at_start ? 1 : -1;
  const uint32_t limit = window < count / 2 ? window : count / 2;
  const Vector3f end = point_vector(curve->points[e]);
  for (uint32_t k = 1; k <= limit; ++k) {
    int64_t idx = e + static_cast<int64_t>(k) * d;
    if (idx < 0 || idx >= static_cast<int64_t>(count)) break;
    Vector3f step = vector_subtract(point_vector(curve->points[idx]), end);
    sum = vector_add(sum, vector_scale(step, static_cast<float>(d)));
    ++*running;
  }
  return sum;
}

Vector3f estimate_half_tangent(const OutlineCurve* curve, uint8_t at_start, uint32_t* running,
                               uint32_t window) {
  uint64_t counted = 0;
  Vector3f sum = half_tangent(curve, at_start != 0, &counted, window);
  if (running != nullptr) *running += static_cast<uint32_t>(counted);
  return sum;
}

// The tangent at one end of `own`: its half-tangent there, plus for an end tangent the start
// half-tangent of `neighbour` when one is given, averaged over the points summed. While the sum
// has zero x and y the window shrinks by one (a window of 0 wraps to the largest one). Windows
// above the largest useful one repeat the same sum; they are counted without being summed again.
// When every window gives zero x and y the tangent is the zero vector.
static Vector3f tangent_between(const OutlineCurve* own, bool at_start,
                                const OutlineCurve* neighbour, uint32_t window) {
  const uint64_t own_limit = own->count / 2;
  const uint64_t neighbour_limit = neighbour != nullptr ? neighbour->count / 2 : 0;
  const uint64_t top = own_limit > neighbour_limit ? own_limit : neighbour_limit;
  uint64_t n = 0;
  uint64_t w = window;
  bool wrapped = false;
  Vector3f t{0, 0, 0};
  const uint64_t per_try = own_limit + neighbour_limit;
  for (;;) {
    uint32_t try_window = static_cast<uint32_t>(w);
    t = half_tangent(own, at_start, &n, try_window);
    if (neighbour != nullptr) {
      Vector3f adjacent = half_tangent(neighbour, true, &n, try_window);
      trace_log_printf("(adjacent curve half tangent (%.3f,%.3f,%.3f)) ",
                       static_cast<double>(adjacent.x), static_cast<double>(adjacent.y),
                       static_cast<double>(adjacent.z));
      t = vector_add(t, adjacent);
    }
    if (t.x != 0.0f || t.y != 0.0f) break;
    if (w > top) {
      // The tries with windows w - 1 down to top sum the same points to the same zero.
      n += (w - top) * per_try;
      w = top;
    }
    if (w == 0) {
      if (wrapped) {
        t = Vector3f{0, 0, 0};
        break;
      }
      wrapped = true;
      w = UINT32_MAX;
    } else {
      --w;
    }
  }
  if (n == 0) return Vector3f{0, 0, 0};
  return vector_scale(t, 1.0f / static_cast<float>(n));
}

void estimate_tangent(OutlineCurve* curve, uint8_t at_start, uint8_t cross, uint32_t window) {
  if (curve == nullptr) return;
  Vector3f** target = at_start ? &curve->start_tangent : &curve->end_tangent;
  trace_log_printf("  tangent to %s: ", at_start ? "start" : "end");
  if (*target != nullptr) {
    trace_log_printf("(already computed) ");
    return;
  }
  const OutlineCurve* neighbour = nullptr;
  if (!at_start && (cross || curve->cyclic)) {
    neighbour = curve->cyclic ? curve : curve->next;
  }
  Vector3f tangent = tangent_between(curve, at_start != 0, neighbour, window);
  Vector3f* stored = static_cast<Vector3f*>(std::malloc(sizeof(Vector3f)));
  if (stored == nullptr) return;
  *stored = tangent;
  *target = stored;
  if (curve->cyclic) {
    // Every tangent of a closed curve takes the latest value.
    if (curve->start_tangent != nullptr) *curve->start_tangent = tangent;
    if (curve->end_tangent != nullptr) *curve->end_tangent = tangent;
  }
  trace_log_printf("(%.3f,%.3f,%.3f).\n", static_cast<double>(tangent.x),
                   static_cast<double>(tangent.y), static_cast<double>(tangent.z));
}

// ---- Parameters, solving and errors ----------------------------------------------------------

void chord_length_parameters(OutlineCurve* curve) {
  if (curve == nullptr || curve->count == 0) return;
  trace_log_printf("\nAssigning initial t values:\n  ");
  CurvePoint* p = curve->points;
  const uint32_t n = curve->count;
  p[0].t = 0.0f;
  for (uint32_t i = 1; i < n; ++i) {
    p[i].t = p[i - 1].t + point_distance(point_vector(p[i]), point_vector(p[i - 1]));
  }
  const float total = p[n - 1].t;
  if (total > 0.0f && std::isfinite(total)) {
    for (uint32_t i = 1; i < n; ++i) p[i].t /= total;
  } else if (n > 1) {
    // All points coincide: the chords give no order, so the parameters are spaced evenly.
    for (uint32_t i = 1; i < n; ++i) p[i].t = static_cast<float>(i) / static_cast<float>(n - 1);
  }
  log_entire_curve(curve);
}

namespace {
enum class Solve { Ok, Degenerate, Fatal };
}

// The least-squares system. Degenerate: nearly singular (but not exactly), or control points
// that are not finite numbers; such a fit is not to be used, and the caller falls back.
static Solve solve_system(const OutlineCurve* curve, SplineSegment* segment, TraceStatus* status) {
  const Vector3f t1 = curve->start_tangent != nullptr ? *curve->start_tangent : Vector3f{0, 0, 0};
  const Vector3f t2 = curve->end_tangent != nullptr ? *curve->end_tangent : Vector3f{0, 0, 0};
  const Vector3f p0 = point_vector(curve->points[0]);
  const Vector3f p3 = point_vector(curve->points[curve->count - 1]);
  float c00 = 0, c01 = 0, c11 = 0, x0 = 0, x1 = 0;
  for (uint32_t i = 0; i < curve->count; ++i) {
    const float u = curve->points[i].t;
    const float v = 1.0f - u;
    const float b0 = v * v * v;
    const float b1 = 3.0f * u * v * v;
    const float b2 = 3.0f * u * u * v;
    const float b3 = u * u * u;
    const Vector3f a0 = vector_scale(t1, b1);
    const Vector3f a1 = vector_scale(t2, b2);
    c00 += vector_dot(a0, a0);
    c01 += vector_dot(a0, a1);
    c11 += vector_dot(a1, a1);
    Vector3f estimate = vector_add(vector_add(vector_scale(p0, b0), vector_scale(p0, b1)),
                                   vector_add(vector_scale(p3, b2), vector_scale(p3, b3)));
    Vector3f r = vector_subtract(point_vector(curve->points[i]), estimate);
    x0 += vector_dot(r, a0);
    x1 += vector_dot(r, a1);
  }
  const float det = c00 * c11 - c01 * c01;
  segment->start = p0;
  segment->control1 = p0;
  segment->control2 = p3;
  segment->end = p3;
  segment->degree = 3;
  segment->linearity = 0.0f;
  if (det == 0.0f) {
    trace_log_printf("zero determinant of C0*C1\n");
    trace_status_fatal(status, "zero determinant of C0*C1");
    return Solve::Fatal;
  }
  // Rounding leaves |det| at about 1e-7 of c00 * c11 when the system is singular in truth.
  if (!(std::fabs(det) > 1e-6f * c00 * c11) || !std::isfinite(det)) return Solve::Degenerate;
  const float alpha_l = (x0 * c11 - x1 * c01) / det;
  const float alpha_r = (c00 * x1 - c01 * x0) / det;
  segment->control1 = vector_add(p0, vector_scale(t1, alpha_l));
  segment->control2 = vector_add(p3, vector_scale(t2, alpha_r));
  if (!finite_vector(segment->control1) || !finite_vector(segment->control2)) {
    return Solve::Degenerate;
  }
  return Solve::Ok;
}

SplineSegment solve_cubic_segment(OutlineCurve* curve, TraceStatus* status) {
  SplineSegment segment = line_segment(Vector3f{0, 0, 0}, Vector3f{0, 0, 0});
  segment.degree = 3;
  if (curve == nullptr || curve->count == 0) return segment;
  Solve result = solve_system(curve, &segment, status);
  if (result == Solve::Degenerate) {
    // No usable fit: the control points stay on the end points.
    segment.control1 = segment.start;
    segment.control2 = segment.end;
  }
  return segment;
}

float max_fit_error(const OutlineCurve* curve, SplineSegment segment, uint32_t* worst,
                    TraceStatus* status) {
  float total = 0.0f;
  float worst_error = FLT_MIN;
  uint32_t worst_index = curve->count + 1;
  for (uint32_t i = 0; i < curve->count; ++i) {
    const CurvePoint& p = curve->points[i];
    float d = point_distance(point_vector(p), evaluate_spline_segment(segment, p.t));
    if (d >= worst_error) {
      worst_error = d;
      worst_index = i;
    }
    total += d;
  }
  if (worst_index == curve->count + 1) {
    if (nearly_equal(total, 0.0f)) {
      trace_log_printf("  Every point fit perfectly.\n");
    } else {
      trace_log_printf("No worst point found; something is wrong");
      trace_status_warning(status, "No worst point found; something is wrong");
    }
  } else if (nearly_equal(total, 0.0f)) {
    trace_log_printf("  Every point fit perfectly.\n");
  } else if (trace_log != nullptr) {
    const CurvePoint& p = curve->points[worst_index];
    trace_log_printf("  Worst error (at (%.3f,%.3f,%.3f), point #%u) was %.3f.\n",
                     static_cast<double>(p.x), static_cast<double>(p.y), static_cast<double>(p.z),
                     worst_index, static_cast<double>(worst_error));
    trace_log_printf("  Total error was %.3f.\n", static_cast<double>(total));
    trace_log_printf("  Average error (over %u points) was %.3f.\n", curve->count,
                     static_cast<double>(total / static_cast<float>(curve->count)));
  }
  if (worst != nullptr) *worst = worst_index;
  return worst_error;
}

bool segment_is_straight(SplineSegment* segment, const OutlineCurve* curve,
                         const TraceOptions* options) {
  trace_log_printf("Checking linearity:\n");
  const Vector3f chord = vector_subtract(segment->end, segment->start);
  const float l2 = vector_dot(chord, chord);
  trace_log_printf("start_end_distance is %.3f.\n", std::sqrt(static_cast<double>(l2)));
  trace_log_printf("  Line endpoints are (%.3f, %.3f, %.3f) and ",
                   static_cast<double>(segment->start.x), static_cast<double>(segment->start.y),
                   static_cast<double>(segment->start.z));
  trace_log_printf("(%.3f, %.3f, %.3f)\n", static_cast<double>(segment->end.x),
                   static_cast<double>(segment->end.y), static_cast<double>(segment->end.z));
  float total = 0.0f;
  for (uint32_t i = 0; i < curve->count; ++i) {
    Vector3f q = evaluate_spline_segment(*segment, curve->points[i].t);
    Vector3f v = vector_subtract(q, segment->start);
    if (l2 > 0.0f) {
      float s = vector_dot(chord, v) / l2;
      total += vector_magnitude(vector_subtract(v, vector_scale(chord, s)));
    } else {
      // A segment that ends where it starts has no line; its points' distance from the start
      // point is how far it strays.
      total += vector_magnitude(v);
    }
  }
  trace_log_printf("  Total distance is %.3f, ", static_cast<double>(total));
  const float linearity =
      curve->count > 1 ? total / static_cast<float>(curve->count - 1) : total;
  trace_log_printf("which is %.3f normalized.\n", static_cast<double>(linearity));
  segment->linearity = linearity;
  trace_log_printf("  Final linearity: %.3f.\n", static_cast<double>(linearity));
  const float half = l2 * 0.5f;
  const float threshold = options->straightness_limit < half ? options->straightness_limit : half;
  trace_log_printf("threshold is %.3f .\n", static_cast<double>(threshold));
  return threshold > linearity;
}

// ---- Fitting one curve -----------------------------------------------------------------------

SplinePath* fit_line_segment(OutlineCurve* curve) {
  trace_log_printf("Fitting with straight line:\n");
  SplineSegment segment = line_segment(point_vector(curve->points[0]),
                                       point_vector(curve->points[curve->count - 1]));
  trace_log_printf("  ");
  log_segment(segment);
  return spline_path_from_segment(segment);
}

SplinePath* fit_one_curve(OutlineCurve* curve, const TraceOptions* options, TraceStatus* status) {
  if (curve == nullptr || curve->count < 2) {
    trace_log_printf("Tried to fit curve with less than two points");
    trace_status_warning(status, "Tried to fit curve with less than two points");
    return nullptr;
  }
  if (curve->count < 4) return fit_line_segment(curve);
  return fit_cubic_segments(curve, options, status);
}

namespace {
// A run of the curve's points still to be fitted, with its end tangents.
struct Piece {
  uint32_t first;
  uint32_t count;
  Vector3f start_tangent;
  Vector3f end_tangent;
  bool cyclic;
  int side;  // 0 the whole curve, 1 a left half, 2 a right half
};
}  // namespace

// Fits the curve by splitting at the worst point until every piece fits. The pieces wait on an
// explicit stack (left before right), because a curve can be split as often as it has points.
SplinePath* fit_cubic_segments(OutlineCurve* curve, const TraceOptions* options,
                               TraceStatus* status) {
  if (curve == nullptr || curve->count == 0) return nullptr;
  trace_log_printf("\nFitting with least squares:\n");
  trace_log_printf("Finding tangents:\n");
  estimate_tangent(curve, 1, 0, options->tangent_window);
  estimate_tangent(curve, 0, 0, options->tangent_window);
  if (curve->start_tangent == nullptr || curve->end_tangent == nullptr) return nullptr;

  SplinePath* result = spline_path_new();
  if (result == nullptr) return nullptr;
  std::vector<Piece> stack;
  stack.push_back(Piece{0, curve->count, *curve->start_tangent, *curve->end_tangent,
                        curve->cyclic != 0, 0});
  // Each try looks at every point of its piece. Splits at the worst point shrink the pieces
  // quickly on real curves, but a long curve whose worst point keeps landing next to an end
  // (a zigzag without corners) would be peeled a point at a time, in time growing with the
  // square of its length. Once the points looked at pass this budget, which real curves stay far
  // below, pieces are split in the middle, so the rest costs a logarithmic number of passes.
  const uint64_t work_budget = uint64_t{32} * curve->count + 4096;
  uint64_t work = 0;
  while (!stack.empty()) {
    Piece piece = stack.back();
    stack.pop_back();
    work += piece.count;
    OutlineCurve view;
    std::memset(&view, 0, sizeof(view));
    view.points = curve->points + piece.first;
    view.count = piece.count;
    view.cyclic = piece.cyclic ? 1 : 0;
    view.start_tangent = &piece.start_tangent;
    view.end_tangent = &piece.end_tangent;

    if (piece.count < 2) {
      trace_log_printf("Tried to fit curve with less than two points");
      trace_status_warning(status, "Tried to fit curve with less than two points");
      const char* text = piece.side == 1 ? "Could not fit left spline list"
                                         : "Could not fit right spline list";
      if (piece.side != 0) trace_status_warning(status, text);
      continue;
    }
    if (piece.side != 0 && piece.count < 4) {
      SplinePath* line = fit_line_segment(&view);
      if (line != nullptr) {
        spline_path_concat(result, line->data, line->count);
        spline_path_free_segments(*line);
        std::free(line);
      }
      continue;
    }

    chord_length_parameters(&view);
    SplineSegment segment;
    bool usable = false;
    bool tangents_known = (piece.start_tangent.x != 0.0f || piece.start_tangent.y != 0.0f) &&
                          (piece.end_tangent.x != 0.0f || piece.end_tangent.y != 0.0f);
    if (tangents_known) {
      Solve solved = solve_system(&view, &segment, status);
      if (solved == Solve::Fatal) {
        spline_path_free_segments(*result);
        std::free(result);
        return nullptr;
      }
      usable = solved == Solve::Ok;
    }
    uint32_t worst = piece.count + 1;
    float error = FLT_MAX;
    if (usable) {
      trace_log_printf("  fitted to spline:\n    ");
      log_segment(segment);
      error = max_fit_error(&view, segment, &worst, status);
      if (std::isnan(error)) error = FLT_MAX;
    }
    if (usable && error < options->fit_tolerance && !piece.cyclic) {
      if (segment_is_straight(&segment, &view, options)) {
        segment.degree = 1;
        trace_log_printf("Changed to line.\n");
      }
      trace_log_printf("Accepted error of %.3f.\n", static_cast<double>(error));
      spline_path_append(result, segment);
      continue;
    }
    if (!usable && !piece.cyclic && piece.count < 4) {
      // Too few points to split: the straight line between the ends.
      spline_path_append(result, line_segment(point_vector(view.points[0]),
                                              point_vector(view.points[view.count - 1])));
      continue;
    }
    // Split at the worst point; without one inside the curve, or over the work budget, in the
    // middle.
    if (worst == 0 || worst >= piece.count - 1 || work > work_budget) {
      worst = piece.count / 2;
    }
    if (trace_log != nullptr) {
      const CurvePoint& w = view.points[worst];
      trace_log_printf("\nSubdividing (error %.3f):\n", static_cast<double>(error));
      trace_log_printf("  Original point: (%.3f,%.3f), #%u.\n", static_cast<double>(w.x),
                       static_cast<double>(w.y), worst);
      trace_log_printf("  Final point: (%.3f,%.3f), #%u.\n", static_cast<double>(w.x),
                       static_cast<double>(w.y), worst);
    }
    Piece left{piece.first, worst + 1, piece.start_tangent, Vector3f{0, 0, 0}, false, 1};
    Piece right{piece.first + worst, piece.count - worst, Vector3f{0, 0, 0}, piece.end_tangent,
                false, 2};
    OutlineCurve left_view = view;
    left_view.count = left.count;
    left_view.cyclic = 0;
    OutlineCurve right_view = view;
    right_view.points = view.points + worst;
    right_view.count = right.count;
    right_view.cyclic = 0;
    trace_log_printf("  tangent to end: ");
    Vector3f shared = tangent_between(&left_view, false, &right_view, options->tangent_window);
    trace_log_printf("(%.3f,%.3f,%.3f).\n", static_cast<double>(shared.x),
                     static_cast<double>(shared.y), static_cast<double>(shared.z));
    left.end_tangent = shared;
    right.start_tangent = shared;
    stack.push_back(right);
    stack.push_back(left);
  }
  if (result->count == 0) {
    spline_path_free_segments(*result);
    std::free(result);
    return nullptr;
  }
  return result;
}

void revert_bad_lines(SplinePath* path, const TraceOptions* options) {
  if (path == nullptr) return;
  trace_log_printf("\nChecking for bad lines (length %u):\n", path->count);
  bool any_cubic = false;
  for (uint32_t i = 0; i < path->count && !any_cubic; ++i) any_cubic = path->data[i].degree == 3;
  if (!any_cubic) {
    trace_log_printf("  No lines.\n");
    return;
  }
  for (uint32_t i = 0; i < path->count; ++i) {
    SplineSegment& segment = path->data[i];
    if (segment.degree != 1) continue;
    trace_log_printf("  #%u: ", i);
    if (segment.linearity > options->line_revert_limit) {
      trace_log_printf("reverted, ");
      segment.degree = 3;
    }
    trace_log_printf("linearity %.3f.\n", static_cast<double>(segment.linearity));
  }
}

// ---- Chains and the whole set ----------------------------------------------------------------

static void log_path(const SplinePath* path) {
  if (trace_log == nullptr) return;
  for (uint32_t i = 0; i < path->count; ++i) {
    trace_log_printf("  %u: ", i);
    print_spline_segment(trace_log, path->data[i]);
  }
}

SplinePath fit_curve_chain(CurveChain chain, const TraceOptions* options,
                           const DistanceField* field, TraceStatus* status) {
  SplinePath path = spline_path_init();
  path.open = chain.open;
  trace_log_printf("\nRemoving knees:\n");
  for (uint32_t i = 0; i < chain.count; ++i) {
    trace_log_printf("#%u:", i);
    drop_knee_points(chain.curves[i], chain.clockwise);
  }
  if (field != nullptr) {
    for (uint32_t i = 0; i < chain.count; ++i) record_stroke_widths(chain.curves[i], field, options);
  }
  trace_log_printf("\nFiltering curves:\n");
  for (uint32_t i = 0; i < chain.count; ++i) {
    trace_log_printf("#%u: ", i);
    smooth_curve(chain.curves[i], options);
  }
  if (chain.count > 0 && chain.curves[0]->cyclic && chain.curves[0]->count > 0) {
    OutlineCurve* first = chain.curves[0];
    const CurvePoint start = first->points[0];
    curve_append_point(first, Vector3f{start.x, start.y, start.z});
  }
  const bool logging = trace_log != nullptr;
  for (uint32_t i = 0; i < chain.count; ++i) {
    OutlineCurve* curve = chain.curves[i];
    trace_log_printf("\nFitting curve #%u:\n", i);
    if (!logging && curve->count >= 2 && curve->count < 4) {
      // A line between the ends; revert_bad_lines leaves a path of lines alone.
      spline_path_append(&path, line_segment(point_vector(curve->points[0]),
                                             point_vector(curve->points[curve->count - 1])));
      continue;
    }
    SplinePath* fitted = fit_one_curve(curve, options, status);
    if (trace_status_has_fatal(status)) {
      if (fitted != nullptr) {
        spline_path_free_segments(*fitted);
        std::free(fitted);
      }
      return path;
    }
    if (fitted == nullptr) {
      trace_log_printf("Could not fit curve #%u", i);
      trace_status_warning(status, "Could not fit curve");
      continue;
    }
    trace_log_printf("Fitted splines for curve #%u:\n", i);
    log_path(fitted);
    revert_bad_lines(fitted, options);
    spline_path_concat(&path, fitted->data, fitted->count);
    spline_path_free_segments(*fitted);
    std::free(fitted);
  }
  if (logging) {
    trace_log_printf("\nFitted splines are:\n");
    log_path(&path);
  }
  return path;
}

// Twice the signed area a closed path encloses; cubic segments are followed at 16 points.
static double path_twice_area(const SplinePath& path) {
  double twice = 0;
  for (uint32_t i = 0; i < path.count; ++i) {
    const SplineSegment& g = path.data[i];
    const int steps = g.degree == 3 ? 16 : 1;
    double px = g.start.x, py = g.start.y;
    for (int k = 1; k <= steps; ++k) {
      double x = g.end.x, y = g.end.y;
      if (g.degree == 3 && k < steps) {
        const double t = static_cast<double>(k) / steps, u = 1 - t;
        x = u * u * u * g.start.x + 3 * u * u * t * g.control1.x + 3 * u * t * t * g.control2.x + t * t * t * g.end.x;
        y = u * u * u * g.start.y + 3 * u * u * t * g.control1.y + 3 * u * t * t * g.control2.y + t * t * t * g.end.y;
      }
      twice += px * y - x * py;
      px = x;
      py = y;
    }
  }
  return twice;
}

// Twice the signed area of a closed outline: its pixels, one unit each.
static int64_t outline_twice_area(const TracedOutline& outline) {
  int64_t twice = 0;
  for (uint32_t i = 0; i < outline.count; ++i) {
    const GridPoint a = outline.data[i], b = outline.data[i + 1 < outline.count ? i + 1 : 0];
    twice += static_cast<int64_t>(a.x) * b.y - static_cast<int64_t>(b.x) * a.y;
  }
  return twice;
}

// The outline of a region of a pixel or two, or of pixels that touch only at a corner, can fit to
// a path that runs there and back and encloses nothing (its corners merge and its knees go). Such
// a path, enclosing less than half the region, is replaced by the outline itself in straight
// segments, one per run of the boundary, which keeps the region's area.
static void keep_outline_area(SplinePath* path, const TracedOutline& outline) {
  if (outline.open || outline.count < 3) return;
  const int64_t region = outline_twice_area(outline);
  if (2 * std::fabs(path_twice_area(*path)) >= static_cast<double>(region < 0 ? -region : region)) return;
  SplinePath mended = spline_path_init();
  mended.open = path->open;
  const uint32_t n = outline.count;
  auto vector_of = [](GridPoint g) {
    return Vector3f{static_cast<float>(g.x), static_cast<float>(g.y), 0.0f};
  };
  // The runs start where the boundary turns; the outline's first point may lie inside a run.
  auto turns = [&](uint32_t i) {
    const GridPoint a = outline.data[(i + n - 1) % n], b = outline.data[i], c = outline.data[(i + 1) % n];
    return static_cast<int64_t>(b.x - a.x) * (c.y - b.y) - static_cast<int64_t>(b.y - a.y) * (c.x - b.x) != 0 ||
           (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y) < 0;
  };
  uint32_t start = 0;
  while (start < n && !turns(start)) ++start;
  if (start == n) return;
  uint32_t from = start;
  for (uint32_t k = 1; k <= n; ++k) {
    const uint32_t i = (start + k) % n;
    if (k < n && !turns(i)) continue;
    spline_path_append(&mended, line_segment(vector_of(outline.data[from]), vector_of(outline.data[i])));
    from = i;
  }
  if (mended.count < 2) {
    spline_path_free_segments(mended);
    return;
  }
  spline_path_free_segments(*path);
  *path = mended;
}

// Paths handed to a sink at a time: their segments, about 1.8 MB, are all the fitted paths held.
static constexpr uint32_t kSinkBatchSegments = 32768;

// Hands the set's paths to the sink and empties the set for the next batch; false when the sink
// ends the tracing.
static bool hand_on_paths(SplineSet* set, uint32_t to_come, const TracePathSink* sink) {
  const bool more = sink->take(set, to_come, sink->data);
  for (uint32_t k = 0; k < set->count; ++k) spline_path_free_segments(set->data[k]);
  set->count = 0;
  return more;
}

// Fitted outline records dropped at a time at least (the records left move to the front).
static constexpr uint32_t kDropOutlinesFrom = 65536;

// fit_outlines, and with a sink fit_outlines_streamed: `list` is then the caller's, and its
// records go as they are fitted.
static SplineSet fit_outline_list(TracedOutlineList* list, const TraceOptions* options,
                                  const DistanceField* field, uint16_t width, uint16_t height,
                                  TraceStatus* status, TraceProgressFn progress,
                                  void* progress_data, TraceCancelFn cancel, void* cancel_data,
                                  const TracePathSink* sink) {
  SplineSet set = spline_set_init();
  set.centerline = options->centerline ? 1 : 0;
  set.keep_stroke_width = options->keep_stroke_width ? 1 : 0;
  set.stroke_width_factor = options->stroke_width_factor;
  set.background = rgb_copy(options->background);
  set.width = width;
  set.height = height;

  // Each outline is cut into its chain just before the chain is fitted, and the chain is freed
  // right after: the paths come out the same as when every outline is cut first, but the curves
  // of only one outline are held at a time instead of those of the whole image.
  const uint32_t n = list->count;
  uint32_t chains = n;
  uint32_t dropped = 0;  // records of fitted outlines dropped from the front of the list
  // One path an outline at most: the array is made at that size at once, with no room to spare
  // and no copy as it grows (with a sink, at the size of a batch of one-segment paths). Should this
  // fail, the appends grow it as they go (and count a failure of their own); this one loses
  // nothing.
  const uint32_t records = sink != nullptr && n > kSinkBatchSegments ? kSinkBatchSegments : n;
  if (records > 0) {
    set.data = static_cast<SplinePath*>(std::malloc(static_cast<size_t>(records) * sizeof(SplinePath)));
    if (set.data != nullptr) set.capacity = records;
  }
  uint64_t batch_segments = 0;
  bool ended = false;  // the sink ended the tracing
  for (uint32_t i = 0; i < n; ++i) {
    if (progress != nullptr) {
      double fraction = static_cast<double>(i) / (static_cast<double>(n) * 3.0) + 0.333f;
      progress(static_cast<float>(fraction), progress_data);
    }
    if (cancel != nullptr && cancel(cancel_data)) break;
    TracedOutline& outline = list->data[i - dropped];
    CurveChainList cut = cut_outlines_at_corners(&outline, 1, options, status);
    if (trace_status_has_fatal(status) || cut.count == 0) {
      if (!trace_status_has_fatal(status)) {
        trace_status_fatal(status, "not enough memory to fit curves");
      }
      chains = i;
      curve_chain_list_free(&cut, nullptr, nullptr);
      rgb_free(set.background);
      set.background = nullptr;
      break;
    }
    trace_log_printf("\nFitting curve list #%u:\n", i);
    SplinePath path = fit_curve_chain(cut.data[0], options, field, status);
    const uint8_t clockwise = cut.data[0].clockwise;
    curve_chain_list_free(&cut, nullptr, nullptr);
    if (trace_status_has_fatal(status)) {
      spline_path_free_segments(path);
      rgb_free(set.background);
      set.background = nullptr;
      break;
    }
    if (!options->centerline) keep_outline_area(&path, outline);
    outline_free_points(&outline);
    path.clockwise = clockwise;
    path.color = outline.color;
    batch_segments += path.count;
    spline_set_append_path(&set, path);
    // With a sink the drawing grows as the outlines are fitted: their records give their room
    // back as they pile up, once at least as many as those left (so each moves a few times at
    // most).
    const uint32_t fitted = i + 1 - dropped, left = n - i - 1;
    if (sink != nullptr && fitted >= kDropOutlinesFrom && fitted >= left) {
      std::memmove(list->data, list->data + fitted, static_cast<size_t>(left) * sizeof(TracedOutline));
      list->count = left;
      dropped = i + 1;
      void* cut_list = std::realloc(list->data, static_cast<size_t>(left > 0 ? left : 1) * sizeof(TracedOutline));
      if (cut_list != nullptr) {
        list->data = static_cast<TracedOutline*>(cut_list);
        list->capacity = left;
      }
    }
    // The batch of the last outline waits for the final hand-on below, which alone says that
    // nothing is to come.
    if (sink != nullptr && batch_segments >= kSinkBatchSegments && i + 1 < n) {
      batch_segments = 0;
      if (!hand_on_paths(&set, n - i - 1, sink)) {
        ended = true;
        break;
      }
    }
  }
  // The last batch, once every outline is fitted; after a cancel or a fatal status the paths stay
  // in the set, as without a sink.
  if (sink != nullptr && !ended && !trace_status_has_fatal(status) && !(cancel != nullptr && cancel(cancel_data))) {
    hand_on_paths(&set, 0, sink);
  }
  // The chains are released as they are fitted; the release still reports its share of the
  // progress, from 0.666 towards 1.
  if (progress != nullptr) {
    for (uint32_t i = 0; i < chains; ++i) {
      double fraction = static_cast<double>(i) / (static_cast<double>(chains) * 3.0) + 0.666f;
      progress(static_cast<float>(fraction), progress_data);
    }
  }
  flush_trace_log();
  return set;
}

SplineSet fit_outlines(TracedOutlineList outlines, const TraceOptions* options,
                       const DistanceField* field, uint16_t width, uint16_t height,
                       TraceStatus* status, TraceProgressFn progress, void* progress_data,
                       TraceCancelFn cancel, void* cancel_data) {
  return fit_outline_list(&outlines, options, field, width, height, status, progress,
                          progress_data, cancel, cancel_data, nullptr);
}

SplineSet fit_outlines_streamed(TracedOutlineList* outlines, const TraceOptions* options,
                                const DistanceField* field, uint16_t width, uint16_t height,
                                TraceStatus* status, TraceProgressFn progress, void* progress_data,
                                TraceCancelFn cancel, void* cancel_data, const TracePathSink* sink) {
  return fit_outline_list(outlines, options, field, width, height, status, progress,
                          progress_data, cancel, cancel_data, sink);
}

/*
 * Cuts traced outlines into chains of curves at the points where they bend sharply, and owns the
 * memory those curves and chains use. cut_outlines_at_corners picks a corner window for each
 * outline, find_corners scans the outline's corner angles for corner indices, and
 * drop_adjacent_corners sorts and thins them. The outline's points between each pair of
 * neighbouring corners are then copied into a curve, and the curves are linked into a ring. Each
 * curve is one heap block that can hold its points right after the record, so grow_points and
 * curve_free_data must tell those points from a separately allocated array.
 */
#include "trace/corners.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "trace/util.h"

// ---- Curves ----------------------------------------------------------------------------------

OutlineCurve* curve_new() {
  OutlineCurve* curve = static_cast<OutlineCurve*>(std::calloc(1, sizeof(OutlineCurve)));
  return curve;
}

OutlineCurve* curve_new_like(const OutlineCurve* curve) {
  // Only the cyclic flag and the ring links are copied; the new curve starts with no points and no
  // tangents.
  OutlineCurve* copy = curve_new();
  if (copy != nullptr && curve != nullptr) {
    copy->cyclic = curve->cyclic;
    copy->previous = curve->previous;
    copy->next = curve->next;
  }
  return copy;
}

// Points made at the same time as their curve live in the curve's own block, just after the
// record, so that cutting an outline into many short curves costs one allocation per curve.
static CurvePoint* inline_points(OutlineCurve* curve) {
  return reinterpret_cast<CurvePoint*>(reinterpret_cast<char*>(curve) + sizeof(OutlineCurve));
}

static OutlineCurve* curve_new_with_room(uint32_t count) {
  // A single zeroed block holds the record followed by room for count points. With count 0, points
  // stays null and capacity 0, so the first append goes through grow_array.
  void* block = std::calloc(1, sizeof(OutlineCurve) + static_cast<size_t>(count) * sizeof(CurvePoint));
  if (block == nullptr) return nullptr;
  OutlineCurve* curve = static_cast<OutlineCurve*>(block);
  if (count > 0) {
    curve->points = inline_points(curve);
    curve->capacity = count;
  }
  return curve;
}

// Makes room for `needed` points; points kept in the curve's own block move to an array of
// their own when they outgrow it.
static bool grow_points(OutlineCurve* curve, size_t needed) {
  // Arrays that are not the block's inline area are grown by grow_array. Only inline points need
  // the manual move below, because they cannot be reallocated on their own.
  if (curve->points == nullptr || curve->points != inline_points(curve)) {
    return grow_array(&curve->points, &curve->capacity, curve->count, needed);
  }
  if (needed <= curve->capacity) return true;
  // Capacity doubles, but never to less than needed. For example, capacity 5 and needed 6 gives
  // 10. The inline area stays in the block unused after the move.
  size_t grown = static_cast<size_t>(curve->capacity) * 2;
  if (grown < needed) grown = needed;
  CurvePoint* moved = grown > UINT32_MAX ? nullptr : static_cast<CurvePoint*>(std::malloc(grown * sizeof(CurvePoint)));
  if (moved == nullptr) {
    note_grow_array_failure();
    return false;
  }
  std::memcpy(moved, curve->points, static_cast<size_t>(curve->count) * sizeof(CurvePoint));
  curve->points = moved;
  curve->capacity = static_cast<uint32_t>(grown);
  return true;
}

void curve_free_data(OutlineCurve* curve) {
  if (curve == nullptr) return;
  // Inline points live inside the curve's own block and are released when the record itself is
  // freed, so only a separate array is freed here.
  if (curve->points != inline_points(curve)) std::free(curve->points);
  curve->points = nullptr;
  curve->count = 0;
  curve->capacity = 0;
  std::free(curve->start_tangent);
  // A cyclic curve's two tangents may be one object.
  if (curve->end_tangent != curve->start_tangent) std::free(curve->end_tangent);
  curve->start_tangent = nullptr;
  curve->end_tangent = nullptr;
}

void curve_reserve_points(OutlineCurve* curve, uint32_t count) {
  // Only ever grows. A failed growth is ignored, and the next append tries again.
  if (count > curve->count) grow_points(curve, count);
}

void curve_append_point(OutlineCurve* curve, Vector3f point) {
  // When growth fails, the point is dropped and the curve keeps its old points.
  if (!grow_points(curve, static_cast<size_t>(curve->count) + 1)) return;
  CurvePoint& added = curve->points[curve->count++];
  added.x = point.x;
  added.y = point.y;
  added.z = point.z;
  // Every new point starts with t at zero until the fitting assigns it.
  added.t = 0.0f;
}

void curve_append_grid_point(OutlineCurve* curve, GridPoint point) {
  curve_append_point(curve, grid_point_to_vector(point));
}

static void log_curve_header(const OutlineCurve* curve) {
  trace_log_printf("curve id = %lx:\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(curve)));
  trace_log_printf("  length = %u.\n", curve->count);
  if (curve->cyclic) trace_log_printf("  cyclic.\n");
  if (curve->start_tangent != nullptr) {
    Vector3f end = curve->end_tangent != nullptr ? *curve->end_tangent : Vector3f{0, 0, 0};
    trace_log_printf("  tangents = (%.3f,%.3f) & (%.3f,%.3f).\n",
                     static_cast<double>(curve->start_tangent->x),
                     static_cast<double>(curve->start_tangent->y), static_cast<double>(end.x),
                     static_cast<double>(end.y));
  }
}

static void log_point(const CurvePoint& point, bool print_t) {
  trace_log_printf("(%.3f,%.3f)", static_cast<double>(point.x), static_cast<double>(point.y));
  if (print_t) trace_log_printf("/%.2f", static_cast<double>(point.t));
}

void log_curve(const OutlineCurve* curve, bool print_t) {
  if (trace_log == nullptr || curve == nullptr) return;
  log_curve_header(curve);
  trace_log_printf("  ");
  // Long curves are shortened to their first and last three points. For example, 10 points print
  // indices 0, 1, 2 and then 7, 8, 9.
  if (curve->count > 6) {
    for (uint32_t i = 0; i < 3; ++i) {
      log_point(curve->points[i], print_t);
      trace_log_printf(" ");
    }
    trace_log_printf("...\n   ...");
    for (uint32_t i = curve->count - 3; i < curve->count; ++i) {
      trace_log_printf(" ");
      log_point(curve->points[i], print_t);
    }
  } else {
    for (uint32_t i = 0; i < curve->count; ++i) {
      log_point(curve->points[i], print_t);
      trace_log_printf(" ");
      // Short curves break the line after every third point, except after the last point.
      if (i % 3 == 2 && i + 1 != curve->count) trace_log_printf("\n  ");
    }
  }
  trace_log_printf(".\n");
}

void log_entire_curve(const OutlineCurve* curve) {
  if (trace_log == nullptr || curve == nullptr) return;
  log_curve_header(curve);
  trace_log_printf(" ");
  for (uint32_t i = 0; i < curve->count; ++i) {
    trace_log_printf(" ");
    log_point(curve->points[i], true);
  }
  trace_log_printf(".\n");
}

// ---- Chains ----------------------------------------------------------------------------------

CurveChain curve_chain_init() {
  CurveChain chain;
  std::memset(&chain, 0, sizeof(chain));
  return chain;
}

void curve_chain_append(CurveChain* chain, OutlineCurve* curve) {
  // The chain takes ownership even when it cannot grow: the curve is freed rather than leaked, so
  // the caller must not use it afterwards.
  if (!grow_array(&chain->curves, &chain->capacity, chain->count, static_cast<size_t>(chain->count) + 1)) {
    curve_free_data(curve);
    std::free(curve);
    return;
  }
  chain->curves[chain->count++] = curve;
}

void curve_chain_free(CurveChain* chain) {
  if (chain == nullptr) return;
  for (uint32_t i = 0; i < chain->count; ++i) {
    curve_free_data(chain->curves[i]);
    std::free(chain->curves[i]);
  }
  std::free(chain->curves);
  chain->curves = nullptr;
  chain->count = 0;
  chain->capacity = 0;
}

CurveChainList curve_chain_list_new() { return CurveChainList{nullptr, 0, 0}; }

void curve_chain_list_append(CurveChainList* list, CurveChain chain) {
  // As with curves, a chain that cannot be stored is freed here.
  if (!grow_array(&list->data, &list->capacity, list->count, static_cast<size_t>(list->count) + 1)) {
    curve_chain_free(&chain);
    return;
  }
  list->data[list->count++] = chain;
}

void curve_chain_list_free(CurveChainList* list, TraceProgressFn progress, void* progress_data) {
  if (list == nullptr) return;
  const uint32_t n = list->count;
  for (uint32_t i = 0; i < n; ++i) {
    if (progress != nullptr) {
      // The fraction climbs from 0.666 toward 0.999. For n = 3 it reports 0.666, about 0.777 and
      // about 0.888.
      double fraction = static_cast<double>(i) / (static_cast<double>(n) * 3.0) + 0.666f;
      progress(static_cast<float>(fraction), progress_data);
    }
    curve_chain_free(&list->data[i]);
  }
  std::free(list->data);
  list->data = nullptr;
  list->count = 0;
  list->capacity = 0;
}

// ---- Corner lists ----------------------------------------------------------------------------

CornerIndexList corner_list_new() { return CornerIndexList{nullptr, 0, 0}; }

void corner_list_append(CornerIndexList* list, uint32_t index) {
  // A failed growth drops the index silently.
  if (!grow_array(&list->data, &list->capacity, list->count, static_cast<size_t>(list->count) + 1))
    return;
  list->data[list->count++] = index;
}

void corner_list_free(CornerIndexList* list) {
  if (list == nullptr) return;
  std::free(list->data);
  list->data = nullptr;
  list->count = 0;
  list->capacity = 0;
}

// ---- Corner finding --------------------------------------------------------------------------

void corner_vectors(uint32_t p, TracedOutline outline, Vector3f* in, Vector3f* out,
                    uint32_t window) {
  Vector3f sum_in{0, 0, 0};
  Vector3f sum_out{0, 0, 0};
  const size_t count = outline.count;
  if (count > 0 && p < count) {
    const GridPoint here = outline.data[p];
    for (uint32_t k = 1; k <= window; ++k) {
      // Offsets wrap modulo the point count, so a window as large as the outline reuses points. An
      // offset of exactly count adds a zero difference. For example, with count 5, p 0 and window
      // 2, the points before are 4 and 3 and the points after are 1 and 2.
      size_t step = k % count;
      size_t before = (p + count - step) % count;
      size_t after = (p + step) % count;
      sum_in = vector_add(sum_in, grid_point_difference(outline.data[before], here));
      sum_out = vector_add(sum_out, grid_point_difference(outline.data[after], here));
      // Stops the loop before k wraps to 0 when window is UINT32_MAX, since then k <= window would
      // never fail.
      if (k == UINT32_MAX) break;
    }
  }
  *in = sum_in;
  *out = sum_out;
}

static void log_corner(const TracedOutline& outline, uint32_t index, char mark, float angle) {
  if (trace_log == nullptr) return;
  // The mark character shows which branch of find_corners logged the point.
  trace_log_printf(" (%d,%d)%c%.3f", outline.data[index].x, outline.data[index].y, mark,
                   static_cast<double>(angle));
}

namespace {
// The corner angle at a point; with a window of 0 both vectors are zero and the angle is the same
// at every point, so it is computed once.
struct AngleAt {
  const TracedOutline& outline;
  uint32_t window;
  TraceStatus* status;
  bool have_constant = false;
  float constant = 0.0f;

  float operator()(uint32_t p) {
    if (window == 0) {
      if (!have_constant) {
        constant = vector_angle(Vector3f{0, 0, 0}, Vector3f{0, 0, 0}, status);
        // The constant is cached only after a call without a fatal status. Otherwise it is
        // computed again on the next call.
        have_constant = !trace_status_has_fatal(status);
      }
      return constant;
    }
    Vector3f in, out;
    corner_vectors(p, outline, &in, &out, window);
    return vector_angle(in, out, status);
  }
};
}  // namespace

static CornerIndexList find_corners(const TracedOutline& outline, uint32_t window,
                                    const TraceOptions* options, TraceStatus* status) {
  CornerIndexList corners = corner_list_new();
  if (outline.count == 0 || outline.data == nullptr) return corners;
  const uint64_t count = outline.count;
  uint64_t first = 0;
  uint64_t last = count - 1;
  // On an open outline the first point is always a corner, and points within window of either end
  // are not scanned as candidates. If no point lies between those two margins, the list stays
  // empty. For example, count 10 and window 3 scan p from 3 to 6.
  if (outline.open == 1) {
    if (count - 1 <= 2 * static_cast<uint64_t>(window)) return corners;
    corner_list_append(&corners, 0);
    log_corner(outline, 0, 0x40, 0.0f);
    first = window;
    last = count - 1 - window;
  }
  AngleAt angle_at{outline, window, status};
  const float corner_angle = options->corner_angle;
  const float sure_angle = options->sure_corner_angle;
  CornerIndexList ties = corner_list_new();
  uint64_t p = first;
  while (p <= last) {
    float angle = angle_at(static_cast<uint32_t>(p));
    if (trace_status_has_fatal(status)) break;
    // Only points whose absolute angle is at most corner_angle start a search for a corner.
    if (std::fabs(angle) > corner_angle) {
      ++p;
      continue;
    }
    float best_angle = angle;
    uint64_t best_index = p;
    ties.count = 0;
    uint64_t q = p;
    uint64_t j = p + 1;
    float current = angle;
    bool fatal = false;
    for (;;) {
      // Every point met during the search whose angle is at or below sure_angle is recorded at
      // once, including the starting point.
      if (current <= sure_angle) {
        corner_list_append(&corners, static_cast<uint32_t>(q));
        log_corner(outline, static_cast<uint32_t>(q), 0x5C, current);
      }
      // The search reaches window points past the current best. Each new minimum restarts that
      // reach from itself. On a closed outline the search does not wrap past the last point. For
      // example, with window 2 and angles 0.5, 0.4, 0.45 at p = 5, 6, 7, the best moves to 6 and
      // the search ends at j = 8.
      if (j >= best_index + window || j >= count) break;
      q = j;
      current = angle_at(static_cast<uint32_t>(q));
      if (trace_status_has_fatal(status)) {
        fatal = true;
        break;
      }
      // Angles nearly equal to the best are kept as ties. The ties are cleared whenever a strictly
      // smaller best replaces it.
      if (nearly_equal(current, best_angle)) {
        corner_list_append(&ties, static_cast<uint32_t>(q));
      } else if (current < best_angle) {
        best_angle = current;
        best_index = q;
        j = q;
        ties.count = 0;
      }
      ++j;
    }
    if (fatal) break;
    // A best at or below sure_angle was already appended during the search, so only a weaker best
    // and its ties are added here.
    if (best_angle > sure_angle) {
      corner_list_append(&corners, static_cast<uint32_t>(best_index));
      log_corner(outline, static_cast<uint32_t>(best_index), 0x2F, best_angle);
      for (uint32_t i = 0; i < ties.count; ++i) {
        corner_list_append(&corners, ties.data[i]);
        log_corner(outline, ties.data[i], 0x40, best_angle);
      }
    }
    // Scanning resumes after the last point the search looked at, so no point is examined twice.
    p = q + 1;
  }
  corner_list_free(&ties);
  // After a fatal status the partial list is returned without sorting or thinning.
  if (trace_status_has_fatal(status)) return corners;
  if (corners.count > 0) {
    // last_index is the index that counts as touching index 0 across the seam: count - 2 for open
    // outlines and count - 1 for closed ones.
    uint32_t last_index = outline.open == 1 ? outline.count - 2 : outline.count - 1;
    drop_adjacent_corners(&corners, last_index, options->merge_adjacent_corners ? 1 : 0, status);
  }
  return corners;
}

CornerIndexList detect_corners(TracedOutline outline, const TraceOptions* options,
                               TraceStatus* status) {
  // Uses the full corner window without the smaller fallback window that cut_outlines_at_corners
  // picks for short outlines.
  return find_corners(outline, options->corner_window, options, status);
}

void drop_adjacent_corners(CornerIndexList* list, uint32_t last_index, uint8_t merge,
                           TraceStatus* status) {
  if (list == nullptr || list->count == 0) return;
  uint32_t* a = list->data;
  const uint32_t count = list->count;

  // Selection sort from the end, each exchange reported. A sorted list (the usual case) needs no
  // exchange, so the quadratic scan is skipped for it.
  bool sorted = true;
  for (uint32_t i = 1; i < count && sorted; ++i) sorted = a[i - 1] <= a[i];
  if (!sorted) {
    for (uint32_t i = count - 1; i >= 1; --i) {
      uint32_t largest = a[i];
      uint32_t at = i;
      for (uint32_t k = 0; k < i; ++k) {
        if (a[k] > largest) {
          largest = a[k];
          at = k;
        }
      }
      if (at != i) {
        // The first position that holds the largest value.
        for (uint32_t k = 0; k < i; ++k) {
          if (a[k] == largest) {
            at = k;
            break;
          }
        }
        uint32_t swap = a[i];
        a[i] = a[at];
        a[at] = swap;
        trace_log_printf("needed exchange");
        trace_status_warning(status, "needed exchange");
      }
    }
  }

  CornerIndexList kept = corner_list_new();
  uint32_t i = 0;
  while (i + 1 < count) {
    uint32_t c = a[i];
    // With merging on, a corner followed by an equal index or the next index absorbs that index.
    // For example, [0, 3, 4, 9] keeps 0 and 3 here.
    if (merge && (a[i + 1] == c + 1 || a[i + 1] == c)) ++i;
    corner_list_append(&kept, c);
    ++i;
  }
  uint32_t last = a[count - 1];
  // The final corner is checked whether or not merging is on. It is dropped when it directly
  // follows the last kept corner, or when it sits at last_index while index 0 is a corner. With
  // last_index 9, the 9 from the example above is dropped, which leaves [0, 3].
  bool touches = kept.count > 0 &&
                 (last == kept.data[kept.count - 1] + 1 || (last == last_index && a[0] == 0));
  if (!touches) corner_list_append(&kept, last);
  corner_list_free(list);
  *list = kept;
}

CurveChainList cut_outlines_at_corners(const TracedOutline* outlines, uint32_t count,
                                       const TraceOptions* options, TraceStatus* status) {
  CurveChainList chains = curve_chain_list_new();
  trace_log_printf("\nFinding corners:\n");
  for (uint32_t i = 0; i < count; ++i) {
    const TracedOutline& outline = outlines[i];
    CurveChain chain = curve_chain_init();
    chain.clockwise = outline.clockwise;
    chain.open = outline.open;
    trace_log_printf("#%u:", i);

    CornerIndexList corners = corner_list_new();
    const uint32_t window = options->corner_window;
    // Outlines too short for the configured window get a window of (count - 3) / 2 when that is at
    // least 2. For example, count 10 with window 4 uses 3. With count 6 no corners are sought, and
    // the outline becomes one curve.
    if (static_cast<uint64_t>(outline.count) > 2 * static_cast<uint64_t>(window) + 2) {
      corners = find_corners(outline, window, options, status);
    } else {
      int64_t w = (static_cast<int64_t>(outline.count) - 3) / 2;
      if (w >= 2) corners = find_corners(outline, static_cast<uint32_t>(w), options, status);
    }
    // Chains cut before this outline stay in the returned list. The current chain holds no curves
    // yet and is not added.
    if (trace_status_has_fatal(status)) {
      // The corner list is incomplete; nothing is cut from it.
      corner_list_free(&corners);
      break;
    }
    // Indices past the outline's points cannot occur; they are dropped rather than read.
    uint32_t k = 0;
    for (uint32_t c = 0; c < corners.count; ++c) {
      if (corners.data[c] < outline.count) corners.data[k++] = corners.data[c];
    }
    corners.count = k;

    if (corners.count == 0) {
      OutlineCurve* curve = curve_new_with_room(outline.count);
      if (curve != nullptr) {
        for (uint32_t p = 0; p < outline.count; ++p) curve_append_grid_point(curve, outline.data[p]);
        // A closed outline without corners becomes a single cyclic curve.
        curve->cyclic = outline.open != 1 ? 1 : 0;
        curve_chain_append(&chain, curve);
      }
    } else {
      for (uint32_t j = 0; j + 1 < corners.count; ++j) {
        uint32_t from = corners.data[j];
        uint32_t to = corners.data[j + 1];
        // Neighbouring curves share their corner point: each curve runs from one corner to the
        // next, with both corners included.
        OutlineCurve* curve = curve_new_with_room(to - from + 1);
        // A curve whose block cannot be allocated is skipped, and the chain simply has fewer
        // curves.
        if (curve == nullptr) continue;
        for (uint32_t p = from; p <= to; ++p) curve_append_grid_point(curve, outline.data[p]);
        curve_chain_append(&chain, curve);
      }
      uint32_t from = corners.data[corners.count - 1];
      uint32_t total = outline.count - from;
      // On a closed outline the last curve wraps through the seam to the first corner, with that
      // corner included. For example, with count 10 and corners [2, 6], the last curve holds the 7
      // points 6, 7, 8, 9, 0, 1, 2.
      if (outline.open != 1) total += corners.data[0] + 1;
      OutlineCurve* curve = curve_new_with_room(total);
      if (curve != nullptr) {
        for (uint32_t p = from; p < outline.count; ++p) curve_append_grid_point(curve, outline.data[p]);
        if (outline.open != 1) {
          for (uint32_t p = 0; p <= corners.data[0]; ++p) curve_append_grid_point(curve, outline.data[p]);
        }
        curve_chain_append(&chain, curve);
      }
    }
    // Link the curves into a ring.
    for (uint32_t j = 0; j < chain.count; ++j) {
      // Open chains are linked into a ring too, and a chain of one curve links that curve to
      // itself.
      chain.curves[j]->next = chain.curves[(j + 1) % chain.count];
      chain.curves[j]->previous = chain.curves[(j + chain.count - 1) % chain.count];
    }
    trace_log_printf(" [%u].\n", corners.count);
    corner_list_free(&corners);
    curve_chain_list_append(&chains, chain);
  }
  return chains;
}

/*
 * Finds the boundaries of same-coloured pixel regions in a bitmap and records each one as a list
 * of grid corners. trace_outlines scans the pixels row by row. It starts a counterclockwise walk
 * at each unwalked top edge of a region and, when the pixel below is background, a clockwise walk
 * around a hole. Every walk picks its next edge through next_point and try_candidate. All walks
 * share a marking bitmap with one bit per pixel edge, so each edge is walked at most once and
 * later starts skip boundaries already traced. The list owns the outlines' point arrays.
 */
#include "trace/outlines.h"

#include <cstdlib>
#include <cstring>

#include "trace/util.h"

// ---- Records ---------------------------------------------------------------------------------

TracedOutline outline_new() {
  TracedOutline outline;
  std::memset(&outline, 0, sizeof(outline));
  return outline;
}

void outline_append_point(TracedOutline* outline, GridPoint point) {
  // When the array can't grow, the point is dropped and the outline goes on shorter; no status is
  // set.
  if (!grow_array(&outline->data, &outline->capacity, outline->count, static_cast<size_t>(outline->count) + 1, 8))
    return;
  outline->data[outline->count++] = point;
}

void outline_free_points(TracedOutline* outline) {
  std::free(outline->data);
  outline->data = nullptr;
  outline->count = 0;
  outline->capacity = 0;
}

TracedOutlineList outline_list_new() { return TracedOutlineList{nullptr, 0, 0}; }

void outline_list_append(TracedOutlineList* list, TracedOutline outline) {
  if (!grow_array(&list->data, &list->capacity, list->count, static_cast<size_t>(list->count) + 1, 8)) {
    // The list takes the outline either way: on a failed grow its points are freed here, so the
    // caller must not free them again.
    outline_free_points(&outline);
    return;
  }
  list->data[list->count++] = outline;
}

void outline_list_free(TracedOutlineList* list) {
  if (list == nullptr) return;
  for (uint32_t i = 0; i < list->count; ++i) outline_free_points(&list->data[i]);
  std::free(list->data);
  list->data = nullptr;
  list->count = 0;
  list->capacity = 0;
  flush_trace_log();
}

// ---- Pixels and marks ------------------------------------------------------------------------

// A pixel's colour packed into one integer, so that two colours compare in one step. Fewer than
// three planes: the grey byte stands for all three.
static inline uint32_t color_key(const TraceBitmap& bitmap, size_t row, size_t column) {
  const uint8_t* p = bitmap.pixels + (row * bitmap.width + column) * bitmap.planes;
  if (bitmap.planes >= 3) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
  }
  // Multiplying by 0x010101 copies the grey byte into all three byte places. Grey 0x40 gives
  // 0x404040, the same key rgb_key gives for {0x40, 0x40, 0x40}. With two planes only the first
  // byte is read.
  return static_cast<uint32_t>(p[0]) * 0x010101u;
}

// The same for a bitmap whose plane count is known when compiled (1 or 3; 0: read it).
template <unsigned kPlanes>
static inline uint32_t color_key_of(const uint8_t* pixels, size_t width, unsigned planes,
                                    size_t row, size_t column) {
  // With kPlanes 0 the stride is the run-time plane count; with 1 or 3 it is a constant.
  const unsigned step = kPlanes != 0 ? kPlanes : planes;
  const uint8_t* p = pixels + (row * width + column) * step;
  if (step >= 3) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16);
  }
  return static_cast<uint32_t>(p[0]) * 0x010101u;
}

static inline uint32_t rgb_key(Rgb color) {
  return static_cast<uint32_t>(color.red) | (static_cast<uint32_t>(color.green) << 8) |
         (static_cast<uint32_t>(color.blue) << 16);
}

static inline bool marked(const TraceBitmap& marks, PixelEdge edge, size_t row, size_t column) {
  // The marking bitmap holds one byte per pixel, with the edge value as the bit number.
  return (marks.pixels[row * marks.width + column] >> edge) & 1u;
}

static inline void mark(TraceBitmap& marks, PixelEdge edge, size_t row, size_t column) {
  marks.pixels[row * marks.width + column] |= static_cast<uint8_t>(1u << edge);
}

void set_edge_mark(PixelEdge edge, unsigned row, unsigned column, TraceBitmap* marks) {
  // Invalid edges, a missing bitmap and pixels outside it are ignored without a status.
  if (marks == nullptr || marks->pixels == nullptr || edge < EdgeRight || edge > EdgeBottom) return;
  if (row >= marks->height || column >= marks->width) return;
  mark(*marks, edge, row, column);
}

bool edge_mark_set(PixelEdge edge, unsigned row, unsigned column, const TraceBitmap* marks) {
  if (edge < EdgeRight || edge > EdgeBottom) return false;
  if (marks == nullptr || marks->pixels == nullptr) return false;
  if (row >= marks->height || column >= marks->width) return false;
  return marked(*marks, edge, row, column);
}

GridPoint edge_end_corner(PixelEdge edge, unsigned row, unsigned column, unsigned height) {
  // Grid y runs upwards, so a pixel in row r spans y from height - r - 1 to height - r. Each edge
  // gives the corner where a counterclockwise walk leaves it. With height 10, pixel (row 0, column
  // 2) gives (2,10) for its top edge, (2,9) for left, (3,9) for bottom and (3,10) for right.
  unsigned top = height - row;  // y of the pixel's top edge
  switch (edge) {
    case EdgeRight:
      return GridPoint{static_cast<uint16_t>(column + 1), static_cast<uint16_t>(top)};
    case EdgeTop:
      return GridPoint{static_cast<uint16_t>(column), static_cast<uint16_t>(top)};
    case EdgeLeft:
      return GridPoint{static_cast<uint16_t>(column), static_cast<uint16_t>(top - 1)};
    case EdgeBottom:
      return GridPoint{static_cast<uint16_t>(column + 1), static_cast<uint16_t>(top - 1)};
    default:
      return GridPoint{0, 0};
  }
}

// is_outline_edge on a pixel known to lie inside the image, with the colour packed.
static inline bool outline_edge(const TraceBitmap& bitmap, PixelEdge edge, size_t row,
                                size_t column, uint32_t key, TraceStatus* status) {
  if (edge < EdgeRight || edge > EdgeBottom) {
    trace_status_fatal(status, "is_outline_edge: Bad edge value");
    return false;
  }
  // The pixel itself must have the colour; then the neighbour across the edge must lie outside the
  // image or have another colour.
  if (color_key(bitmap, row, column) != key) return false;
  switch (edge) {
    case EdgeRight:
      return column + 1 == bitmap.width || color_key(bitmap, row, column + 1) != key;
    case EdgeTop:
      return row == 0 || color_key(bitmap, row - 1, column) != key;
    case EdgeLeft:
      return column == 0 || color_key(bitmap, row, column - 1) != key;
    default:
      return row + 1 == bitmap.height || color_key(bitmap, row + 1, column) != key;
  }
}

bool is_outline_edge(PixelEdge edge, TraceBitmap bitmap, unsigned row, unsigned column, Rgb color,
                     TraceStatus* status) {
  if (edge < EdgeRight || edge > EdgeBottom) {
    trace_status_fatal(status, "is_outline_edge: Bad edge value");
    return false;
  }
  // A bad edge is fatal, but a pixel outside the image or a missing bitmap only answers false.
  if (bitmap.pixels == nullptr || row >= bitmap.height || column >= bitmap.width) return false;
  return outline_edge(bitmap, edge, row, column, rgb_key(color), status);
}

bool free_outline_edge(unsigned row, unsigned column, PixelEdge edge, Rgb color,
                       TraceBitmap bitmap, const TraceBitmap* marks, TraceStatus* status) {
  // The mark is checked before any pixel is read. An invalid edge reads as unmarked and is then
  // reported as fatal by is_outline_edge.
  if (edge_mark_set(edge, row, column, marks)) return false;
  return is_outline_edge(edge, bitmap, row, column, color, status);
}

// ---- The walk --------------------------------------------------------------------------------

namespace {

// An edge to try next, with the row and column offset of its pixel from the current pixel.
struct Candidate {
  PixelEdge edge;
  int row_step;
  int column_step;
};

// For each current edge: the left turn (same pixel), straight on (neighbour) and right turn
// (diagonal pixel), as edge and pixel offset.
constexpr Candidate kLeftTurn[4] = {
    {EdgeTop, 0, 0}, {EdgeLeft, 0, 0}, {EdgeBottom, 0, 0}, {EdgeRight, 0, 0}};
// These tables are indexed by the current edge. A top edge ends at its left corner, so from it the
// walk can take three edges: the same pixel's left edge (left turn), the left neighbour's top edge
// (straight), or the right edge of the pixel above and to the left (right turn).
constexpr Candidate kStraight[4] = {
    {EdgeRight, -1, 0}, {EdgeTop, 0, -1}, {EdgeLeft, 1, 0}, {EdgeBottom, 0, 1}};
constexpr Candidate kRightTurn[4] = {
    {EdgeBottom, -1, 1}, {EdgeRight, -1, -1}, {EdgeTop, 1, -1}, {EdgeLeft, 1, 1}};

struct MarkRef {
  PixelEdge edge;
  int row_step;
  int column_step;
};
// The two pairs of edges that cross the corner of an outer right turn. When both edges of either
// pair are walked already, another boundary passes through that corner and the turn is refused.
constexpr MarkRef kCrossing[4][4] = {
    {{EdgeLeft, 0, 1}, {EdgeBottom, -1, 0}, {EdgeTop, 0, 1}, {EdgeRight, -1, 0}},
    {{EdgeLeft, -1, 0}, {EdgeTop, 0, -1}, {EdgeBottom, -1, 0}, {EdgeRight, 0, -1}},
    {{EdgeRight, 0, -1}, {EdgeTop, 1, 0}, {EdgeBottom, 0, -1}, {EdgeLeft, 1, 0}},
    {{EdgeTop, 1, 0}, {EdgeLeft, 0, 1}, {EdgeRight, 1, 0}, {EdgeBottom, 0, 1}},
};

enum class Turn { Left, Straight, Right };

}  // namespace

static inline bool is_marked_at(const TraceBitmap& marks, const MarkRef& ref, size_t row,
                                size_t column) {
  // Every offset in kCrossing shares its row or column step with the right-turn pixel, which
  // try_candidate has already found inside the image, so these reads stay in range.
  return marked(marks, ref.edge, row + ref.row_step, column + ref.column_step);
}

// Tries one candidate; on success moves the walk there.
static inline bool try_candidate(const TraceBitmap& bitmap, const TraceBitmap& marks, Turn turn,
                                 bool outer, PixelEdge* edge, size_t* row, size_t* column,
                                 uint32_t key, TraceStatus* status) {
  int current = *edge;
  const Candidate& candidate = turn == Turn::Left       ? kLeftTurn[current]
                               : turn == Turn::Straight ? kStraight[current]
                                                        : kRightTurn[current];
  // Inside the image: the steps are -1, 0 or +1, so unsigned wrap-around lands out of range.
  size_t r = *row + static_cast<size_t>(static_cast<ptrdiff_t>(candidate.row_step));
  size_t c = *column + static_cast<size_t>(static_cast<ptrdiff_t>(candidate.column_step));
  if (r >= bitmap.height || c >= bitmap.width) return false;
  // A marked edge is refused before its colours are read. This is what stops the walk when it
  // comes back to its already marked start edge.
  if (marked(marks, candidate.edge, r, c)) return false;
  if (!outline_edge(bitmap, candidate.edge, r, c, key, status)) return false;
  // The crossing test applies only to outer walks; hole walks take right turns without it.
  if (outer && turn == Turn::Right) {
    const MarkRef* pairs = kCrossing[current];
    if (is_marked_at(marks, pairs[0], *row, *column) && is_marked_at(marks, pairs[1], *row, *column))
      return false;
    if (is_marked_at(marks, pairs[2], *row, *column) && is_marked_at(marks, pairs[3], *row, *column))
      return false;
  }
  *edge = candidate.edge;
  *row = r;
  *column = c;
  return true;
}

// One step of the walk on a pixel known to lie inside the image.
static inline GridPoint next_point(const TraceBitmap& bitmap, const TraceBitmap& marks,
                                   PixelEdge* edge, size_t* row, size_t* column, uint32_t key,
                                   bool hole_mode, TraceStatus* status) {
  // Outer walks try straight on, then right, then left; hole walks try left first. The first
  // candidate that passes is taken, so where more than one would pass, this order picks the way.
  static constexpr Turn kHoleOrder[3] = {Turn::Left, Turn::Straight, Turn::Right};
  static constexpr Turn kOuterOrder[3] = {Turn::Straight, Turn::Right, Turn::Left};
  const Turn* order = hole_mode ? kHoleOrder : kOuterOrder;
  for (int i = 0; i < 3; ++i) {
    if (try_candidate(bitmap, marks, order[i], !hole_mode, edge, row, column, key, status)) {
      return edge_end_corner(*edge, static_cast<unsigned>(*row), static_cast<unsigned>(*column),
                             bitmap.height);
    }
    // A fatal status stops the search at once and leaves *edge unchanged, so callers must test the
    // status, not the edge.
    if (trace_status_has_fatal(status)) return GridPoint{0, 0};
  }
  *edge = EdgeNone;
  return GridPoint{0, 0};
}

GridPoint next_outline_point(TraceBitmap bitmap, PixelEdge* edge, unsigned* row, unsigned* column,
                             Rgb color, bool hole_mode, TraceBitmap* marks, TraceStatus* status) {
  // Only a bad edge is fatal. A missing or mismatched marking bitmap, or a pixel outside the
  // image, ends the walk with EdgeNone and no status.
  if (*edge < EdgeRight || *edge > EdgeBottom) {
    trace_status_fatal(status, "is_outline_edge: Bad edge value");
    return GridPoint{0, 0};
  }
  if (bitmap.pixels == nullptr || marks == nullptr || marks->pixels == nullptr ||
      marks->width != bitmap.width || marks->height != bitmap.height || *row >= bitmap.height ||
      *column >= bitmap.width) {
    *edge = EdgeNone;
    return GridPoint{0, 0};
  }
  size_t r = *row, c = *column;
  // The colour comes from the caller, not from the pixel, so only edges of pixels with that colour
  // are candidates.
  GridPoint point = next_point(bitmap, *marks, edge, &r, &c, rgb_key(color), hole_mode, status);
  *row = static_cast<unsigned>(r);
  *column = static_cast<unsigned>(c);
  return point;
}

static TracedOutline walk_outline(const TraceBitmap& bitmap, PixelEdge start, size_t row,
                                  size_t column, TraceBitmap& marks, bool hole_mode, bool ignore,
                                  TraceStatus* status) {
  TracedOutline outline = outline_new();
  // Colour and key come from the starting pixel, and every edge the walk takes belongs to a pixel
  // with that key.
  outline.color = pixel_color(bitmap, static_cast<unsigned>(row), static_cast<unsigned>(column));
  uint32_t key = color_key(bitmap, row, column);
  const bool logging = trace_log != nullptr && !ignore;
  PixelEdge edge = start;
  GridPoint point =
      edge_end_corner(edge, static_cast<unsigned>(row), static_cast<unsigned>(column), bitmap.height);
  // Each pass records the current edge's end corner, marks that edge and steps on. The outline
  // therefore holds one point per edge walked, beginning with the start edge's end corner. Because
  // the start edge is marked first, the walk cannot take it again.
  for (;;) {
    // With ignore set, edges are still marked, but no points are kept and nothing is logged.
    if (!ignore) {
      outline_append_point(&outline, point);
      if (logging) trace_log_printf(" (%d,%d)", point.x, point.y);
    }
    mark(marks, edge, row, column);
    point = next_point(bitmap, marks, &edge, &row, &column, key, hole_mode, status);
    if (trace_status_has_fatal(status) || edge == EdgeNone) break;
  }
  // On a fatal status the record keeps its colour but loses its points.
  if (trace_status_has_fatal(status)) outline_free_points(&outline);
  if (logging && outline.count > 0) trace_log_printf(" [%u].\n", outline.count);
  return outline;
}

TracedOutline trace_one_outline(TraceBitmap bitmap, PixelEdge start, unsigned row, unsigned column,
                                TraceBitmap* marks, bool hole_mode, bool ignore,
                                TraceStatus* status) {
  if (start < EdgeRight || start > EdgeBottom) {
    trace_status_fatal(status, "is_outline_edge: Bad edge value");
    return outline_new();
  }
  // Apart from a bad start edge, bad input gives an empty record with no status.
  if (bitmap.pixels == nullptr || bitmap.planes == 0 || marks == nullptr ||
      marks->pixels == nullptr || marks->width != bitmap.width ||
      marks->height != bitmap.height || row >= bitmap.height || column >= bitmap.width) {
    return outline_new();
  }
  return walk_outline(bitmap, start, row, column, *marks, hole_mode, ignore, status);
}

// ---- The scan --------------------------------------------------------------------------------

namespace {
// Shared by the scan and trace_outlines: the outlines found so far, and whether a stop, a cancel
// or a fatal status has ended the scan.
struct ScanState {
  TracedOutlineList list;
  bool done;
};
}  // namespace

// The scan over every pixel, compiled once per plane count so that the colour reads of the
// per-pixel path are plain loads.
template <unsigned kPlanes>
static void scan_outlines(const TraceBitmap& bitmap, TraceBitmap& marks, const Rgb* background,
                          TraceProgressFn progress, void* progress_data, TraceCancelFn cancel,
                          void* cancel_data, TraceStatus* status, const StopObject* stop,
                          ScanState& state) {
  const size_t width = bitmap.width;
  const size_t height = bitmap.height;
  const uint8_t* pixels = bitmap.pixels;
  const unsigned planes = bitmap.planes;
  const uint8_t* mark_bytes = marks.pixels;
  const bool has_background = background != nullptr;
  const uint32_t background_key = has_background ? rgb_key(*background) : 0;
  // Progress counts pixels against three times the pixel count, so the scan reports fractions
  // below one third. For a 100 by 100 image the last pixel gives 9999 / 30000, about 0.333.
  const double progress_total = static_cast<double>(width) * static_cast<double>(height) * 3.0;
  constexpr uint8_t kTop = 1u << EdgeTop;
  constexpr uint8_t kBottom = 1u << EdgeBottom;
  TracedOutlineList& list = state.list;

  for (size_t row = 0; row < height && !state.done; ++row) {
    // A stop seen at the start of a row leaves the outer loop at once; inside a row it sets done.
    // Either way the outlines found so far are kept, unlike after a cancel.
    if (stop_requested(stop)) break;
    for (size_t column = 0; column < width; ++column) {
      if (stop_requested(stop)) {
        state.done = true;
        break;
      }
      if (progress != nullptr) {
        double position = static_cast<double>(row * width + column);
        progress(static_cast<float>(position / progress_total), progress_data);
      }
      const uint32_t key = color_key_of<kPlanes>(pixels, width, planes, row, column);
      // Without a background colour no pixel is background. Then any pixel may start an outer
      // walk, no hole walk is ever recorded, and every hole boundary is only marked.
      const bool is_background = has_background && key == background_key;

      // An outer boundary starts at a top edge that no walk has passed yet.
      if (!is_background && !(mark_bytes[row * width + column] & kTop) &&
          (row == 0 || color_key_of<kPlanes>(pixels, width, planes, row - 1, column) != key)) {
        trace_log_printf("#%u: (counterclockwise)", list.count);
        TracedOutline outline =
            walk_outline(bitmap, EdgeTop, row, column, marks, false, false, status);
        // The failed walk has already freed its points, so dropping the record here leaks nothing.
        if (trace_status_has_fatal(status)) {
          state.done = true;
          break;
        }
        outline.clockwise = 0;
        outline_list_append(&list, outline);
      }

      // A hole starts at the bottom edge of the pixel above.
      if (row > 0) {
        const uint32_t above = color_key_of<kPlanes>(pixels, width, planes, row - 1, column);
        const bool above_background = has_background && above == background_key;
        // The pixel above must differ in colour, must not be background, and must have an unwalked
        // bottom edge. The walk then goes around that pixel's region along the boundary it shares
        // with this pixel.
        if (!above_background && above != key &&
            !(mark_bytes[(row - 1) * width + column] & kBottom)) {
          // Only a background pixel below makes this boundary a recorded hole of the region above.
          if (is_background) {
            trace_log_printf("#%u: (clockwise)", list.count);
            TracedOutline outline =
                walk_outline(bitmap, EdgeBottom, row - 1, column, marks, true, false, status);
            if (!trace_status_has_fatal(status)) {
              outline.clockwise = 1;
              outline_list_append(&list, outline);
            }
          } else {
            // A hole filled with another colour: its region gives its own outer outline, so this
            // boundary is only marked.
            walk_outline(bitmap, EdgeBottom, row - 1, column, marks, true, true, status);
          }
          if (trace_status_has_fatal(status)) {
            state.done = true;
            break;
          }
        }
      }

      // Cancel is checked after every pixel. It throws away every outline found so far, so a
      // cancelled trace returns an empty list.
      if (cancel != nullptr && cancel(cancel_data)) {
        outline_list_free(&list);
        state.done = true;
        break;
      }
    }
  }
}

TracedOutlineList trace_outlines(TraceBitmap bitmap, const Rgb* background,
                                 TraceProgressFn progress, void* progress_data,
                                 TraceCancelFn cancel, void* cancel_data, TraceStatus* status,
                                 const StopObject* stop) {
  ScanState state{outline_list_new(), false};
  // An empty or missing bitmap gives an empty list and no status.
  if (bitmap.width == 0 || bitmap.height == 0 || bitmap.pixels == nullptr || bitmap.planes == 0) {
    flush_trace_log();
    return state.list;
  }
  TraceBitmap marks = marking_bitmap_new(bitmap.width, bitmap.height);
  if (marks.pixels == nullptr) {
    trace_status_fatal(status, "not enough memory to trace outlines");
    return state.list;
  }
  // One and three planes each get their own scan; any other plane count uses the scan that reads
  // the count at run time.
  if (bitmap.planes == 1) {
    scan_outlines<1>(bitmap, marks, background, progress, progress_data, cancel, cancel_data,
                     status, stop, state);
  } else if (bitmap.planes == 3) {
    scan_outlines<3>(bitmap, marks, background, progress, progress_data, cancel, cancel_data,
                     status, stop, state);
  } else {
    scan_outlines<0>(bitmap, marks, background, progress, progress_data, cancel, cancel_data,
                     status, stop, state);
  }
  bitmap_free_pixels(marks);
  flush_trace_log();
  // A fatal status frees every outline found, so the caller gets an empty list back.
  if (trace_status_has_fatal(status)) outline_list_free(&state.list);
  return state.list;
}

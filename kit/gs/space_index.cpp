/*
 * Sorts entity boxes into a uniform grid once and answers which boxes meet a rectangle. build puts
 * boxes with any non-finite bound into a list that meets everything, sizes a grid of about four
 * finite boxes a cell from their common bounds, files box numbers by the cell of each box's centre
 * with a counting sort, and keeps each cell's union of bounds. select first sums the boxes of the
 * cells whose bounds meet the view; only when those are at most half of all boxes does it set one
 * bit per meeting box, which query then reads in increasing box order. clear leaves zero columns,
 * which select takes as "scan every box".
 */
#include "kit/gs/space_index.h"

#include <algorithm>
#include <cmath>

namespace kit::gs {

// A NaN, infinite or inverted bound cannot be rounded into a box, so the entity gets the box every
// rectangle meets and is never left out of a view.
BoxF BoxF::around(double x0, double y0, double x1, double y1) {
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1) || x0 > x1 || y0 > y1)
    return everywhere();
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The nearest float may lie inside the box; one step outwards then encloses it.
  auto down = [](double v) {
    const float f = static_cast<float>(v);
    // For v = 0.1 the nearest float lies slightly above 0.1, so down steps one float lower to keep
    // the lower bound at or below v; up does the mirror for upper bounds.
    return static_cast<double>(f) > v ? std::nextafter(f, -inf) : f;
  };
  auto up = [](double v) {
    const float f = static_cast<float>(v);
    return static_cast<double>(f) < v ? std::nextafter(f, inf) : f;
  };
  return {down(x0), down(y0), up(x1), up(y1)};
}

void SpaceIndex::clear() {
  boxes_.clear();
  cols_ = rows_ = 0;
  cell_start_.clear();
  cell_boxes_.clear();
  cell_bounds_.clear();
  everywhere_.clear();
  marks_.clear();
}

void SpaceIndex::build(std::vector<BoxF> boxes) {
  clear();
  boxes_ = std::move(boxes);
  // One bit per box in whole 64-bit words: 65 boxes need 2 words.
  marks_.assign((boxes_.size() + 63) / 64, 0);
  double lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  std::size_t bounded = 0;
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const BoxF& b = boxes_[i];
    // Any non-finite bound, NaN included, sends the box to everywhere_; it plays no part in the
    // grid's bounds or cells.
    if (!std::isfinite(b.x0) || !std::isfinite(b.x1) || !std::isfinite(b.y0) || !std::isfinite(b.y1)) {
      everywhere_.push_back(static_cast<std::uint32_t>(i));
      continue;
    }
    ++bounded;
    lo_x = std::min(lo_x, static_cast<double>(b.x0));
    lo_y = std::min(lo_y, static_cast<double>(b.y0));
    hi_x = std::max(hi_x, static_cast<double>(b.x1));
    hi_y = std::max(hi_y, static_cast<double>(b.y1));
  }
  // No finite box: cols_ stays 0, so select returns false and query tests every box directly.
  if (bounded == 0) return;
  // About four boxes a cell, the cells as square as the drawing's proportions allow.
  const double w = std::max(hi_x - lo_x, 1e-300), h = std::max(hi_y - lo_y, 1e-300);
  const double cells = std::clamp(static_cast<double>(bounded) / 4, 1.0, 4.0e6);
  const double aspect = std::clamp(w / h, 1e-6, 1e6);
  // For 400 boxes over a field twice as wide as high: cells = 100, aspect = 2, cols =
  // round(sqrt(200)) = 14, rows = round(100 / 14) = 7.
  cols_ = static_cast<int>(std::clamp(std::round(std::sqrt(cells * aspect)), 1.0, 4096.0));
  rows_ = static_cast<int>(std::clamp(std::round(cells / cols_), 1.0, 4096.0));
  gx_ = lo_x;
  gy_ = lo_y;
  cell_w_ = w / cols_;
  cell_h_ = h / rows_;
  const std::size_t n_cells = static_cast<std::size_t>(cols_) * rows_;
  auto cell_of = [&](const BoxF& b) {
    const double cx = (static_cast<double>(b.x0) + b.x1) / 2, cy = (static_cast<double>(b.y0) + b.y1) / 2;
    // A centre on the far edge gives index cols_ (or rows_), which the clamp puts into the last
    // cell.
    const int c = std::clamp(static_cast<int>((cx - gx_) / cell_w_), 0, cols_ - 1);
    const int r = std::clamp(static_cast<int>((cy - gy_) / cell_h_), 0, rows_ - 1);
    return static_cast<std::size_t>(r) * cols_ + c;
  };
  // Counts go into cell_start_[c + 1] and the prefix sums turn them into start offsets; fill then
  // advances per cell as boxes are placed in increasing i, so each cell's list stays increasing.
  cell_start_.assign(n_cells + 1, 0);
  constexpr float inf = std::numeric_limits<float>::infinity();
  // Cells that receive no box keep these inverted bounds, which no finite rectangle meets, so
  // select skips them.
  cell_bounds_.assign(n_cells, BoxF{inf, inf, -inf, -inf});
  for (const BoxF& b : boxes_)
    if (std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1)) ++cell_start_[cell_of(b) + 1];
  for (std::size_t c = 0; c < n_cells; ++c) cell_start_[c + 1] += cell_start_[c];
  cell_boxes_.resize(bounded);
  std::vector<std::uint32_t> fill(cell_start_.begin(), cell_start_.end() - 1);
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const BoxF& b = boxes_[i];
    if (!(std::isfinite(b.x0) && std::isfinite(b.x1) && std::isfinite(b.y0) && std::isfinite(b.y1))) continue;
    const std::size_t c = cell_of(b);
    cell_boxes_[fill[c]++] = static_cast<std::uint32_t>(i);
    BoxF& cb = cell_bounds_[c];
    cb = {std::min(cb.x0, b.x0), std::min(cb.y0, b.y0), std::max(cb.x1, b.x1), std::max(cb.y1, b.y1)};
  }
}

bool SpaceIndex::select(double x0, double y0, double x1, double y1) const {
  // Nothing but boxes everywhere (or none): every box meets.
  if (cols_ == 0) return false;
  const std::size_t n_cells = cell_bounds_.size();
  std::size_t in_view = 0;
  for (std::size_t c = 0; c < n_cells; ++c)
    if (cell_bounds_[c].meets(x0, y0, x1, y1)) in_view += cell_start_[c + 1] - cell_start_[c];
  // With 1000 boxes and 600 of them in cells in view, 1200 > 1000 and the plain scan is used.
  if (in_view * 2 > boxes_.size()) return false;
  // Every query on one index writes these same bits, so queries on one index must not run at once.
  std::fill(marks_.begin(), marks_.end(), 0);
  auto mark = [&](std::uint32_t i) { marks_[i / 64] |= std::uint64_t{1} << (i % 64); };
  // Boxes with non-finite bounds are marked untested, as query's plain scan would also report
  // them.
  for (std::uint32_t i : everywhere_) mark(i);
  for (std::size_t c = 0; c < n_cells; ++c) {
    if (!cell_bounds_[c].meets(x0, y0, x1, y1)) continue;
    for (std::uint32_t k = cell_start_[c]; k < cell_start_[c + 1]; ++k) {
      const std::uint32_t i = cell_boxes_[k];
      // A cell's bounds only narrow the search; each of its boxes is still tested on its own.
      if (boxes_[i].meets(x0, y0, x1, y1)) mark(i);
    }
  }
  return true;
}

// Capacities, not sizes, so reserved but unused space counts too; the object itself is not
// included.
std::size_t SpaceIndex::memory() const {
  return boxes_.capacity() * sizeof(BoxF) + cell_start_.capacity() * sizeof(std::uint32_t) +
         cell_boxes_.capacity() * sizeof(std::uint32_t) + cell_bounds_.capacity() * sizeof(BoxF) +
         everywhere_.capacity() * sizeof(std::uint32_t) + marks_.capacity() * sizeof(std::uint64_t);
}

}  // namespace kit::gs

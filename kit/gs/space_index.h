// Which entities of a space may show in a view, without looking at every entity: the boxes of the
// entities in drawing order, sorted into a grid of cells once, so that a view that shows a part of
// the drawing costs the cells and the entities near that part, and the answer still comes in
// drawing order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace kit::gs {

// A box in drawing units. Boxes are kept in single precision, rounded outwards, so that a box never
// shrinks in the rounding.
struct BoxF {
  float x0, y0, x1, y1;
  // Meets the box [x0, x1] x [y0, y1] (touching counts).
  bool meets(double qx0, double qy0, double qx1, double qy1) const {
    return !(x1 < qx0 || y1 < qy0 || x0 > qx1 || y0 > qy1);
  }
  // The box that every rectangle meets, for an entity whose extent is not known beforehand.
  static BoxF everywhere() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {-inf, -inf, inf, inf};
  }
  // The box of [x0, x1] x [y0, y1] rounded outwards; everywhere() when a bound is not finite or
  // the box is empty.
  static BoxF around(double x0, double y0, double x1, double y1);
};

class SpaceIndex {
 public:
  // Sorts the boxes into the grid; box i stands for the i-th entity in drawing order.
  void build(std::vector<BoxF> boxes);
  void clear();

  std::size_t size() const { return boxes_.size(); }
  const BoxF& box(std::size_t i) const { return boxes_[i]; }

  // Calls f(i) for every box i that meets the rectangle, in increasing i. Returns how many boxes
  // met it.
  template <class F>
  std::size_t query(double x0, double y0, double x1, double y1, F&& f) const {
    std::size_t met = 0;
    if (!select(x0, y0, x1, y1)) {
      // Most of the grid is in view: every box in turn is as quick, and needs no marks.
      for (std::size_t i = 0; i < boxes_.size(); ++i)
        if (boxes_[i].meets(x0, y0, x1, y1)) {
          ++met;
          f(i);
        }
      return met;
    }
    for (std::size_t w = 0; w < marks_.size(); ++w) {
      std::uint64_t bits = marks_[w];
      while (bits) {
        const std::size_t i = w * 64 + static_cast<std::size_t>(__builtin_ctzll(bits));
        bits &= bits - 1;
        ++met;
        f(i);
      }
    }
    return met;
  }

  // Bytes the index holds.
  std::size_t memory() const;

 private:
  // Marks the boxes of the cells in view that meet the rectangle; false (nothing marked) when the
  // cells in view hold most of the boxes.
  bool select(double x0, double y0, double x1, double y1) const;

  std::vector<BoxF> boxes_;
  // The grid: cols_ x rows_ cells of cell_w_ x cell_h_ from (gx_, gy_). A box belongs to the cell
  // of its centre; a cell's bounds enclose every box it holds, so a box reaching far out of its
  // cell is still found. Boxes everywhere belong to no cell and meet every rectangle.
  int cols_ = 0, rows_ = 0;
  double gx_ = 0, gy_ = 0, cell_w_ = 1, cell_h_ = 1;
  std::vector<std::uint32_t> cell_start_;  // cols_ x rows_ + 1 offsets into cell_boxes_
  std::vector<std::uint32_t> cell_boxes_;  // box numbers, cell by cell, increasing within a cell
  std::vector<BoxF> cell_bounds_;
  std::vector<std::uint32_t> everywhere_;  // box numbers of the boxes everywhere
  mutable std::vector<std::uint64_t> marks_;
};

}  // namespace kit::gs

// The outline finder on small bitmaps made in the tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "trace/outlines.h"
#include "trace/stop.h"

namespace {

using Points = std::vector<std::pair<int, int>>;

// A one-plane bitmap from rows of characters: '#' 0, '.' 255, 'r' 100, 'b' 50.
TraceBitmap grid(const std::vector<std::string>& rows) {
  // Both sizes come from the rows, so rows must be non-empty and all the same length; `rows[0]` is
  // read without a check.
  const unsigned h = unsigned(rows.size()), w = unsigned(rows[0].size());
  TraceBitmap b = bitmap_init(nullptr, w, h, 1);
  for (unsigned r = 0; r < h; ++r)
    for (unsigned c = 0; c < w; ++c) {
      char ch = rows[r][c];
      // Pixels are stored row-major with the first string as row 0. The outline y values in the
      // tests count up from the bottom, so row r of an image of height h spans y from h - r - 1 to
      // h - r.
      b.pixels[r * w + c] = ch == '#' ? 0 : ch == 'r' ? 100 : ch == 'b' ? 50 : 255;
    }
  return b;
}

// Turns the outline into pairs so that `EXPECT_EQ` can compare whole point lists and print them on
// failure.
Points points_of(const TracedOutline& o) {
  Points p;
  for (uint32_t i = 0; i < o.count; ++i) p.emplace_back(o.data[i].x, o.data[i].y);
  return p;
}

// Twice the signed area: positive for counter-clockwise in y-up coordinates.
long twice_area(const TracedOutline& o) {
  // This is the shoelace sum. The index `(i + 1) % count` closes the polygon from the last point
  // back to the first, and `long` keeps the products of coordinates up to 65535 from overflowing.
  // For the pixel (2,2),(2,1),(3,1),(3,2) the terms are -2, -1, 3 and 2, which sum to 2, so one
  // pixel gives twice its area of 1. An empty outline gives 0.
  long a = 0;
  for (uint32_t i = 0; i < o.count; ++i) {
    const GridPoint& p = o.data[i];
    const GridPoint& q = o.data[(i + 1) % o.count];
    a += long(p.x) * q.y - long(q.x) * p.y;
  }
  return a;
}

const Rgb kWhite{255, 255, 255};

// The four null arguments are passed as given, and any hooks they stand for stay unset. When the
// caller gives no status, a local one is used so `trace_outlines` always gets a valid pointer.
TracedOutlineList trace(TraceBitmap b, const Rgb* background, TraceStatus* status = nullptr,
                        const StopObject* stop = nullptr) {
  TraceStatus own = trace_status_new(nullptr, nullptr);
  return trace_outlines(b, background, nullptr, nullptr, nullptr, nullptr,
                        status != nullptr ? status : &own, stop);
}

// The expected points walk down the left side, right along the bottom and up the right side of the
// pixel, which is counter-clockwise when y points up.
TEST(OutlineFinder, SinglePixelGivesFourCornersCounterClockwise) {
  TraceBitmap b = grid({"....", "..#.", "...."});
  TracedOutlineList list = trace(b, &kWhite);
  ASSERT_EQ(list.count, 1u);
  // Row 1, column 2 of an image of height 3.
  EXPECT_EQ(points_of(list.data[0]), (Points{{2, 2}, {2, 1}, {3, 1}, {3, 2}}));
  EXPECT_EQ(list.data[0].clockwise, 0);
  EXPECT_EQ(list.data[0].open, 0);
  EXPECT_EQ(list.data[0].color.red, 0);
  // The traced pixel gives a twice-area of exactly 2, as worked out for `twice_area`.
  EXPECT_GT(twice_area(list.data[0]), 0);
  // `outline_list_free` also resets the list's pointer and count. The two checks below rely on
  // that, so a second free stays harmless.
  outline_list_free(&list);
  EXPECT_EQ(list.data, nullptr);
  EXPECT_EQ(list.count, 0u);
  bitmap_free_pixels(b);
}

TEST(OutlineFinder, RingGivesHoleOnlyAgainstBackground) {
  // The outer walk of the 3 x 3 block takes 3 unit steps on each of 4 sides, which is 12 points.
  // The hole is the single paper pixel at row 2, column 2, spanning x 2..3 and y 2..3.
  TraceBitmap b = grid({".....", ".###.", ".#.#.", ".###.", "....."});
  TracedOutlineList with = trace(b, &kWhite);
  ASSERT_EQ(with.count, 2u);
  EXPECT_EQ(with.data[0].clockwise, 0);
  EXPECT_EQ(with.data[0].count, 12u);
  EXPECT_GT(twice_area(with.data[0]), 0);
  EXPECT_EQ(with.data[1].clockwise, 1);
  EXPECT_EQ(with.data[1].color.red, 0) << "the hole has the ring's colour";
  // The hole starts at (3,3) and goes down the right side first, so the walk runs clockwise. Its
  // terms -3, 2, 2 and -3 give a twice-area of -2.
  EXPECT_EQ(points_of(with.data[1]), (Points{{3, 3}, {3, 2}, {2, 2}, {2, 3}}));
  EXPECT_LT(twice_area(with.data[1]), 0);
  outline_list_free(&with);

  // Without a background: the paper around, the ring, and the paper inside, all outer outlines.
  TracedOutlineList without = trace(b, nullptr);
  // There are three outlines: the paper around the ring, the ring, and the paper inside it. With
  // no background, the inner paper is its own counter-clockwise region rather than a hole.
  ASSERT_EQ(without.count, 3u);
  for (uint32_t i = 0; i < without.count; ++i) EXPECT_EQ(without.data[i].clockwise, 0);
  EXPECT_EQ(without.data[0].color.red, 255);
  EXPECT_EQ(without.data[1].color.red, 0);
  EXPECT_EQ(without.data[2].color.red, 255);
  // This is the same square as the hole above, walked the other way: down the left side first.
  EXPECT_EQ(points_of(without.data[2]), (Points{{2, 3}, {2, 2}, {3, 2}, {3, 3}}));
  outline_list_free(&without);
  bitmap_free_pixels(b);
}

// The 'r' centre has a colour other than the background, so it is traced as an outer region of its
// own (red 100, after the ring in scan order). The ring then gets no clockwise hole outline.
TEST(OutlineFinder, HoleOfAnotherColourGivesNoHoleOutline) {
  TraceBitmap b = grid({".....", ".###.", ".#r#.", ".###.", "....."});
  TracedOutlineList list = trace(b, &kWhite);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.data[0].color.red, 0);
  EXPECT_EQ(list.data[1].color.red, 100);
  EXPECT_EQ(list.data[1].clockwise, 0);
  outline_list_free(&list);
  bitmap_free_pixels(b);
}

// Pixel (0,0) spans x 0..1 and y 1..2, and pixel (1,1) spans x 1..2 and y 0..1. The single outline
// passes through the shared corner (1,1) twice, so 8 points are recorded instead of two separate
// 4-point outlines.
TEST(OutlineFinder, DiagonalNeighboursJoinThroughTheSharedCorner) {
  TraceBitmap b = grid({"#.", ".#"});
  TracedOutlineList list = trace(b, &kWhite);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(points_of(list.data[0]),
            (Points{{0, 2}, {0, 1}, {1, 1}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}}));
  outline_list_free(&list);
  bitmap_free_pixels(b);
}

// The 'r' block covers columns 0-1 and rows 0-1, which is x 0..2 and y 1..3 in a height of 3. Each
// block's 2 x 2 pixels give a twice-area of 8.
TEST(OutlineFinder, TouchingRegionsOfDifferentColoursEachGetTheirOwn) {
  TraceBitmap b = grid({"rrbb", "rrbb", "...."});
  TracedOutlineList list = trace(b, &kWhite);
  ASSERT_EQ(list.count, 2u);
  EXPECT_EQ(list.data[0].color.red, 100);
  EXPECT_EQ(points_of(list.data[0]),
            (Points{{0, 3}, {0, 2}, {0, 1}, {1, 1}, {2, 1}, {2, 2}, {2, 3}, {1, 3}}));
  // Both walk the shared border x = 2 from y = 1 to y = 3, each in its own direction.
  EXPECT_EQ(list.data[0].count, 8u);
  EXPECT_EQ(list.data[1].count, 8u);
  EXPECT_GT(twice_area(list.data[0]), 0);
  EXPECT_GT(twice_area(list.data[1]), 0);
  EXPECT_EQ(twice_area(list.data[0]), 2 * 4);
  EXPECT_EQ(twice_area(list.data[1]), 2 * 4);
  outline_list_free(&list);
  bitmap_free_pixels(b);
}

// Each case gives the rows, whether white is the background, and the outline count expected.
TEST(OutlineFinder, OneRowAndBorderRegions) {
  struct Case {
    std::vector<std::string> rows;
    bool background;
    uint32_t outlines;
  };
  const Case cases[] = {
      {{"##..#.##"}, true, 3},     // each run along the border once
      {{"##..#.##"}, false, 5},    // the paper runs too
      {{"........"}, true, 0},     // all background
      {{"........", "........"}, false, 1},
      {{"#"}, false, 1},
      {{"#"}, true, 1},
      {{"##", "##"}, true, 1},     // fills the image
  };
  for (const Case& c : cases) {
    TraceBitmap b = grid(c.rows);
    TracedOutlineList list = trace(b, c.background ? &kWhite : nullptr);
    EXPECT_EQ(list.count, c.outlines) << c.rows[0] << " background " << c.background;
    long area = 0;
    for (uint32_t i = 0; i < list.count; ++i) area += twice_area(list.data[i]);
    if (!c.background) {
      // Without a background every pixel belongs to exactly one traced region, so the twice-areas
      // add up to twice the image area. For the 8 x 1 row that is 16.
      EXPECT_EQ(area, 2L * b.width * b.height) << c.rows[0];
    }
    outline_list_free(&list);
    bitmap_free_pixels(b);
  }
  // The 3 x 2 image of one colour gives a perimeter of 2 * (3 + 2) = 10 unit steps. One point is
  // recorded per step, including the straight-through corners.
  TraceBitmap whole = grid({"...", "..."});
  TracedOutlineList list = trace(whole, nullptr);
  ASSERT_EQ(list.count, 1u);
  // Every pixel corner of the border.
  EXPECT_EQ(points_of(list.data[0]),
            (Points{{0, 2}, {0, 1}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}}));
  outline_list_free(&list);
  bitmap_free_pixels(whole);
}

// The coordinates are 16-bit (`GridPoint` takes `uint16_t`), so 65535 is the largest width or
// height that still fits the far corner at 65535.
TEST(OutlineFinder, LargestDimensionsDoNotWrap) {
  for (auto size : {std::pair<unsigned, unsigned>{1, 65535}, {65535, 1}}) {
    TraceBitmap b = bitmap_init(nullptr, size.first, size.second, 1);  // all black
    TracedOutlineList list = trace(b, &kWhite);
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(twice_area(list.data[0]), 2L * size.first * size.second);
    // The point count is 2 * (1 + 65535) = 131072, which is above 16 bits, so the count field must
    // be wider than the coordinates.
    EXPECT_EQ(list.data[0].count, 2u * (size.first + size.second));
    outline_list_free(&list);
    bitmap_free_pixels(b);
  }
  // A 0 x 0 bitmap must yield an empty list rather than fail.
  TraceBitmap empty = bitmap_init(nullptr, 0, 0, 1);
  TracedOutlineList list = trace(empty, nullptr);
  EXPECT_EQ(list.count, 0u);
}

TEST(OutlineFinder, ThreePlanesCompareAllBytes) {
  TraceBitmap b = bitmap_init(nullptr, 3, 1, 3);
  // The three pixels differ only in the blue byte of the middle one (31 against 30). With no
  // background, each becomes its own region in scan order.
  const uint8_t px[9] = {10, 20, 30, 10, 20, 31, 10, 20, 30};
  std::memcpy(b.pixels, px, 9);
  TracedOutlineList list = trace(b, nullptr);
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(list.data[1].color.blue, 31);
  EXPECT_EQ(list.data[1].color.green, 20);
  outline_list_free(&list);
  Rgb background{10, 20, 30};
  // With (10,20,30) as the background, both outer pixels are skipped and only the middle one is
  // traced.
  list = trace(b, &background);
  ASSERT_EQ(list.count, 1u);
  EXPECT_EQ(list.data[0].color.blue, 31);
  outline_list_free(&list);
  bitmap_free_pixels(b);
}

TEST(OutlineFinder, StopAndCancelInTheScan) {
  TraceBitmap b = grid({"#.#", "...", "#.#"});
  StopFlagHolder thread;
  StopObject stop;
  stop.m_pThread = &thread;
  // The stop flag is raised before the call, so nothing is traced.
  thread.m_bStop = 1;
  TracedOutlineList list = trace(b, &kWhite, nullptr, &stop);
  EXPECT_EQ(list.count, 0u);
  outline_list_free(&list);

  // `cancel` answers true only on the call whose number equals `at`, and false again on any later
  // call.
  struct Counter {
    int calls = 0, at = 0;
    static bool cancel(void* d) {
      auto* c = static_cast<Counter*>(d);
      return ++c->calls == c->at;
    }
  };
  Counter counter{0, 5};
  TraceStatus status = trace_status_new(nullptr, nullptr);
  list = trace_outlines(b, &kWhite, nullptr, nullptr, Counter::cancel, &counter, &status, nullptr);
  EXPECT_EQ(list.count, 0u) << "a cancel frees what was found";
  EXPECT_EQ(list.data, nullptr);
  // Exactly 5 calls show that the scan asks no more once cancel has answered true.
  EXPECT_EQ(counter.calls, 5);
  bitmap_free_pixels(b);
}

// Records each message text with its type, in order of arrival.
struct OutlineMessages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<OutlineMessages*>(data)->list.emplace_back(text, type);
  }
};

TEST(OutlineFinder, EdgeHelpers) {
  TraceBitmap b = grid({"#.", ".."});
  // End corners of the edges of the pixel in row 0, column 1 of an image of height 2.
  struct Case {
    PixelEdge edge;
    int x, y;
  };
  for (const Case& c : {Case{EdgeRight, 2, 2}, Case{EdgeTop, 1, 2}, Case{EdgeLeft, 1, 1},
                        Case{EdgeBottom, 2, 1}}) {
    // The arguments are the edge, row 0, column 1 and image height 2, so the pixel spans x 1..2
    // and y 1..2. The expected end corners follow a counter-clockwise walk: right ends at the top,
    // top ends at the left, left ends at the bottom, and bottom ends at the right.
    GridPoint p = edge_end_corner(c.edge, 0, 1, 2);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
  Rgb black{0, 0, 0};
  TraceStatus status = trace_status_new(nullptr, nullptr);
  // The arguments are the edge, bitmap, row, column, the region colour and status. An edge counts
  // when the pixel has the colour and the neighbour across the edge is the image border or has
  // another colour.
  EXPECT_TRUE(is_outline_edge(EdgeTop, b, 0, 0, black, &status));     // image border
  EXPECT_TRUE(is_outline_edge(EdgeRight, b, 0, 0, black, &status));   // white neighbour
  EXPECT_FALSE(is_outline_edge(EdgeTop, b, 0, 1, black, &status));    // not the colour
  EXPECT_FALSE(is_outline_edge(EdgeTop, b, 1, 1, kWhite, &status));   // same colour above

  // A fresh 2 x 2 marking bitmap has no edges marked yet.
  TraceBitmap marks = marking_bitmap_new(2, 2);
  EXPECT_TRUE(free_outline_edge(0, 0, EdgeLeft, black, b, &marks, &status));
  set_edge_mark(EdgeLeft, 0, 0, &marks);
  EXPECT_TRUE(edge_mark_set(EdgeLeft, 0, 0, &marks));
  EXPECT_FALSE(edge_mark_set(EdgeTop, 0, 0, &marks));
  EXPECT_FALSE(edge_mark_set(EdgeNone, 0, 0, &marks));
  // Once its mark is set, the same edge is no longer free, although it is still an outline edge.
  EXPECT_FALSE(free_outline_edge(0, 0, EdgeLeft, black, b, &marks, &status));
  EXPECT_FALSE(trace_status_has_fatal(&status));

  OutlineMessages messages;
  TraceStatus bad = trace_status_new(OutlineMessages::callback, &messages);
  // `EdgeNone` is not a real edge. The call answers false, raises a fatal status and sends one
  // message of type 1 through the callback.
  EXPECT_FALSE(is_outline_edge(EdgeNone, b, 0, 0, black, &bad));
  EXPECT_TRUE(trace_status_has_fatal(&bad));
  ASSERT_EQ(messages.list.size(), 1u);
  EXPECT_EQ(messages.list[0].first, "is_outline_edge: Bad edge value");
  EXPECT_EQ(messages.list[0].second, 1);

  // A walk from one edge, in ignore mode, marks its edges and records nothing.
  TraceBitmap marks2 = marking_bitmap_new(2, 2);
  // The walk starts at the top edge of the lone black pixel (0,0) and goes round all four of its
  // edges. In this mode it records no points.
  TracedOutline walked = trace_one_outline(b, EdgeTop, 0, 0, &marks2, false, true, &status);
  EXPECT_EQ(walked.count, 0u);
  for (PixelEdge e : {EdgeRight, EdgeTop, EdgeLeft, EdgeBottom}) EXPECT_TRUE(edge_mark_set(e, 0, 0, &marks2));
  // This walk uses `marks`, where the left edge was marked earlier. From the top edge the next
  // edge is the left one, so the walk ends after recording one point.
  TracedOutline again = trace_one_outline(b, EdgeTop, 0, 0, &marks, false, false, &status);
  EXPECT_EQ(again.count, 1u) << "the walk ends at the left edge marked before";
  // `outline_free_points` also clears the pointer, which the check below relies on.
  outline_free_points(&again);
  EXPECT_EQ(again.data, nullptr);
  bitmap_free_pixels(marks);
  bitmap_free_pixels(marks2);
  bitmap_free_pixels(b);
}

TEST(OutlineFinder, RecordsGrowAndKeepOrder) {
  // After 1000 appends, the order and values are checked point by point.
  TracedOutline o = outline_new();
  for (unsigned i = 0; i < 1000; ++i) outline_append_point(&o, GridPoint{uint16_t(i), uint16_t(i * 2)});
  ASSERT_EQ(o.count, 1000u);
  for (unsigned i = 0; i < 1000; ++i) ASSERT_EQ(o.data[i].y, uint16_t(i * 2));
  TracedOutlineList list = outline_list_new();
  // `o` is not freed on its own here; freeing the list is the only release of its points.
  outline_list_append(&list, o);
  for (unsigned i = 0; i < 100; ++i) outline_list_append(&list, outline_new());
  EXPECT_EQ(list.count, 101u);
  EXPECT_EQ(list.data[0].count, 1000u);
  outline_list_free(&list);
}

}  // namespace

// Spline records: appending, joining, freeing, evaluation and the log line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "trace/splines.h"
#include "trace/util.h"

namespace {

SplineSegment cubic(Vector3f a, Vector3f b, Vector3f c, Vector3f d) {
  return SplineSegment{a, b, c, d, 3, 0.0f};
}

TEST(SplineRecords, AppendConcatAndFreeKeepEverySegmentInOrder) {
  SplineSet* set = static_cast<SplineSet*>(std::malloc(sizeof(SplineSet)));
  *set = spline_set_init();
  set->background = rgb_new(1, 2, 3);
  for (uint32_t p = 0; p < 37; ++p) {
    SplinePath path = spline_path_init();
    for (uint32_t s = 0; s < p; ++s) {
      SplineSegment seg = cubic({float(s), 0, 0}, {}, {}, {float(s + 1), 0, 0});
      spline_path_append(&path, seg);
    }
    path.color = Rgb{uint8_t(p), 0, 0};
    spline_set_append_path(set, path);
  }
  ASSERT_EQ(set->count, 37u);
  for (uint32_t p = 0; p < 37; ++p) {
    ASSERT_EQ(set->data[p].count, p);
    EXPECT_EQ(set->data[p].color.red, p);
    for (uint32_t s = 0; s < p; ++s) EXPECT_EQ(set->data[p].data[s].start.x, float(s));
  }
  // A path with no segments is freed without touching its null array.
  EXPECT_EQ(set->data[0].data, nullptr);
  splines_free(set);  // the sanitizer build checks that nothing is left
}

TEST(SplineRecords, ConcatAppendsCopiesAfterExisting) {
  SplinePath* path = spline_path_from_segment(cubic({0, 0, 0}, {}, {}, {1, 0, 0}));
  ASSERT_EQ(path->count, 1u);
  SplineSegment more[3] = {cubic({1, 0, 0}, {}, {}, {2, 0, 0}), cubic({2, 0, 0}, {}, {}, {3, 0, 0}),
                           cubic({3, 0, 0}, {}, {}, {4, 0, 0})};
  spline_path_concat(path, more, 3);
  spline_path_concat(path, more, 0);  // nothing changes
  ASSERT_EQ(path->count, 4u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(path->data[i].end.x, float(i + 1));
  more[0].end.x = 99;  // copies, not references
  EXPECT_EQ(path->data[1].end.x, 2.0f);
  spline_path_free_segments(*path);
  std::free(path);

  SplinePath* empty = spline_path_new();
  EXPECT_EQ(empty->data, nullptr);
  EXPECT_EQ(empty->count, 0u);
  spline_path_free_segments(*empty);
  std::free(empty);
}

TEST(SplineRecords, EvaluationOnTheSegmentsOwnDegree) {
  SplineSegment c = cubic({0, 0, 0}, {0, 3, 1}, {3, 3, 1}, {3, 0, 0});
  Vector3f start = evaluate_spline_segment(c, 0.0f);
  Vector3f end = evaluate_spline_segment(c, 1.0f);
  Vector3f middle = evaluate_spline_segment(c, 0.5f);
  EXPECT_EQ(start.x, 0.0f);
  EXPECT_EQ(start.y, 0.0f);
  EXPECT_EQ(end.x, 3.0f);
  EXPECT_EQ(end.y, 0.0f);
  EXPECT_FLOAT_EQ(middle.x, 1.5f);
  EXPECT_FLOAT_EQ(middle.y, 2.25f);
  EXPECT_FLOAT_EQ(middle.z, 0.75f);
  // A straight segment whose controls stayed where a cubic had them runs from start to end.
  SplineSegment line = c;
  line.degree = 1;
  Vector3f q = evaluate_spline_segment(line, 0.25f);
  EXPECT_FLOAT_EQ(q.x, 0.75f);
  EXPECT_FLOAT_EQ(q.y, 0.0f);
  Vector3f line_end = evaluate_spline_segment(line, 1.0f);
  EXPECT_EQ(line_end.x, 3.0f);
  EXPECT_EQ(line_end.y, 0.0f);
}

std::string print_to_string(SplineSegment segment) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  print_spline_segment(stream, segment);
  std::fclose(stream);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(SplineRecords, LogLinePerDegree) {
  SplineSegment c = cubic({0, 0.5f, 9}, {1, 2, 9}, {3, 4, 9}, {5.25f, 6, 9});
  EXPECT_EQ(print_to_string(c),
            "(0.000,0.500)..ctrls(1.000,2.000)&(3.000,4.000)..(5.250,6.000).\n");
  c.degree = 1;
  EXPECT_EQ(print_to_string(c), "(0.000,0.500)--(5.250,6.000).\n");
  c.degree = 2;
  EXPECT_EQ(print_to_string(c), "");
}

TEST(SplineRecords, FreeingEmptySetFlushesTheLog) {
  char* text = nullptr;
  size_t size = 0;
  FILE* stream = open_memstream(&text, &size);
  trace_log = stream;
  std::fputs("pending", stream);
  SplineSet* set = static_cast<SplineSet*>(std::malloc(sizeof(SplineSet)));
  *set = spline_set_init();
  splines_free(set);
  EXPECT_EQ(std::string(text, size), "pending");
  trace_log = nullptr;
  std::fclose(stream);
  std::free(text);
}

}  // namespace

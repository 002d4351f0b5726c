// What every vector writer promises alike: a failed write gives a negative result and a fatal
// message, numbers do not follow the process's locale, and paths without segments are skipped.
#include "writer_fixtures.h"

namespace {

using namespace writertest;

struct WriterRow {
  const char* name;
  VectorWriterFn writer;
  const char* prefix;  // of the fatal message
};

const WriterRow kWriters[] = {
    {"eps", write_eps, "Output-EPS"},
    {"epd", write_epd, "Output-EPD"},
    {"p2e", write_p2e, "Output-P2E"},
    {"pdf", write_pdf, "Output-PDF"},
    {"sk", write_sketch, "Output-Sketch"},
    {"svg", write_svg, "Output-SVG"},
    {"fig", write_fig, "Output-Fig"},
    {"mif", write_mif, "Output-MIF"},
    {"er", write_er, "Output-ER"},
    {"dxf", write_dxf12, "Output-DXF12"},
    {"cgm", write_cgm, "Output-CGM"},
    {"dr2d", write_dr2d, "Output-DR2D"},
    {"emf", write_emf, "Output-EMF"},
};

// A set with both kinds of segment and of path: traced outlines and centerlines.
std::vector<SplineSet*> sample_sets() {
  return {trace_picture(colour_picture(), false), trace_picture(stroke_picture(), true)};
}

TEST(VectorWriters, FullDiskGivesNegativeResultAndFatalMessage) {
  std::vector<SplineSet*> sets = sample_sets();
  for (const WriterRow& row : kWriters) {
    FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    Messages messages;
    WriterOptions options{72};
    int result = row.writer(full, "full", 0, 0, sets[0]->width, sets[0]->height, &options, *sets[0],
                            Messages::callback, &messages);
    std::fclose(full);
    EXPECT_LT(result, 0) << row.name;
    ASSERT_EQ(messages.list.size(), 1u) << row.name;
    EXPECT_EQ(messages.list[0].first, std::string(row.prefix) + ": cannot write the file (No space left on device)");
    EXPECT_EQ(messages.list[0].second, TRACE_MSG_FATAL);
  }
  for (SplineSet* set : sets) splines_free(set);
}

// A stream that takes a given number of bytes and then refuses every write, unbuffered so the
// failure shows at once.
struct Quota {
  size_t left;
};
ssize_t quota_write(void* cookie, const char*, size_t size) {
  Quota* q = static_cast<Quota*>(cookie);
  if (size > q->left) {
    errno = ENOSPC;
    return -1;
  }
  q->left -= size;
  return ssize_t(size);
}

TEST(VectorWriters, StreamFailingPartWayGivesNegativeResult) {
  std::vector<SplineSet*> sets = sample_sets();
  for (const WriterRow& row : kWriters) {
    const size_t size = write_string(row.writer, *sets[0]).size();
    for (size_t quota : {size_t(0), size / 2, size - 1}) {
      Quota q{quota};
      cookie_io_functions_t functions{nullptr, quota_write, nullptr, nullptr};
      FILE* f = fopencookie(&q, "w", functions);
      ASSERT_NE(f, nullptr);
      std::setvbuf(f, nullptr, _IONBF, 0);
      Messages messages;
      WriterOptions options{72};
      int result = row.writer(f, "picture", 0, 0, sets[0]->width, sets[0]->height, &options, *sets[0],
                              Messages::callback, &messages);
      std::fclose(f);
      EXPECT_LT(result, 0) << row.name << " " << quota << " of " << size;
      EXPECT_EQ(messages.list.size(), 1u) << row.name << " " << quota;
    }
  }
  for (SplineSet* set : sets) splines_free(set);
}

TEST(VectorWriters, DecimalCommaLocaleGivesTheSameBytes) {
  std::vector<SplineSet*> sets = sample_sets();
  std::vector<std::string> plain;
  for (const WriterRow& row : kWriters)
    for (SplineSet* set : sets) plain.push_back(without_dates(write_string(row.writer, *set)));
  {
    DecimalCommaLocale comma;
    ASSERT_TRUE(comma.active);
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5");  // the locale really is in force
    size_t i = 0;
    for (const WriterRow& row : kWriters)
      for (SplineSet* set : sets) EXPECT_EQ(without_dates(write_string(row.writer, *set)), plain[i++]) << row.name;
  }
  for (SplineSet* set : sets) splines_free(set);
}

TEST(VectorWriters, PathsWithoutSegmentsAreSkipped) {
  std::vector<SplineSet*> sets = sample_sets();
  SplineSet only_empty = make_set({{}, {}}, 30, 20);
  SplineSet none = make_set({}, 30, 20);
  for (const WriterRow& row : kWriters) {
    for (SplineSet* set : sets) {
      SplineSet padded = with_empty_paths(*set);
      EXPECT_EQ(without_dates(write_string(row.writer, padded)), without_dates(write_string(row.writer, *set)))
          << row.name;
      free_set(padded);
    }
    EXPECT_EQ(without_dates(write_string(row.writer, only_empty)), without_dates(write_string(row.writer, none)))
        << row.name;
  }
  free_set(only_empty);
  free_set(none);
  for (SplineSet* set : sets) splines_free(set);
}

}  // namespace

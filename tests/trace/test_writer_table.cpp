// The output table: lookup by suffix, the list and the summary, splines_write's box and defaults,
// the version and date texts.
#include <cctype>
#include <cstring>

#include "writer_fixtures.h"

namespace {

using namespace writertest;

TEST(OutputTable, LookupBySuffixAndName) {
  struct Case {
    const char* name;
    VectorWriterFn writer;
  } names[] = {
      {"picture.EPS", write_eps},  {"picture.Ai", write_eps},      {"a.p2e", write_p2e},
      {"a.sk", write_sketch},      {"a.SVG", write_svg},           {"a.fig", write_fig},
      {"a.mif", write_mif},        {"a.er", write_er},             {"a.Dxf", write_dxf12},
      {"a.epd", write_epd},        {"a.pdf", write_pdf},           {"a.cgm", write_cgm},
      {"a.dr2d", write_dr2d},      {"a.emf", nullptr},             {"dir.eps\\picture", nullptr},
      {"picture.", nullptr},       {"picture", nullptr},           {"a.epsx", nullptr},
  };
  for (const Case& c : names) EXPECT_EQ(output_writer_for_name(c.name), c.writer) << c.name;
  EXPECT_EQ(output_writer_for_suffix("DR2D"), write_dr2d);
  EXPECT_EQ(output_writer_for_suffix(nullptr), nullptr);
  EXPECT_EQ(output_writer_for_suffix(""), nullptr);
  EXPECT_EQ(output_writer_for_suffix("e"), nullptr);
  EXPECT_EQ(output_handler_register(), 0);
}

TEST(OutputTable, ListAndSummary) {
  const char** list = output_format_list();
  ASSERT_NE(list, nullptr);
  const std::vector<std::string> expected = {
      "eps", "Encapsulated PostScript", "ai",   "Adobe Illustrator",          "p2e",  "pstoedit frontend format",
      "sk",  "Sketch",                  "svg",  "Scalable Vector Graphics",   "fig",  "XFIG 3.2",
      "mif", "FrameMaker MIF format",   "er",   "Elastic Reality Shape file", "dxf",  "DXF format (without splines)",
      "epd", "EPD format",              "pdf",  "PDF format",                 "cgm",  "Computer Graphics Metafile",
      "dr2d", "IFF DR2D format"};
  for (size_t i = 0; i < expected.size(); ++i) {
    ASSERT_NE(list[i], nullptr) << i;
    EXPECT_EQ(list[i], expected[i]) << i;
  }
  EXPECT_EQ(list[26], nullptr);
  output_format_list_free(list);
  char* summary = output_format_summary();
  EXPECT_STREQ(summary, "eps, ai, p2e, sk, svg, fig, mif, er, dxf, epd, pdf, cgm or dr2d");
  std::free(summary);
}

struct Call {
  std::string name;
  int box[4];
  unsigned dpi;
  uint32_t paths;
};
Call last_call;

int recording_writer(FILE*, const char* name, int llx, int lly, int urx, int ury, const WriterOptions* options,
                     SplineSet set, TraceMessageFn, void*) {
  last_call = Call{name, {llx, lly, urx, ury}, options->dpi, set.count};
  return -7;
}

TEST(OutputTable, SplinesWriteGivesTheImageBoxAndDefaults) {
  SplineSet set = make_set({{{line(0, 0, 1, 1)}}}, 640, 480);
  splines_write(recording_writer, stdout, nullptr, nullptr, &set, nullptr, nullptr);
  EXPECT_EQ(last_call.name, "");
  EXPECT_EQ((std::vector<int>(last_call.box, last_call.box + 4)), (std::vector<int>{0, 0, 640, 480}));
  EXPECT_EQ(last_call.dpi, 72u);
  EXPECT_EQ(last_call.paths, 1u);
  WriterOptions options{300};
  splines_write(recording_writer, stdout, "title", &options, &set, nullptr, nullptr);
  EXPECT_EQ(last_call.name, "title");
  EXPECT_EQ(last_call.dpi, 300u);
  free_set(set);
}

void count_segment(const SplinePath*, const SplineSegment* s, uint32_t index, void* data) {
  auto* seen = static_cast<std::vector<std::pair<uint32_t, float>>*>(data);
  seen->emplace_back(index, s->end.x);
}
void count_path(const SplineSet*, const SplinePath* p, uint32_t index, void* data) {
  static_cast<std::vector<std::pair<uint32_t, float>>*>(data)->emplace_back(index, float(p->count));
}

TEST(OutputTable, VisitorsVersionAndDate) {
  SplineSet set = make_set({{{line(0, 0, 1, 1), line(1, 1, 2, 2)}}, {{line(0, 0, 3, 3)}}}, 4, 4);
  std::vector<std::pair<uint32_t, float>> seen;
  spline_path_for_each_segment(&set.data[0], count_segment, &seen);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, float>>{{0, 1.0f}, {1, 2.0f}}));
  seen.clear();
  spline_set_for_each_path(&set, count_path, &seen);
  EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, float>>{{0, 2.0f}, {1, 1.0f}}));
  free_set(set);
  EXPECT_STREQ(library_version_text(0), "Limnor version ");
  EXPECT_STREQ(library_version_text(1), "Limnor version ");
  char* date = creation_date_text();
  ASSERT_NE(date, nullptr);
  ASSERT_EQ(std::strlen(date), 24u);
  for (int i = 0; i < 24; ++i) EXPECT_TRUE(std::isprint(static_cast<unsigned char>(date[i]))) << i;
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[13], ':');
  std::free(date);
}

}  // namespace

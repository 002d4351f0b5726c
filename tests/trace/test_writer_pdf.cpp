// The PDF writer: its fixed layout and offsets, qpdf's structural check and Ghostscript's
// rendering of traced pictures.
#include "writer_fixtures.h"

namespace {

using namespace writertest;

// The offset of every object as the cross-reference table gives it must be where that object's
// "n 0 obj" line starts, and startxref must point at "xref".
void expect_offsets_match(const std::string& pdf) {
  size_t xref = pdf.find("\nxref\n");
  ASSERT_NE(xref, std::string::npos);
  size_t start = pdf.find("startxref\n");
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(std::stoull(pdf.substr(start + 10)), xref + 1);
  for (int i = 1; i <= 6; ++i) {
    size_t entry = xref + 1 + 5 + 4 + 20 * size_t(i);
    uint64_t offset = std::stoull(pdf.substr(entry, 10));
    EXPECT_EQ(pdf.compare(offset, 8, std::to_string(i) + " 0 obj\n"), 0) << i;
  }
}

TEST(WritePdf, EmptySetLayoutAndOffsets) {
  SplineSet set = make_set({}, 640, 480);
  std::string pdf = write_string(write_pdf, set);
  EXPECT_EQ(pdf.find("5 0 obj\n"), 374u);
  EXPECT_EQ(pdf.find("6 0 obj\n"), 374u + 51);
  EXPECT_NE(pdf.find("   << /Length 0 >>\nstream\nendstream\n"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 7\n0000000000 65535 f \n0000000009 00000 n \n0000000092 00000 n \n"
                     "0000000150 00000 n \n0000000225 00000 n \n0000000374 00000 n \n0000000425 00000 n \n"),
            std::string::npos);
  expect_offsets_match(pdf);
  free_set(set);
}

TEST(WritePdf, ContentRunsNumbersAndLength) {
  SplineSet set = make_set({{{line(10, 20, 0.1f, 0.05f), curve(0.1f, 0.05f, 30.5f, 25, 35, 30, 40, 40)}, {255, 0, 0}},
                            {{line(-0.1f, 2.5f, 1, 1)}, {255, 0, 0}},
                            {{line(1, 1, 2, 2)}, {0, 0, 255}, false, true}},
                           100, 50);
  std::string pdf = write_string(write_pdf, set);
  const std::string content =
      "1.000 0.000 0.000 rg\n10 20 m\n0.167 0 l\n30.500 25  35 30  40 40  c \n-0.167 2.500 m\n1 1 l\n"
      "h\nf\n0.000 0.000 1.000 RG\n1 1 m\n2 2 l\nS\n";
  EXPECT_NE(pdf.find("   << /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream\n"),
            std::string::npos)
      << pdf;
  expect_offsets_match(pdf);
  free_set(set);
}

TEST(WritePdf, StandardOutputIsRefused) {
  SplineSet set = make_set({}, 10, 10);
  WriterOptions options{72};
  EXPECT_EQ(write_pdf(stdout, "x", 0, 0, 10, 10, &options, set, nullptr, nullptr), -1);
  free_set(set);
}

TEST(WritePdf, QpdfAcceptsAndGhostscriptDrawsTheTracedPictures) {
  TempDir dir;
  const std::vector<TracedCase> cases = traced_cases();
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    std::string pdf = dir.file(std::string(c.name) + ".pdf");
    ASSERT_EQ(write_file(write_pdf, pdf, *set), 0);
    std::string log;
    EXPECT_EQ(run("qpdf --check " + pdf, &log), 0) << log;
    EXPECT_NE(log.find("No syntax or stream encoding errors found"), std::string::npos) << log;
    expect_offsets_match(read_text(pdf));
    Picture big = ghostscript_render(pdf, dir.file("out.ppm"), 4, false, &log);
    ASSERT_EQ(big.width, c.picture.width * 4) << log;
    Picture rendered = shrink(big, 4);
    expect_agreement(c, rendered);
    splines_free(set);
  }
}

// Poppler draws the logo of sixteen colours and the penguin without a word on its output or error
// streams: no path is closed after it was painted.
TEST(WritePdf, PdftoppmDrawsTheLogoAndThePenguinSilently) {
  TempDir dir;
  const std::vector<TracedCase> cases = {{"logo", logo_picture(), false}, {"penguin", penguin_picture(), false}};
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    std::string pdf = dir.file(std::string(c.name) + ".pdf");
    ASSERT_EQ(write_file(write_pdf, pdf, *set), 0);
    std::string log;
    ASSERT_EQ(run("pdftoppm -r 288 -singlefile -png " + pdf + " " + dir.file("page"), &log), 0) << log;
    EXPECT_EQ(log, "") << c.name;
    Picture big = load_image(dir.file("page.png"));
    ASSERT_EQ(big.width, c.picture.width * 4) << c.name;
    Picture rendered = shrink(big, 4);
    // The logo's thin rings lie on discs of other colours: their edge pixels mix two colours, not
    // a colour and the paper, and Ghostscript scores the same 0.89 on them.
    Agreement bound;
    bound.iou = c.name == std::string("logo") ? 0.87 : 0.98;
    expect_agreement(c, rendered, bound);
    if (c.name == std::string("logo")) {
      EXPECT_EQ(palette_of(c.picture).size(), 16u);
    }
    splines_free(set);
  }
}

}  // namespace

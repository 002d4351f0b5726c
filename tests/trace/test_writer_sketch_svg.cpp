// The Sketch and SVG writers: their runs and styles, Sketch read by Python's parser as the
// program's sequence of calls, SVG checked by xmllint and rendered by rsvg-convert.
#include "vector_drawers.h"
#include "writer_fixtures.h"

namespace {

using namespace writertest;

TEST(WriteSvg, RunsStylesAndFlippedY) {
  SplineSet set = make_set({{{line(0, 0, 10, 0), curve(10, 0, 10, 5, 5, 10, 0, 0)}, {255, 0, 0}},
                            {{line(1, 1, 2, 1.5f)}, {255, 0, 0}},
                            {{line(3, 3, 4, 4)}, {0, 16, 255}}},
                           640, 480);
  EXPECT_EQ(write_string(write_svg, set),
            "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"640\" height=\"480\">\n"
            "<path style=\"fill:#ff0000; stroke:none;\" d=\"M0 480L10 480C10 475 5 470 0 480M1 479L2 478.5z\"/>\n"
            "<path style=\"fill:#0010ff; stroke:none;\" d=\"M3 477L4 476z\"/>\n"
            "</svg>\n");
  set.centerline = 1;
  std::string text = write_string(write_svg, set);
  EXPECT_NE(text.find("<path style=\"stroke:#ff0000; fill:none;\" d=\"M0 480L10 480C10 475 5 470 0 480M1 479L2 478.5\"/>\n"),
            std::string::npos);
  EXPECT_EQ(text.find('z'), std::string::npos);
  free_set(set);
  SplineSet empty = make_set({}, 5, 6);
  EXPECT_EQ(write_string(write_svg, empty), "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                                            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"6\">\n</svg>\n");
  free_set(empty);
}

TEST(WriteSvg, XmllintAcceptsAndRsvgDrawsTheTracedPictures) {
  TempDir dir;
  const std::vector<TracedCase> cases = traced_cases();
  for (const TracedCase& c : cases) {
    SplineSet* set = trace_picture(c.picture, c.centerline);
    std::string svg = dir.file(std::string(c.name) + ".svg");
    ASSERT_EQ(write_file(write_svg, svg, *set), 0);
    std::string log;
    EXPECT_EQ(run("xmllint --noout " + svg, &log), 0) << log;
    std::string png = dir.file("out.png");
    ASSERT_EQ(run("rsvg-convert -z 4 -b white -o " + png + " " + svg, &log), 0) << log;
    Picture big = load_image(png);
    ASSERT_EQ(big.width, c.picture.width * 4) << log;
    Picture rendered = shrink(big, 4);
    expect_agreement(c, rendered);
    splines_free(set);
  }
}

TEST(WriteSketch, RunsAndStyles) {
  SplineSet set = make_set({{{line(0, 0, 10, 0), curve(10, 0, 10, 5, 5, 10, 0, 0)}, {255, 0, 0}},
                            {{line(1, 1, 2, 1.5f)}, {255, 0, 0}},
                            {{line(3, 3, 4, 4)}, {0, 51, 255}, false, true}},
                           64, 48);
  EXPECT_EQ(write_string(write_sketch, set),
            "##Sketch 1 0\ndocument()\nlayer('Layer 1',1,1,0,0)\nguess_cont()\n"
            "fp((1,0,0))\nle()\nb()\nbs(0,0,0)\nbs(10,0,0)\nbc(10,5,5,10,0,0,0)\nbC()\nbn()\nbs(1,1,0)\nbs(2,1.5,0)\n"
            "bC()\nlp((0,0.2,1))\nfe()\nb()\nbs(3,3,0)\nbs(4,4,0)\nbC()\n");
  set.centerline = 1;
  std::string text = write_string(write_sketch, set);
  EXPECT_EQ(text.find("bC()"), std::string::npos);
  EXPECT_NE(text.find("lp((1,0,0))\nfe()\nb()\n"), std::string::npos);
  free_set(set);
  SplineSet empty = make_set({}, 5, 6);
  EXPECT_EQ(write_string(write_sketch, empty), "##Sketch 1 0\ndocument()\nlayer('Layer 1',1,1,0,0)\nguess_cont()\n");
  free_set(empty);
}

// Drawn by a reader of the script's calls: each path of a run is a curve of its own in the run's
// object, so neither the door's thin borders nor the penguin's parts are joined by stray lines.
TEST(WriteSketch, ReaderDrawsTheTracedPictures) {
  std::vector<TracedCase> cases = traced_cases();
  cases.push_back({"door", door_picture(), false});
  draw_cases_with_reader(write_sketch, "sk", cases, 72, [](const TracedCase& c, const std::string&, const Picture& rendered) {
    Agreement bound;
    if (std::string(c.name) == "door") bound.iou = 0.98;
    expect_agreement(c, rendered, bound);
  });
}

// Python's own parser reads the file: every line after the comment must be one call of the
// program's functions with constant arguments, bs and bc the only ones carrying coordinates, and
// those must be the set's points.
TEST(WriteSketch, PythonParsesTracedPicturesAsCalls) {
  TempDir dir;
  const char* checker = R"PY(
import ast, sys
source = open(sys.argv[1]).read()
lines = source.splitlines()
assert lines[0] == '##Sketch 1 0', lines[0]
tree = ast.parse(source)
known = {'document', 'layer', 'guess_cont', 'fp', 'lp', 'le', 'fe', 'b', 'bn', 'bs', 'bc', 'bC'}
for statement in tree.body:
    assert isinstance(statement, ast.Expr) and isinstance(statement.value, ast.Call), ast.dump(statement)
    call = statement.value
    assert isinstance(call.func, ast.Name) and call.func.id in known, ast.dump(call)
    values = [ast.literal_eval(a) for a in call.args]
    if call.func.id in ('bs', 'bc'):
        print(' '.join(repr(float(v)) for v in values[:-1]))
)PY";
  std::ofstream(dir.file("check.py")) << checker;
  for (bool centerline : {false, true}) {
    SplineSet* set = trace_picture(centerline ? stroke_picture() : colour_picture(), centerline);
    std::string sk = dir.file("picture.sk");
    ASSERT_EQ(write_file(write_sketch, sk, *set), 0);
    std::string out;
    ASSERT_EQ(run("/usr/bin/python3 " + dir.file("check.py") + " " + sk + " 2>&1", &out), 0) << out;
    std::vector<std::string> lines = lines_of(out);
    size_t k = 0;
    auto expect_line = [&](std::vector<Vector3f> points) {
      ASSERT_LT(k, lines.size());
      std::stringstream words(lines[k++]);
      for (const Vector3f& p : points) {
        double x, y;
        words >> x >> y;
        EXPECT_NEAR(x, p.x, 1e-4 * (1 + std::fabs(p.x)));
        EXPECT_NEAR(y, p.y, 1e-4 * (1 + std::fabs(p.y)));
      }
    };
    for (uint32_t i = 0; i < set->count; ++i) {
      const SplinePath& p = set->data[i];
      expect_line({p.data[0].start});
      for (uint32_t j = 0; j < p.count; ++j) {
        const SplineSegment& s = p.data[j];
        if (s.degree == 1)
          expect_line({s.end});
        else
          expect_line({s.control1, s.control2, s.end});
      }
    }
    EXPECT_EQ(k, lines.size());
    splines_free(set);
  }
}

}  // namespace

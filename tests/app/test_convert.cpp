// The conversion driver: pictures of every input format in both line types and backgrounds, with
// and without the black-and-white copy, into drawings that the independent readers accept;
// temporary files; failures reported instead of ending the process; the stop flag.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion_support.h"
#include "app/convert.h"
#include "readers/readers.h"
#include "test_convert_fixtures.h"
#include "trace/bitmap.h"

namespace {

using namespace convert_test;

constexpr unsigned kWidth = 56, kHeight = 48;
constexpr Box kBar{8, 10, 47, 17};    // black on white, white on black
constexpr Box kBlock{8, 28, 19, 37};  // red on either

const char* const kVersionNames[] = {"AC1027", "AC1024", "AC1021", "AC1018", "AC1015", "AC1014"};

// The picture of the tests: a bar and a red block. On a white background the PNG's background is
// transparent with black colour bytes, so that it is white only once flattened onto white.
Paint Shapes(bool white_background, bool transparent) {
  return [=](unsigned x, unsigned y) -> Rgba {
    if (kBlock.contains(x, y)) return {255, 0, 0, 255};
    if (kBar.contains(x, y)) return white_background ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
    if (white_background) return transparent ? Rgba{0, 0, 0, 0} : Rgba{255, 255, 255, 255};
    return {0, 0, 0, 255};
  };
}

class ConvertTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureDrawingKit(); }
};

struct Case {
  Format format;
  int centerline;
  int white;
  int ignore;
};

std::string Describe(const Case& c) {
  return std::string(Extension(c.format)) + (c.centerline ? " centerline" : " outline") +
         (c.white ? " white" : " black") + (c.ignore ? " ignoring colour" : " in colour");
}

TEST_F(ConvertTest, EveryFormatModeAndBackgroundGivesADrawingTheReadersAccept) {
  std::vector<Case> cases;
  for (Format f : {Format::Png, Format::Jpeg, Format::Gif, Format::Tiff, Format::Bmp})
    for (int centerline : {1, 0})
      for (int white : {1, 0})
        for (int ignore : {1, 0}) cases.push_back({f, centerline, white, ignore});

  // Every case converted, its drawing kept for the readers, which then read them all in one run
  // of each.
  struct Converted {
    Case c;
    int version = 0;
    size_t written = 0;
    std::string output;
  };
  std::vector<std::unique_ptr<Folder>> folders;
  std::vector<Converted> converted;
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c));
    const Folder& folder = *folders.emplace_back(std::make_unique<Folder>());
    const std::string input = folder.file(std::string("plan.") + Extension(c.format));
    const std::string output = folder.file("plan.dxf");
    ASSERT_TRUE(WritePicture(input, c.format, kWidth, kHeight, Shapes(c.white, c.format == Format::Png)));

    ConversionOptions options;
    options.m_bCenterline = c.centerline;
    options.m_bWhiteBackground = c.white;
    options.m_bIgnoreColor = c.ignore;
    options.m_nVersionSelection = index++ % 6;
    options.m_nFileTypeSelection = 1;
    ConversionResult result = ConvertImage(input, output, options, nullptr);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(result.has_drawing);
    ASSERT_TRUE(result.database);

    // Nothing is left beside the input but the drawing.
    EXPECT_EQ(folder.listing(), (std::set<std::string>{std::string("plan.") + Extension(c.format), "plan.dxf"}));

    // The paths lie on the shapes: the transparent or black background traced nothing. (A JPEG's
    // background in colour is not one exact colour, so its noise is traced too.)
    const kit::Database& db = *result.database;
    const size_t written = EntityCount(db);
    ASSERT_GT(written, 0u);
    if (c.format != Format::Jpeg || c.ignore) {
      const kit::Extents e = db.model_extents();
      const double tolerance = c.format == Format::Jpeg ? 8.0 : 1.5;
      EXPECT_GE(e.min.x, kBar.x0 - tolerance);
      EXPECT_LE(e.max.x, kBar.x1 + 1 + tolerance);
      EXPECT_GE(e.min.y, double(kHeight) - (kBlock.y1 + 1) - tolerance);
      EXPECT_LE(e.max.y, double(kHeight) - kBar.y0 + tolerance);
    }
    converted.push_back({c, options.m_nVersionSelection, written, output});
  }

  for (readers::Reader reader : {readers::Reader::Ezdxf, readers::Reader::Libdxfrw}) {
    // ezdxf reads every drawing, libdxfrw those of the BMP pictures.
    std::vector<const Converted*> chosen;
    std::vector<std::string> paths;
    for (const Converted& d : converted)
      if (reader == readers::Reader::Ezdxf || d.c.format == Format::Bmp) {
        chosen.push_back(&d);
        paths.push_back(d.output);
      }
    const std::vector<readers::Result> results = readers::read_each(reader, paths);
    ASSERT_EQ(results.size(), chosen.size());
    for (size_t i = 0; i < chosen.size(); ++i) {
      const Converted& d = *chosen[i];
      const readers::Result& r = results[i];
      SCOPED_TRACE(Describe(d.c));
      SCOPED_TRACE(r.raw);
      ASSERT_TRUE(r.ran);
      if (reader == readers::Reader::Ezdxf) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.version, kVersionNames[d.version]);
      }
      EXPECT_EQ(r.total_entities(), static_cast<int>(d.written));
      std::vector<const readers::Layer*> ours;
      for (const readers::Layer& l : r.layers)
        if (l.name.rfind("Layer", 0) == 0) ours.push_back(&l);
      if (d.c.ignore) {
        // The black-and-white copy puts everything on the one layer black and white share.
        ASSERT_EQ(ours.size(), 1u);
        EXPECT_EQ(ours[0]->color, 7);
      } else if (reader == readers::Reader::Ezdxf && d.c.format != Format::Jpeg && !d.c.centerline) {
        // Its own layer, red (true red, or colour index 1 in versions without true colour).
        bool red = false;
        for (const readers::Layer* l : ours) red = red || l->color == 1;
        EXPECT_TRUE(red) << "no layer of the red block";
      }
    }
  }
}

TEST_F(ConvertTest, DwgIsWrittenForEveryVersionTheKitWritesAndAFailedSaveIsReported) {
  // Every version converted, its drawing kept for the readers, which then read them all in one
  // run of each.
  struct Converted {
    int version = 0;
    int written = 0;
    std::string output;
  };
  std::vector<std::unique_ptr<Folder>> folders;
  std::vector<Converted> converted;
  for (int version = 0; version < 6; ++version) {
    SCOPED_TRACE(kVersionNames[version]);
    const Folder& folder = *folders.emplace_back(std::make_unique<Folder>());
    const std::string input = folder.file("plan.bmp");
    const std::string output = folder.file("plan.dwg");
    ASSERT_TRUE(WritePicture(input, Format::Bmp, kWidth, kHeight, Shapes(true, false)));
    ConversionOptions options;
    options.m_bCenterline = 0;
    options.m_nVersionSelection = version;
    options.m_nFileTypeSelection = 0;
    ConversionResult result = ConvertImage(input, output, options, nullptr);
    if (!result.ok) {
      // A version the kit cannot write: said so, with no drawing to offer and nothing left behind.
      EXPECT_NE(result.message.find("plan.dwg"), std::string::npos) << result.message;
      EXPECT_FALSE(result.has_drawing);
      EXPECT_FALSE(result.database);
      EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.bmp"}));
      continue;
    }
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.bmp", "plan.dwg"}));
    converted.push_back({version, static_cast<int>(EntityCount(*result.database)), output});
  }
  std::vector<std::string> paths;
  for (const Converted& d : converted) paths.push_back(d.output);
  for (readers::Reader reader : {readers::Reader::Libredwg, readers::Reader::Libdxfrw}) {
    const std::vector<readers::Result> results = readers::read_each(reader, paths);
    ASSERT_EQ(results.size(), converted.size());
    for (size_t i = 0; i < converted.size(); ++i) {
      const Converted& d = converted[i];
      const readers::Result& r = results[i];
      SCOPED_TRACE(kVersionNames[d.version]);
      SCOPED_TRACE(r.raw);
      ASSERT_TRUE(r.ran);
      EXPECT_EQ(r.total_entities(), d.written);
      // No error, but the one libdxfrw gives genuine files of R2004 and later too.
      for (const auto& e : r.errors)
        if (reader == readers::Reader::Libredwg || d.version > 3 || e != "read: BAD_READ_OBJECTS") ADD_FAILURE() << e;
    }
  }
}

TEST_F(ConvertTest, FailuresComeBackAsMessagesAndLeaveOnlyTheUsersFiles) {
  struct Failing {
    const char* name;
    std::function<void(Folder&)> make;  // makes the files of the case
    const char* input;
    const char* output;
    const char* says;  // a part of the message
    std::set<std::string> left;
  };
  const std::vector<Failing> cases = {
      {"missing input", [](Folder&) {}, "plan.png", "plan.dxf", "plan.png", {}},
      {"not a picture", [](Folder& f) { WriteText(f.file("plan.png"), "not a picture at all"); }, "plan.png",
       "plan.dxf", "plan.png", {"plan.png"}},
      {"a damaged PNG",
       [](Folder& f) {
         ASSERT_TRUE(WritePicture(f.file("full.png"), Format::Png, kWidth, kHeight, Shapes(true, true)));
         const std::string bytes = Slurp(f.file("full.png"));
         WriteText(f.file("plan.png"), bytes.substr(0, bytes.size() / 3));
         std::remove(f.file("full.png").c_str());
       },
       "plan.png", "plan.dxf", "plan.png", {"plan.png"}},
      {"output folder missing",
       [](Folder& f) { ASSERT_TRUE(WritePicture(f.file("plan.bmp"), Format::Bmp, kWidth, kHeight, Shapes(true, false))); },
       "plan.bmp", "no/such/folder/plan.dxf", "could not be saved", {"plan.bmp"}},
  };
  for (const Failing& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    c.make(folder);
    ConversionOptions options;
    options.m_nFileTypeSelection = 1;
    ConversionResult result = ConvertImage(folder.file(c.input), folder.file(c.output), options, nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.has_drawing);
    EXPECT_NE(result.message.find(c.says), std::string::npos) << result.message;
    EXPECT_EQ(folder.listing(), c.left);
  }
}

TEST_F(ConvertTest, UserFilesNamedLikeTemporariesAreUntouched) {
  for (int ignore : {1, 0}) {
    SCOPED_TRACE(ignore ? "with the black-and-white copy" : "in colour");
    Folder folder;
    const std::string input = folder.file("plan.png");
    ASSERT_TRUE(WritePicture(input, Format::Png, kWidth, kHeight, Shapes(true, true)));
    const std::vector<std::string> users = {"plan1.bmp", "plan1_1.bmp", "plan1-2.bmp"};
    for (const std::string& u : users) WriteText(folder.file(u), "the user's own " + u);
    ConversionOptions options;
    options.m_bIgnoreColor = ignore;
    options.m_nFileTypeSelection = 1;
    ConversionResult result = ConvertImage(input, folder.file("plan.dxf"), options, nullptr);
    ASSERT_TRUE(result.ok) << result.message;
    for (const std::string& u : users) EXPECT_EQ(Slurp(folder.file(u)), "the user's own " + u);
    EXPECT_EQ(folder.listing(),
              (std::set<std::string>{"plan.png", "plan.dxf", "plan1.bmp", "plan1_1.bmp", "plan1-2.bmp"}));
  }
}

TEST_F(ConvertTest, AnInputWithoutADotIsNeverWrittenOver) {
  Folder folder;
  const std::string input = folder.file("scan");
  ASSERT_TRUE(WritePicture(input, Format::Png, kWidth, kHeight, Shapes(true, true)));
  const std::string before = Slurp(input);
  ConversionOptions options;
  options.m_nFileTypeSelection = 1;
  ConversionResult result = ConvertImage(input, folder.file("scan.dxf"), options, nullptr);
  ASSERT_TRUE(result.ok) << result.message;
  EXPECT_EQ(Slurp(input), before);
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"scan", "scan.dxf"}));
}

TEST(ConvertNames, TemporaryNamesStayInTheInputsFolder) {
  struct Row {
    const char* input;
    const char* temp;
    const char* copy;
    const char* strip;
  };
  const Row rows[] = {
      {"/scans/plan.png", "/scans/plan1.bmp", "/scans/plan1_1.bmp", "/scans/plan1_1.bmp"},
      {"/scans/plan", "/scans/plan1.bmp", "/scans/plan1_1.bmp", "/scans/plan1_1.bmp"},
      {"/my.dir/scan", "/my.dir/scan1.bmp", "/my.dir/scan1_1.bmp", "/my.dir/scan1_1.bmp"},
      {"/a/b.c.tif", "/a/b.c1.bmp", "/a/b.c1_1.bmp", "/a/b.c1_1.bmp"},
      {"/x.bmp/p.bmp.png", "/x.bmp/p.bmp1.bmp", "/x.bmp/p_1.bmp1_1.bmp", "/x.bmp/p.bmp1_1.bmp"},
      {"plan.gif", "plan1.bmp", "plan1_1.bmp", "plan1_1.bmp"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.input);
    const std::string temp = TemporaryBitmapName(r.input);
    EXPECT_EQ(temp, r.temp);
    EXPECT_EQ(MonochromeCopyName(temp), r.copy);
    EXPECT_EQ(StripFileName(temp), r.strip);
  }
}

TEST(ConvertNames, AReservedNameIsAFreshFileEndingInBmp) {
  Folder folder;
  std::string error;
  const std::string first = ReserveTemporaryFile(folder.file("plan1.bmp"), &error);
  EXPECT_EQ(first, folder.file("plan1.bmp"));
  const std::string second = ReserveTemporaryFile(folder.file("plan1.bmp"), &error);
  EXPECT_NE(second, first);
  EXPECT_EQ(second.substr(second.size() - 4), ".bmp");
  EXPECT_EQ(std::filesystem::path(second).parent_path(), std::filesystem::path(first).parent_path());
  EXPECT_EQ(std::filesystem::file_size(second), 0u);
  EXPECT_EQ(ReserveTemporaryFile(folder.file("missing/plan1.bmp"), &error), "");
  EXPECT_FALSE(error.empty());
}

TEST(ConvertMessages, FatalMessagesAreRecordedAndTheProcessGoesOn) {
  TraceMessages messages;
  OnTraceMessage("first warning", 2, &messages);
  EXPECT_FALSE(messages.has_fatal);
  EXPECT_EQ(messages.warning, "first warning");
  OnTraceMessage("bmp: cannot open input file", 1, &messages);
  OnTraceMessage("later fatal", 1, &messages);
  EXPECT_TRUE(messages.has_fatal);
  EXPECT_EQ(messages.fatal, "bmp: cannot open input file");

  TraceMessages odd;
  OnTraceMessage("what", 7, &odd);
  EXPECT_TRUE(odd.has_fatal);
  EXPECT_EQ(odd.fatal, "Wrong type of msg");
  OnTraceMessage("no client data", 1, nullptr);  // written, nothing else
}

// A progress display of the tests: sets its flag when started (stop_at_test 0), or at the drawing
// writer's given test (counted from 1); a negative value never stops.
class TestProgress : public ConversionProgress {
 public:
  explicit TestProgress(int stop_at_test) : stop_at_test_(stop_at_test) { stop_.m_pThread = &flag_; }
  void StartProgress() override {
    ++starts;
    if (stop_at_test_ == 0) flag_.m_bStop.store(1);
  }
  void StopProgress() override { ++stops; }
  const StopObject* GetStopObject() const override { return &stop_; }
  // "Stop" pressed now.
  void Press() { flag_.m_bStop.store(1); }
  bool StopRequested() const override {
    ++tests;
    if (stop_at_test_ > 0 && tests >= stop_at_test_) flag_.m_bStop.store(1);
    return stop_requested(&stop_);
  }
  int starts = 0, stops = 0;
  mutable int tests = 0;

 private:
  int stop_at_test_;
  mutable StopFlagHolder flag_;
  StopObject stop_;
};

// Six separate squares, one path each.
Paint Squares() {
  return [](unsigned x, unsigned y) -> Rgba {
    const bool in = (x % 16) >= 4 && (x % 16) < 12 && (y % 16) >= 4 && (y % 16) < 12 && x < 48 && y < 32;
    return in ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  };
}

TEST_F(ConvertTest, StopBeforeTracingWritesNothingAndStopWhileWritingKeepsFinishedPaths) {
  for (int centerline : {0, 1}) {
    SCOPED_TRACE(centerline ? "centerline" : "outline");
    ConversionOptions options;
    options.m_bCenterline = centerline;
    options.m_nFileTypeSelection = 1;
    options.m_nVersionSelection = 4;

    Folder folder;
    const std::string input = folder.file("squares.bmp");
    ASSERT_TRUE(WritePicture(input, Format::Bmp, 48, 32, Squares()));
    TestProgress never(-1);
    ConversionResult full = ConvertImage(input, folder.file("full.dxf"), options, &never);
    ASSERT_TRUE(full.ok) << full.message;
    EXPECT_FALSE(full.partial);
    const size_t all = Polylines(*full.database).size();
    ASSERT_EQ(all, 6u);
    // One test before the first path, one after every segment (all paths are black).
    const int tests = never.tests;
    ASSERT_GT(tests, 6);

    // Stopped before a path was traced: nothing is written, neither a new file nor over an old
    // one, and the result says so.
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(existing ? "over an existing drawing" : "no drawing yet");
      const std::string out = folder.file(existing ? "kept.dxf" : "empty.dxf");
      std::string old_bytes;
      if (existing) {
        std::FILE* f = std::fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        old_bytes = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
        std::fputs(old_bytes.c_str(), f);
        std::fclose(f);
      }
      TestProgress before(0);
      ConversionResult empty = ConvertImage(input, out, options, &before);
      EXPECT_FALSE(empty.ok);
      EXPECT_TRUE(empty.stopped);
      EXPECT_FALSE(empty.has_drawing);
      EXPECT_EQ(empty.database, nullptr);
      EXPECT_TRUE(empty.message.empty()) << empty.message;
      EXPECT_EQ(before.starts, 1);
      EXPECT_EQ(before.stops, 1);
      if (existing) {
        EXPECT_EQ(folder.listing().count("kept.dxf"), 1u);
        std::FILE* f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[256] = {};
        const size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        EXPECT_EQ(std::string(buf, n), old_bytes);
      } else {
        EXPECT_EQ(folder.listing().count("empty.dxf"), 0u);
      }
    }

    struct Stop {
      int at;
      size_t most, least;  // polylines kept
    };
    // Half way: some paths finished, some not. At the very last test (after the last segment):
    // every path but the last, which was under way.
    for (const Stop& s : {Stop{tests / 2, all - 1, 1}, Stop{tests, all - 1, all - 1}}) {
      SCOPED_TRACE(s.at);
      TestProgress during(s.at);
      const std::string out = folder.file("part" + std::to_string(s.at) + ".dxf");
      ConversionResult part = ConvertImage(input, out, options, &during);
      ASSERT_TRUE(part.ok) << part.message;
      EXPECT_TRUE(part.partial) << "a drawing cut short by Stop does not say so";
      const size_t kept = Polylines(*part.database).size();
      EXPECT_GE(kept, s.least);
      EXPECT_LE(kept, s.most);
      readers::Result pr = readers::read(readers::Reader::Ezdxf, out);
      EXPECT_TRUE(pr.ok) << pr.raw;
      EXPECT_EQ(pr.count("LWPOLYLINE"), static_cast<int>(kept));
    }
    EXPECT_EQ(folder.listing().count("squares1.bmp"), 0u);
    EXPECT_EQ(folder.listing().count("squares1_1.bmp"), 0u);
  }
}

// "Stop" pressed as any step of a conversion begins ends the conversion in that step: no later
// step begins, nothing is saved, the drawing already at the output's name keeps its bytes, and no
// temporary is left, in one piece and in strips, with and without the black-and-white copy, in
// both modes. A stop as the save begins is a stop during the save.
TEST_F(ConvertTest, StopInAnyStepEndsTheConversionInThatStepAndKeepsTheOldDrawing) {
  struct Step {
    const char* stage;
    int ignore_colour;
    bool strips;
  };
  const Step steps[] = {
      {"progress", 1, false}, {"load", 1, false}, {"flatten", 1, false}, {"monochrome", 1, false},
      {"read", 1, false},     {"trace", 1, false}, {"save", 1, false},   {"flatten", 0, false},
      {"read", 0, false},     {"trace", 0, false}, {"save", 0, false},   {"histogram", 1, true},
      {"cut", 1, true},       {"cut", 0, true},    {"read", 0, true},    {"trace", 1, true},
      {"save", 0, true},
  };
  const std::string old_bytes = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  for (int centerline : {0, 1}) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.stage) + (step.strips ? " of a strip" : " in one piece") +
                   (step.ignore_colour ? ", black-and-white copy" : ", colour") +
                   (centerline ? ", centerline" : ", outline"));
      Folder folder;
      const std::string input = folder.file("squares.png"), output = folder.file("squares.dxf");
      ASSERT_TRUE(WritePicture(input, Format::Png, 96, 64, Squares()));
      {
        std::FILE* f = std::fopen(output.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(old_bytes.c_str(), f);
        std::fclose(f);
      }
      ConversionOptions options;
      options.m_bCenterline = centerline;
      options.m_bIgnoreColor = step.ignore_colour;
      options.m_nFileTypeSelection = 1;
      SetStripPixelThresholdForTesting(step.strips ? 1000 : 0);
      TestProgress progress(-1);
      bool pressed = false;
      std::vector<std::string> after;  // the stages begun after the press
      SetStageHookForTesting([&](const char* stage) {
        if (pressed) after.push_back(stage);
        if (!pressed && std::string(stage) == step.stage) {
          pressed = true;
          progress.Press();
        }
      });
      const ConversionResult r = ConvertImage(input, output, options, &progress);
      SetStageHookForTesting(nullptr);
      SetStripPixelThresholdForTesting(0);
      ASSERT_TRUE(pressed) << "the step never began";
      EXPECT_TRUE(r.stopped) << r.message;
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.database, nullptr);
      EXPECT_TRUE(r.message.empty()) << r.message;
      // The progress display opens before the first step, which then begins and stops.
      const std::vector<std::string> expected =
          std::string(step.stage) == "progress" ? std::vector<std::string>{"load", "done"} : std::vector<std::string>{"done"};
      EXPECT_EQ(after, expected);
      EXPECT_EQ(progress.starts, 1);
      EXPECT_EQ(progress.stops, 1);
      EXPECT_EQ(folder.listing(), (std::set<std::string>{"squares.png", "squares.dxf"}));
      std::FILE* f = std::fopen(output.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      char buf[256] = {};
      const size_t n = std::fread(buf, 1, sizeof buf, f);
      std::fclose(f);
      EXPECT_EQ(std::string(buf, n), old_bytes);
    }
  }
}

// Soft gradients under fine noise, nearly every pixel a colour of its own: tens of thousands of
// paths, which the tracer hands to the writer in several batches while it fits them.
Paint ColourNoise(unsigned width, unsigned height) {
  return [width, height](unsigned x, unsigned y) -> Rgba {
    uint32_t h = x * 2654435761u ^ (y + 7) * 40503u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    const auto level = [](int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); };
    return Rgba{level(int(y * 255 / height) + int(h % 48) - 24), level(int(x * 255 / width) + int(h / 48 % 48) - 24),
                level(96 + int(x * y % 131) + int(h / 2304 % 48) - 24), 255};
  };
}

TEST_F(ConvertTest, StopWhileThePathsAreStillBeingFittedSavesNothing) {
  Folder folder;
  const std::string input = folder.file("noise.bmp");
  ASSERT_TRUE(WritePicture(input, Format::Bmp, 300, 200, ColourNoise(300, 200)));
  ConversionOptions options;
  options.m_bIgnoreColor = 0;
  options.m_bCenterline = 0;
  options.m_nFileTypeSelection = 1;
  const std::string output = folder.file("noise.dxf");
  const std::string old_bytes = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  WriteText(output, old_bytes);
  // The writer's 2,000th stop test comes in the first batch, long before the last path is fitted:
  // the hundreds of paths written until then are a corner of the picture, not the picture.
  TestProgress early(2000);
  ConversionResult stopped = ConvertImage(input, output, options, &early);
  EXPECT_FALSE(stopped.ok);
  EXPECT_TRUE(stopped.stopped);
  EXPECT_EQ(stopped.database, nullptr);
  EXPECT_TRUE(stopped.message.empty()) << stopped.message;
  EXPECT_EQ(early.tests, 2000);
  EXPECT_EQ(Slurp(output), old_bytes);
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"noise.bmp", "noise.dxf"}));

  TestProgress never(-1);
  ConversionResult whole = ConvertImage(input, output, options, &never);
  ASSERT_TRUE(whole.ok) << whole.message;
  EXPECT_FALSE(whole.partial);
  EXPECT_GT(Polylines(*whole.database).size(), 20000u);
}

TEST_F(ConvertTest, BlackBackgroundWithTheCopyLeavesTheSettingAsChosenAndTracesAlike) {
  // Two conversions in a row with "Black" and the copy give the same drawing: the first one does
  // not turn the second one's background to white.
  Folder folder;
  const std::string input = folder.file("night.bmp");
  ASSERT_TRUE(WritePicture(input, Format::Bmp, kWidth, kHeight, Shapes(false, false)));
  ConversionOptions options;
  options.m_bWhiteBackground = 0;
  options.m_bIgnoreColor = 1;
  options.m_bCenterline = 0;
  options.m_nFileTypeSelection = 1;
  ConversionResult first = ConvertImage(input, folder.file("one.dxf"), options, nullptr);
  ConversionResult second = ConvertImage(input, folder.file("two.dxf"), options, nullptr);
  ASSERT_TRUE(first.ok && second.ok) << first.message << second.message;
  EXPECT_EQ(options.m_bWhiteBackground, 0);
  EXPECT_EQ(EntityCount(*first.database), EntityCount(*second.database));
  const kit::Extents e = second.database->model_extents();
  EXPECT_GE(e.min.x, kBar.x0 - 1.5);  // the black surround was not traced
  EXPECT_LE(e.max.y, double(kHeight) - kBar.y0 + 1.5);
}

}  // namespace

namespace {

// A small photo-like picture: soft gradients under fine noise, so that after JPEG compression
// nearly every pixel has a colour of its own and tracing in colour makes tens of thousands of
// layers, one per colour.
TEST_F(ConvertTest, APhotoInColourMakesALayerPerColour) {
  Folder folder;
  const std::string input = folder.file("photo.jpg");
  uint32_t seed = 12345;
  auto noise = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) % 64) - 32;
  };
  auto clamp = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  ASSERT_TRUE(WritePicture(input, Format::Jpeg, 280, 184, [&](unsigned x, unsigned y) -> Rgba {
    return {clamp(static_cast<int>(x) * 255 / 280 + noise()), clamp(static_cast<int>(y) * 255 / 184 + noise()),
            clamp(128 + static_cast<int>((x * y) % 97) + noise()), 255};
  }));
  ConversionOptions options;
  options.m_bIgnoreColor = 0;
  options.m_bCenterline = 0;
  options.m_nFileTypeSelection = 1;
  options.m_nVersionSelection = 4;
  ConversionResult result = ConvertImage(input, folder.file("photo.dxf"), options, nullptr);
  ASSERT_TRUE(result.ok) << result.message;
  const size_t layers = result.database->table(kit::TableKind::Layer).records.size();
  EXPECT_GT(layers, 10000u);
  // Every layer but layer 0 is one of the writer's, named in order.
  EXPECT_NE(result.database->find_record(kit::TableKind::Layer, "Layer" + std::to_string(layers - 1)), 0u);
  EXPECT_EQ(result.database->find_record(kit::TableKind::Layer, "Layer" + std::to_string(layers)), 0u);
  // Each polyline lies on a layer of the drawing.
  for (const kit::Polyline* p : Polylines(*result.database))
    ASSERT_NE(result.database->get<kit::LayerRecord>(p->layer), nullptr);
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"photo.jpg", "photo.dxf"}));
}

}  // namespace

namespace {

// A drawing a stop left unsaved is freed on a thread of its own, so that the conversion answers
// at once; the next conversion begins only once it is freed, and WaitForReleases waits for it.
TEST_F(ConvertTest, AnUnsavedDrawingIsFreedAsideAndTheNextConversionWaitsForIt) {
  std::atomic<bool> freed{false};
  std::thread::id freed_on;
  std::promise<void> go;
  std::shared_future<void> going = go.get_future().share();
  auto drawing = std::shared_ptr<kit::Database>(new kit::Database, [&, going](kit::Database* db) {
    going.wait();
    freed_on = std::this_thread::get_id();
    delete db;
    freed.store(true);
  });
  conversion_support::ReleaseInBackground(std::move(drawing));
  EXPECT_FALSE(freed.load());  // not freed by the caller: it returned while the release waits

  Folder folder;
  const std::string input = folder.file("squares.bmp");
  ASSERT_TRUE(WritePicture(input, Format::Bmp, 48, 32, Squares()));
  ConversionOptions options;
  options.m_nFileTypeSelection = 1;
  std::atomic<bool> freed_when_begun{false};
  std::atomic<bool> begun{false};
  SetStageHookForTesting([&](const char*) {
    if (!begun.exchange(true)) freed_when_begun.store(freed.load());
  });
  ConversionResult result;
  std::thread next([&] { result = ConvertImage(input, folder.file("squares.dxf"), options, nullptr); });
  go.set_value();
  next.join();
  SetStageHookForTesting(nullptr);
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_TRUE(begun.load());
  EXPECT_TRUE(freed_when_begun.load()) << "the next conversion began before the drawing was freed";
  EXPECT_NE(freed_on, std::this_thread::get_id());

  // Nothing left to wait for: returns at once.
  conversion_support::WaitForReleases();
  EXPECT_TRUE(freed.load());
}

}  // namespace

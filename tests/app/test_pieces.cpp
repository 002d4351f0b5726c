// Cutting a picture into pieces, converting the pieces into blocks side by side, the luminance
// threshold and the raw pixel dump.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include "app/convert.h"
#include "app/pieces.h"
#include "imaging/image.h"
#include "platform/resources.h"
#include "readers/readers.h"
#include "res/ids.h"
#include "res/strings.h"
#include "test_convert_fixtures.h"

using namespace convert_test;

namespace {

// Black shapes on white with edges well inside the pieces and some crossing the cuts: two bars
// and a ring. Pure black and white, so that the black-and-white pieces keep every pixel.
Paint Shapes(unsigned width, unsigned height) {
  // The lambda captures width and height by value, so the Paint stays valid after Shapes returns.
  // r is measured from the pixel's centre (x + 0.5, y + 0.5) to the picture's centre. For 420 x 60
  // the horizontal bar covers rows 12 to 20 and columns 10 to 409. The vertical bar covers columns
  // 115 to 126 and rows 8 to 51. The ring covers radii 15 to 21.
  return [width, height](unsigned x, unsigned y) -> Rgba {
    const double cx = width * 0.5, cy = height * 0.5, r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
    const bool bar = (y >= height / 5 && y < height / 5 + 9 && x >= 10 && x + 10 < width) ||
                     (x >= width / 3 - 25 && x < width / 3 - 13 && y >= 8 && y + 8 < height);
    const bool ring = r >= height * 0.25 && r <= height * 0.25 + 6;
    return bar || ring ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  };
}

// The picture's pixels as 0 (black) and 1 (white), row by row from the top; empty when it cannot
// be read or a pixel is neither black nor white.
std::vector<uint8_t> BlackAndWhite(const std::string& path, uint32_t* width = nullptr, uint32_t* height = nullptr) {
  // Any load failure or any pixel that is not an exact grey of 0 or 255 gives an empty vector. A
  // non-empty result therefore proves that the picture is pure black and white.
  imaging::Image image;
  if (!image.Load(path)) return {};
  std::vector<uint8_t> out;
  for (uint32_t y = 0; y < image.GetHeight(); ++y)
    for (uint32_t x = 0; x < image.GetWidth(); ++x) {
      const imaging::Color c = *image.GetPixelColor(x, y);
      if (c.red != c.green || c.green != c.blue || (c.red != 0 && c.red != 255)) return {};
      // The pushed value is 1 for white and 0 for black, one entry per pixel, in row order.
      out.push_back(c.red == 255);
    }
  // The sizes are written only on success, so callers must check for an empty result before
  // trusting w and h.
  if (width) *width = image.GetWidth();
  if (height) *height = image.GetHeight();
  return out;
}

class PiecesTest : public ::testing::Test {
 protected:
  // Every test in this suite runs after EnsureDrawingKit, so the individual tests need not call
  // it.
  void SetUp() override { EnsureDrawingKit(); }
};

}  // namespace

// All three counts divide 420 exactly (420, 140 and 60 pixels per piece). The joined pieces can
// therefore fill every column of the whole picture.
TEST_F(PiecesTest, DividingGivesBlackAndWhitePiecesThatMakeUpThePicture) {
  const unsigned width = 420, height = 60;
  for (int count : {1, 3, 7}) {
    SCOPED_TRACE(count);
    Folder folder;
    const std::string input = folder.file("plan.png");
    ASSERT_TRUE(WritePicture(input, Format::Png, width, height, Shapes(width, height)));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> whole = BlackAndWhite(input, &w, &h);
    ASSERT_FALSE(whole.empty());

    CDivdeBitmap divider;
    // The stale entry checks that Divide replaces the vector's contents rather than appending to
    // them, since the size must end up equal to count.
    std::vector<std::string> paths = {"stale entry"};
    imaging::Status s = divider.Divide(count, input, paths);
    ASSERT_TRUE(s) << s.message;
    // The strip width is kept unrounded, as width / count in double, so later code can place
    // pieces at fractional offsets.
    EXPECT_DOUBLE_EQ(divider.m_dStripWidth, double(width) / count);
    ASSERT_EQ(paths.size(), size_t(count));
    const unsigned strip = width / count;
    std::vector<uint8_t> joined(whole.size());
    for (int i = 0; i < count; ++i) {
      // Pieces are named A_<index>.bmp, counting from 0, in the input picture's folder.
      EXPECT_EQ(paths[i], folder.file("A_" + std::to_string(i) + ".bmp"));
      uint32_t pw = 0, ph = 0;
      const std::vector<uint8_t> piece = BlackAndWhite(paths[i], &pw, &ph);
      ASSERT_FALSE(piece.empty()) << paths[i] << " is not black and white";
      EXPECT_EQ(pw, strip);
      EXPECT_EQ(ph, height);
      // Each piece's pixel (x, y) lands at column i * strip + x of the whole row.
      for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < strip; ++x) joined[y * width + i * strip + x] = piece[y * strip + x];
    }
    // Equality with the whole picture shows that the pieces tile it with no pixel lost, shifted or
    // turned grey.
    EXPECT_EQ(joined, whole);
  }
}

TEST_F(PiecesTest, TheLastPieceIsStretchedToTheCommonWidth) {
  Folder folder;
  const std::string input = folder.file("wide.bmp");
  // Columns 666 .. 999 black: the last piece is all black whatever the stretching.
  ASSERT_TRUE(WritePicture(input, Format::Bmp, 1000, 20, [](unsigned x, unsigned) {
    return x >= 666 ? Rgba{0, 0, 0, 255} : Rgba{255, 255, 255, 255};
  }));
  CDivdeBitmap divider;
  std::vector<std::string> paths;
  ASSERT_TRUE(divider.Divide(3, input, paths));
  // With 1000 columns in 3 pieces the unrounded width is 333.33..., yet each piece file is 333
  // pixels wide.
  EXPECT_DOUBLE_EQ(divider.m_dStripWidth, 1000.0 / 3);
  ASSERT_EQ(paths.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> piece = BlackAndWhite(paths[i], &w, &h);
    ASSERT_FALSE(piece.empty());
    EXPECT_EQ(w, 333u);
    EXPECT_EQ(h, 20u);
    // White is counted as 1 in BlackAndWhite's encoding. The first two pieces must be entirely
    // white and the third entirely black. So the pieces must split at column 666 exactly, whatever
    // the resampling does.
    const size_t white = std::count(piece.begin(), piece.end(), 1);
    EXPECT_EQ(white, i < 2 ? piece.size() : 0u) << i;
  }
}

TEST_F(PiecesTest, ExistingNamesAreLeftAloneAndOtherNamesUsed) {
  Folder folder;
  const std::string input = folder.file("plan.png");
  ASSERT_TRUE(WritePicture(input, Format::Png, 90, 30, Shapes(90, 30)));
  // The file takes the name the second piece would normally get.
  WriteText(folder.file("A_1.bmp"), "the user's own file");
  CDivdeBitmap divider;
  std::vector<std::string> paths;
  ASSERT_TRUE(divider.Divide(3, input, paths));
  ASSERT_EQ(paths.size(), 3u);
  EXPECT_EQ(paths[0], folder.file("A_0.bmp"));
  // Piece 2 gets some other name rather than overwriting the existing file.
  EXPECT_NE(paths[1], folder.file("A_1.bmp"));
  // An rfind at position 0 tests that the string starts with the prefix, so the substitute name
  // lies in the same folder.
  EXPECT_EQ(paths[1].rfind(folder.file(""), 0), 0u);  // in the same folder
  EXPECT_EQ(Slurp(folder.file("A_1.bmp")), "the user's own file");
  // The substitute piece must still be a readable black-and-white picture.
  EXPECT_FALSE(BlackAndWhite(paths[1]).empty());
}

TEST_F(PiecesTest, AFailedPieceIsReportedAndNoPieceIsLeft) {
  Folder folder;
  const std::string input = folder.file("plan.png");
  ASSERT_TRUE(WritePicture(input, Format::Png, 90, 30, Shapes(90, 30)));
  // Every name piece 2 could take is somebody's file already.
  WriteText(folder.file("A_1.bmp"), "x");
  // These are A_1.bmp and A_1-2.bmp through A_1-1000.bmp.
  for (int i = 2; i <= 1000; ++i) WriteText(folder.file("A_1-" + std::to_string(i) + ".bmp"), "x");
  // Taking the listing after the blockers are written means the check below proves two things. The
  // already-written piece 1 is removed, and no blocker is touched.
  const std::set<std::string> before = folder.listing();
  CDivdeBitmap divider;
  std::vector<std::string> paths;
  imaging::Status s = divider.Divide(3, input, paths);
  EXPECT_FALSE(s);
  // The message must name which piece failed, counted from 1, out of the total.
  EXPECT_NE(s.message.find("Piece 2 of 3"), std::string::npos) << s.message;
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(folder.listing(), before);

  // Pieces narrower than a pixel.
  s = divider.Divide(91, input, paths);
  EXPECT_FALSE(s);
  EXPECT_TRUE(paths.empty());
  EXPECT_EQ(folder.listing(), before);
  // A count of zero is refused, and so is an input that does not exist.
  EXPECT_FALSE(divider.Divide(0, input, paths));
  EXPECT_FALSE(divider.Divide(2, folder.file("missing.png"), paths));
}

namespace {

struct Segment {
  // This is a straight edge from (x0, y0) to (x1, y1) in drawing coordinates.
  double x0, y0, x1, y1;
};

double Distance(double px, double py, const Segment& s) {
  // Distance projects the point onto the segment's line and clamps the parameter t to [0, 1], so
  // the nearest point stays on the segment. A zero-length segment uses t = 0, which is the
  // distance to its start. For the segment (0,0)-(10,0) and the point (15,3), t = 1.5 clamps to 1
  // and the distance is hypot(-5, -3) ≈ 5.83.
  const double dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((px - s.x0) * dx + (py - s.y0) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(s.x0 + t * dx - px, s.y0 + t * dy - py);
}

// Every polyline edge of a block record, moved by (dx, dy).
void AddSegments(const kit::Database& db, kit::Handle block, double dx, std::vector<Segment>& out,
                 std::vector<std::pair<double, double>>& points) {
  // Only polylines contribute. Entities of any other kind in the block are skipped.
  for (const kit::Entity* e : db.entities(block)) {
    const auto* p = dynamic_cast<const kit::Polyline*>(e);
    if (!p) continue;
    const size_t n = p->vertices.size();
    for (size_t i = 0; i < n; ++i) {
      const auto& a = p->vertices[i];
      // The modulo wraps the last vertex back to the first. That closing edge is added only when
      // the polyline is closed.
      const auto& b = p->vertices[(i + 1) % n];
      if (i + 1 < n || p->closed()) out.push_back({a.x + dx, a.y, b.x + dx, b.y});
      // Every vertex is recorded as a point, with only x shifted by dx and y kept as it is.
      points.emplace_back(a.x + dx, a.y);
    }
  }
}

// The largest distance from a point of `points` to the segments, leaving out points within
// `margin` of a cut.
double WorstDistance(const std::vector<std::pair<double, double>>& points, const std::vector<Segment>& segments,
                     const std::vector<double>& cuts, double margin) {
  // A point closer than margin to any cut is skipped. Each remaining point contributes its
  // distance to the nearest segment. The result is the largest of those distances: 0 with no
  // points counted, and infinity if points remain but there are no segments.
  double worst = 0;
  for (auto [x, y] : points) {
    bool near_cut = false;
    for (double c : cuts) near_cut = near_cut || std::fabs(x - c) <= margin;
    if (near_cut) continue;
    double best = std::numeric_limits<double>::infinity();
    for (const Segment& s : segments) best = std::min(best, Distance(x, y, s));
    worst = std::max(worst, best);
  }
  return worst;
}

}  // namespace

TEST_F(PiecesTest, ConvertedPiecesAreBlocksSideBySideThatMatchTheWholeTrace) {
  const unsigned width = 420, height = 90;
  for (int type : {1, 0}) {  // DXF, then DWG
    SCOPED_TRACE(type == 0 ? "DWG" : "DXF");
    Folder folder;
    const std::string input = folder.file("plan.png");
    ASSERT_TRUE(WritePicture(input, Format::Png, width, height, Shapes(width, height)));
    ConversionOptions options;
    // Centreline tracing is switched off, so the pieces and the whole are traced the same way and
    // their vertices can be compared.
    options.m_bCenterline = 0;
    options.m_nFileTypeSelection = type;
    options.m_nVersionSelection = 4;  // AC1015

    // The whole picture's trace, for comparison.
    const std::string whole_output = folder.file(type ? "whole.dxf" : "whole.dwg");
    // The whole picture's trace serves only as the reference the pieces' geometry is measured
    // against.
    ConversionResult whole = ConvertImage(input, whole_output, options, nullptr);
    ASSERT_TRUE(whole.ok) << whole.message;

    CDivdeBitmap divider;
    std::vector<std::string> paths;
    ASSERT_TRUE(divider.Divide(3, input, paths));
    const std::string output = folder.file(type ? "pieces.dxf" : "pieces.dwg");
    // The pieces are converted using the divider's unrounded strip width and the piece paths from
    // Divide.
    ConversionResult result = ConvertPieces(divider.m_dStripWidth, output, paths, options, nullptr);
    ASSERT_TRUE(result.ok) << result.message;
    ASSERT_TRUE(result.database);
    // Only the input and the two drawings remain, so ConvertPieces has removed all three piece
    // files.
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.png", whole_output.substr(whole_output.rfind('/') + 1),
                                                        output.substr(output.rfind('/') + 1)}));

    const kit::Database& db = *result.database;
    std::vector<Segment> piece_segments, whole_segments;
    std::vector<std::pair<double, double>> piece_points, whole_points;
    int references = 0;
    // Model space must hold exactly one block reference per piece and nothing else.
    for (const kit::Entity* e : db.entities(db.model_space())) {
      const auto* ref = dynamic_cast<const kit::BlockReference*>(e);
      ASSERT_NE(ref, nullptr) << "model space holds only the references";
      const auto& record = db.at<kit::BlockRecord>(ref->block);
      EXPECT_EQ(record.name, PieceBlockName(references));
      // Reference i sits at x = i * 140 (0, 140 and 280 for 420 / 3), in the same order as the
      // block names.
      EXPECT_DOUBLE_EQ(ref->position.x, references * (width / 3.0));
      EXPECT_EQ(ref->position.y, 0);
      EXPECT_GT(db.entities(ref->block).size(), 0u);
      // Shifting each block's geometry by its reference's x puts all pieces back into the whole
      // picture's coordinates.
      AddSegments(db, ref->block, ref->position.x, piece_segments, piece_points);
      ++references;
    }
    EXPECT_EQ(references, 3);
    AddSegments(*whole.database, whole.database->model_space(), 0, whole_segments, whole_points);
    // The cuts fall at x = 140 and x = 280. Points within 3 units of a cut are left out, because
    // each piece is traced alone and its outline there ends at the piece border.
    const std::vector<double> cuts = {width / 3.0, 2 * width / 3.0};
    // The check runs both ways: every piece vertex lies within 2 units of the whole trace, and
    // every vertex of the whole trace lies within 2 units of the pieces.
    EXPECT_LE(WorstDistance(piece_points, whole_segments, cuts, 3), 2.0);
    EXPECT_LE(WorstDistance(whole_points, piece_segments, cuts, 3), 2.0);

    // Each drawing is read back by two separate readers chosen by its format. r.ran must hold, so
    // a reader that could not be run counts as a failure rather than a pass.
    std::vector<readers::Reader> chosen = type ? std::vector<readers::Reader>{readers::Reader::Ezdxf, readers::Reader::Libdxfrw}
                                               : std::vector<readers::Reader>{readers::Reader::Libredwg, readers::Reader::Libdxfrw};
    for (readers::Reader reader : chosen) {
      readers::Result r = readers::read(reader, output);
      SCOPED_TRACE(r.raw);
      ASSERT_TRUE(r.ran);
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(r.count("INSERT"), 3);
    }
    if (type == 1) {
      const std::string text = Slurp(output);
      // The DXF text must hold each block name on a line of its own.
      for (int i = 0; i < 3; ++i) EXPECT_NE(text.find("\nQz_sub_" + std::to_string(i) + "\n"), std::string::npos);
    }
  }
}

namespace {

// The shapes, width x height, written as "plan.png" in the folder and cut into three pieces: the
// pieces' paths, none when that could not be done.
std::vector<std::string> ShapesInThreePieces(const Folder& folder, unsigned width, unsigned height,
                                             CDivdeBitmap& divider) {
  // An empty result means either the picture could not be written or Divide failed. The caller's
  // divider keeps the strip width for the conversion.
  std::vector<std::string> paths;
  const std::string input = folder.file("plan.png");
  if (!WritePicture(input, Format::Png, width, height, Shapes(width, height)) || !divider.Divide(3, input, paths))
    return {};
  return paths;
}

}  // namespace

TEST_F(PiecesTest, AnUndecodablePieceIsReportedAndNoPieceIsLeft) {
  Folder folder;
  const std::string input = folder.file("plan.png");
  CDivdeBitmap divider;
  std::vector<std::string> paths = ShapesInThreePieces(folder, 90, 30, divider);
  ASSERT_EQ(paths.size(), 3u);
  // Piece 2's file is replaced with text, so it can no longer be decoded as a picture.
  WriteText(paths[1], "BM but not a picture");
  ConversionOptions options;
  options.m_nFileTypeSelection = 1;
  ConversionResult result = ConvertPieces(divider.m_dStripWidth, folder.file("out.dxf"), paths, options, nullptr);
  EXPECT_FALSE(result.ok);
  // No drawing is produced at all. The listing shows that every piece, the undecodable one
  // included, has been removed.
  EXPECT_FALSE(result.has_drawing);
  EXPECT_NE(result.message.find("Piece 2 of 3"), std::string::npos) << result.message;
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.png"}));

  // A drawing that cannot be saved: reported, and the pieces are gone too.
  ASSERT_TRUE(divider.Divide(2, input, paths));
  // The output folder does not exist, so the failure happens only at saving, after every piece has
  // been traced.
  result = ConvertPieces(divider.m_dStripWidth, folder.file("no/such/folder/out.dxf"), paths, options, nullptr);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.message.find("could not be saved"), std::string::npos) << result.message;
  EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.png"}));
}

namespace {

// A progress display whose "Stop" the test presses.
class PressableProgress : public ConversionProgress {
 public:
  // stop_ points at this object's own flag_. The conversion sees the press through GetStopObject,
  // and the flag is set with an atomic store.
  PressableProgress() { stop_.m_pThread = &flag_; }
  void StartProgress() override {}
  void StopProgress() override {}
  const StopObject* GetStopObject() const override { return &stop_; }
  void PressStop() { flag_.m_bStop.store(1); }

 private:
  StopFlagHolder flag_;
  StopObject stop_;
};

}  // namespace

TEST_F(PiecesTest, StopOrMemoryRunningShortDuringAPieceIsHeededAsInAConversion) {
  struct Row {
    const char* name;
    bool memory;  // else "Stop" is pressed
    int piece;    // while which piece is traced
  };
  for (const Row& r : {Row{"Stop while piece 2 is traced", false, 2}, Row{"memory short while piece 2 is traced", true, 2},
                       Row{"Stop while piece 1 is traced", false, 1}}) {
    SCOPED_TRACE(r.name);
    Folder folder;
    CDivdeBitmap divider;
    const std::vector<std::string> paths = ShapesInThreePieces(folder, 180, 60, divider);
    ASSERT_EQ(paths.size(), 3u);
    const std::string output = folder.file("out.dxf");
    // The older drawing lets each case check whether the output file was replaced.
    WriteText(output, "an older drawing");
    PressableProgress progress;
    int traces = 0;
    bool short_of_memory = false;
    // The hook counts each "trace" stage beginning. Only at the r.piece-th one does it either mark
    // memory as short or press Stop.
    SetStageHookForTesting([&](const char* stage) {
      if (std::strcmp(stage, "trace") != 0 || ++traces != r.piece) return;
      if (r.memory)
        short_of_memory = true;
      else
        progress.PressStop();
    });
    // The available memory reads as 0 only after the chosen trace has begun.
    SetAvailableMemoryHookForTesting([&]() -> int64_t { return short_of_memory ? 0 : -1; });
    ConversionOptions options;
    options.m_nFileTypeSelection = 1;
    ConversionResult result = ConvertPieces(divider.m_dStripWidth, output, paths, options, &progress);
    // Both hooks are cleared before any assertion below, so a failing check cannot leave them
    // active for the next row or test.
    SetStageHookForTesting(nullptr);
    SetAvailableMemoryHookForTesting(nullptr);
    if (r.memory) {
      EXPECT_FALSE(result.ok);
      // Running short of memory is a failure that names the piece and keeps the older drawing.
      EXPECT_NE(result.message.find("Piece 2 of 3"), std::string::npos) << result.message;
      EXPECT_NE(result.message.find("not enough memory"), std::string::npos) << result.message;
      EXPECT_EQ(Slurp(output), "an older drawing");
    } else if (r.piece == 1) {
      // No block made: nothing is saved, the older drawing stays.
      EXPECT_TRUE(result.stopped) << result.message;
      EXPECT_FALSE(result.ok);
      EXPECT_EQ(Slurp(output), "an older drawing");
    } else {
      // The blocks made before the stop are saved: piece 1 alone.
      ASSERT_TRUE(result.ok) << result.message;
      const kit::Database& db = *result.database;
      ASSERT_EQ(db.entities(db.model_space()).size(), 1u);
      const auto* ref = dynamic_cast<const kit::BlockReference*>(db.entities(db.model_space())[0]);
      ASSERT_NE(ref, nullptr);
      EXPECT_EQ(db.at<kit::BlockRecord>(ref->block).name, PieceBlockName(0));
    }
    // The count shows that no piece after the one where Stop or the memory shortage hit began
    // tracing.
    EXPECT_EQ(traces, r.piece);
    // In every row all three piece files are gone, whether the run failed, stopped or saved.
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.png", "out.dxf"}));
  }
}

// A termination signal while the pieces are converted (while the first one's paths are written,
// as the second one is traced, as the drawing is saved) removes every piece and the
// black-and-white copy of the one under way, as it removes a conversion's temporaries, and still
// ends the process as the signal does.
TEST_F(PiecesTest, TerminationWhileThePiecesAreConvertedLeavesNoPieceBehind) {
  for (const char* stage : {"write", "trace", "save"}) {
    SCOPED_TRACE(stage);
    Folder folder;
    CDivdeBitmap divider;
    const std::vector<std::string> paths = ShapesInThreePieces(folder, 180, 60, divider);
    ASSERT_EQ(paths.size(), 3u);
    int fds[2];
    // The child writes one byte into the pipe once it reaches the stage, and the parent blocks on
    // reading it.
    ASSERT_EQ(pipe(fds), 0);
    // Flushing every stdio stream before fork keeps buffered output from being written twice, once
    // by each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int tell = fds[1];
      int traces = 0;
      const std::string wanted = stage;
      // At the first piece's paths, the second piece's tracing, or the save: the child waits
      // there for the signal.
      SetStageHookForTesting([&](const char* now) {
        // For "trace", only the second beginning counts, so the signal arrives while piece 2 is
        // traced and piece 1's block exists.
        if (wanted != now || (wanted == "trace" && ++traces != 2)) return;
        // After announcing itself, the child sleeps in pause() until the signal comes. A failed
        // write ends it with status 4.
        if (write(tell, "s", 1) < 0) _exit(4);
        pause();
      });
      ConversionOptions options;
      options.m_nFileTypeSelection = 1;
      ConvertPieces(divider.m_dStripWidth, folder.file("out.dxf"), paths, options, nullptr);
      // Reaching this exit means the conversion returned instead of waiting. The child then ends
      // normally, and the WIFSIGNALED check below fails.
      _exit(2);
    }
    close(fds[1]);
    char c = 0;
    // read returns 1 only if the child wrote the byte. If the child exits first, its closed end
    // makes read return 0.
    const bool reached = read(fds[0], &c, 1) == 1;
    close(fds[0]);
    // The signal is sent and the child reaped before any assertion, so a failed check never leaves
    // the child running.
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(reached);
    // The child must end by SIGTERM itself, not by one of its _exit codes.
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    // Only the input is left: the pieces, the black-and-white copy and any partial drawing are all
    // gone.
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.png"}));
  }
}

// Memory running out anywhere (here: an allocation failing as a stage begins) gives the memory
// message, whichever way the picture is converted, and leaves nothing behind but an older
// drawing, as it was.
TEST_F(PiecesTest, AFailureToAllocateGivesTheMemoryMessageOnEveryPath) {
  enum class Path { kWhole, kStrips, kPieces };
  struct Case {
    Path path;
    const char* stage;
    int at;  // the stage's how-manieth beginning fails
  };
  // at picks which beginning of the stage fails. For example, {kStrips, "cut", 3} throws at the
  // third time "cut" begins.
  const Case cases[] = {
      {Path::kWhole, "load", 1},   {Path::kWhole, "flatten", 1}, {Path::kWhole, "trace", 1},
      {Path::kWhole, "write", 1},  {Path::kWhole, "save", 1},    {Path::kStrips, "cut", 3},
      {Path::kStrips, "trace", 2}, {Path::kPieces, "trace", 2},  {Path::kPieces, "write", 1},
      {Path::kPieces, "save", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.path)) + " " + c.stage + " " + std::to_string(c.at));
    Folder folder;
    CDivdeBitmap divider;
    std::vector<std::string> paths = ShapesInThreePieces(folder, 180, 60, divider);
    ASSERT_EQ(paths.size(), 3u);
    // For the whole-picture paths the pieces are deleted at once, so the final listing only has to
    // account for that path's own temporaries.
    if (c.path != Path::kPieces)
      for (const std::string& piece : paths) std::remove(piece.c_str());
    const std::string output = folder.file("out.dxf");
    WriteText(output, "an older drawing");
    int seen = 0;
    SetStageHookForTesting([&](const char* stage) {
      // The hook throws std::bad_alloc on the chosen beginning of the chosen stage and on no
      // other.
      if (std::strcmp(stage, c.stage) == 0 && ++seen == c.at) throw std::bad_alloc();
    });
    // The strip threshold is set only for the strip path. It is reset to 0 afterwards, before any
    // assertion.
    SetStripPixelThresholdForTesting(c.path == Path::kStrips ? 1000 : 0);
    ConversionOptions options;
    options.m_nFileTypeSelection = 1;
    options.m_bCenterline = 0;
    const ConversionResult result = c.path == Path::kPieces
                                        ? ConvertPieces(divider.m_dStripWidth, output, paths, options, nullptr)
                                        : ConvertImage(folder.file("plan.png"), output, options, nullptr);
    SetStageHookForTesting(nullptr);
    SetStripPixelThresholdForTesting(0);
    // seen equal to at confirms that the failing stage was really reached, so the case did not
    // pass vacuously.
    EXPECT_EQ(seen, c.at);
    EXPECT_FALSE(result.ok);
    // The message must start with the no-memory resource text, whatever the path.
    EXPECT_EQ(result.message.rfind(res::load_string(res::kIdsNoMemory), 0), 0u) << result.message;
    EXPECT_EQ(Slurp(output), "an older drawing");
    EXPECT_EQ(folder.listing(), (std::set<std::string>{"plan.png", "out.dxf"}));
  }
}

// What cutting and converting pieces tells the user comes in the resources' language, like the
// conversion's own messages: the text, the piece it is about, and the reason.
TEST_F(PiecesTest, WhatThePiecesTellIsInTheUsersLanguage) {
  struct Case {
    const char* name;
    int text;                // the message's first line
    const char* piece;       // the piece it names, French; null when it names none
    const char* not_english; // a word of the English text that must not be left
  };
  const Case cases[] = {
      {"an undecodable piece", res::kIdsPictureUnprepared, "Morceau 2 sur 3", "Piece"},
      {"a drawing that cannot be saved", res::kIdsDrawingUnsaved, nullptr, "could not"},
      {"memory short while piece 2 is traced", res::kIdsNoMemory, "Morceau 2 sur 3", "memory"},
      {"no free name for piece 2", res::kIdsNoTemporaryFile, "Morceau 2 sur 3", "Piece"},
      {"more pieces than pixels", res::kIdsPictureUnprepared, nullptr, "narrow"},
  };
  // French resources stay selected for every case and are cleared after the loop.
  platform::set_resource_language(platform::Language::French);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder folder;
    CDivdeBitmap divider;
    const std::string input = folder.file("plan.png");
    ASSERT_TRUE(WritePicture(input, Format::Png, 90, 30, Shapes(90, 30)));
    std::vector<std::string> paths;
    ConversionOptions options;
    options.m_nFileTypeSelection = 1;
    std::string output = folder.file("out.dxf");
    bool short_of_memory = false;
    int traces = 0;
    std::string message;
    const std::string name = c.name;
    // The first two cases fail inside Divide, and only its message is checked. The others divide
    // successfully and then fail in ConvertPieces.
    if (name == "no free name for piece 2") {
      WriteText(folder.file("A_1.bmp"), "x");
      // These are the same occupied names as in the earlier failed-piece test, so piece 2 finds no
      // free name.
      for (int i = 2; i <= 1000; ++i) WriteText(folder.file("A_1-" + std::to_string(i) + ".bmp"), "x");
      message = divider.Divide(3, input, paths).message;
    } else if (name == "more pieces than pixels") {
      message = divider.Divide(91, input, paths).message;
    } else {
      ASSERT_TRUE(divider.Divide(3, input, paths));
      if (name == "an undecodable piece") WriteText(paths[1], "BM but not a picture");
      if (name == "a drawing that cannot be saved") output = folder.file("no/such/folder/out.dxf");
      SetStageHookForTesting([&](const char* stage) {
        // The memory shortage is armed only in its own case, on the second trace.
        if (std::strcmp(stage, "trace") == 0 && ++traces == 2 && name == "memory short while piece 2 is traced")
          short_of_memory = true;
      });
      SetAvailableMemoryHookForTesting([&]() -> int64_t { return short_of_memory ? 0 : -1; });
      const ConversionResult result = ConvertPieces(divider.m_dStripWidth, output, paths, options, nullptr);
      SetStageHookForTesting(nullptr);
      SetAvailableMemoryHookForTesting(nullptr);
      EXPECT_FALSE(result.ok);
      message = result.message;
    }
    // The message must begin with the French text of the expected resource. A following piece
    // name, if any, must be in French too.
    EXPECT_EQ(message.rfind(res::load_string(c.text, platform::Language::French), 0), 0u) << message;
    if (c.piece) {
      EXPECT_NE(message.find(c.piece), std::string::npos) << message;
    }
    // The English word must not appear anywhere, which shows that no part of the message fell back
    // to English.
    EXPECT_EQ(message.find(c.not_english), std::string::npos) << message;
  }
  platform::clear_resource_language();
}

TEST_F(PiecesTest, ThresholdTurnsEveryPixelBlackOrWhiteByLuminance) {
  struct Sample {
    Rgba colour;
    bool white;
  };
  const Sample samples[] = {
      {{230, 230, 230, 255}, true},   // L = 0.902
      {{229, 229, 229, 255}, false},  // L = 0.898
      {{255, 255, 255, 255}, true},  {{0, 0, 0, 255}, false},
      {{255, 255, 0, 255}, false},    // 0.886
      {{255, 255, 200, 255}, true},   // 0.975
      {{0, 255, 255, 255}, false},    {{255, 0, 255, 255}, false},
  };
  // n is the number of samples, and column x of the picture gets sample x.
  const unsigned n = sizeof samples / sizeof samples[0];
  for (Format format : {Format::Bmp, Format::Png}) {
    Folder folder;
    // The extensions differ in case and kind to check naming. "Scan.BMP" gives "Scan_x1.bmp",
    // replacing the BMP extension, while "scan.png" gives "scan.png_x1.bmp", keeping the whole
    // name.
    const std::string input = folder.file(format == Format::Bmp ? "Scan.BMP" : "scan.png");
    // Each of the 3 rows repeats the same samples, so every row must give the same result.
    ASSERT_TRUE(WritePicture(input, format, n, 3, [&](unsigned x, unsigned) { return samples[x].colour; }));
    std::string error;
    const std::string result = ThresholdToMonochrome(input, &error);
    ASSERT_FALSE(result.empty()) << error;
    EXPECT_EQ(result, folder.file(format == Format::Bmp ? "Scan_x1.bmp" : "scan.png_x1.bmp"));
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> pixels = BlackAndWhite(result, &w, &h);
    ASSERT_EQ(pixels.size(), size_t(n) * 3);
    for (unsigned y = 0; y < 3; ++y)
      for (unsigned x = 0; x < n; ++x) EXPECT_EQ(pixels[y * n + x], samples[x].white) << x;
  }

  // A grey picture, and a result name that exists already.
  Folder folder;
  const std::string input = folder.file("grey.bmp");
  // The image is a 256 x 1, 8-bit palettised picture whose palette entry i is grey i and whose
  // pixel i uses index i, making a full grey ramp.
  FIBITMAP* grey = FreeImage_Allocate(256, 1, 8);
  RGBQUAD* palette = FreeImage_GetPalette(grey);
  for (unsigned i = 0; i < 256; ++i) {
    palette[i].rgbRed = palette[i].rgbGreen = palette[i].rgbBlue = BYTE(i);
    FreeImage_GetScanLine(grey, 0)[i] = BYTE(i);
  }
  ASSERT_TRUE(FreeImage_Save(FIF_BMP, grey, input.c_str(), 0));
  FreeImage_Unload(grey);
  // The usual result name is taken, so ThresholdToMonochrome must pick another name and leave this
  // file unchanged.
  WriteText(folder.file("grey_x1.bmp"), "keep me");
  const std::string result = ThresholdToMonochrome(input);
  ASSERT_FALSE(result.empty());
  EXPECT_NE(result, folder.file("grey_x1.bmp"));
  EXPECT_EQ(Slurp(folder.file("grey_x1.bmp")), "keep me");
  const std::vector<uint8_t> pixels = BlackAndWhite(result);
  ASSERT_EQ(pixels.size(), 256u);
  // Greys 230 and up turn white and 229 and below turn black, which matches the 230 / 229 samples
  // above.
  for (unsigned i = 0; i < 256; ++i) EXPECT_EQ(pixels[i], i >= 230) << i;

  std::string error;
  // A missing input gives an empty path and fills the error text.
  EXPECT_TRUE(ThresholdToMonochrome(folder.file("missing.bmp"), &error).empty());
  EXPECT_FALSE(error.empty());
}

TEST(DumpBitmap, WritesTheHeaderLineAndThePixelBytes) {
  for (unsigned planes : {1u, 3u}) {
    // A 5 x 2 bitmap holds 10 * planes pixel bytes.
    TraceBitmap bitmap = bitmap_init(nullptr, 5, 2, planes);
    // Byte i is set to i * 7 + 1, truncated to 8 bits, so the bytes are distinct enough to catch
    // reordering.
    for (size_t i = 0; i < bitmap_byte_count(bitmap); ++i) bitmap.pixels[i] = uint8_t(i * 7 + 1);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The return value counts only the pixel bytes, not the header line.
    EXPECT_EQ(DumpBitmap(bitmap, file), size_t(10) * planes);
    std::rewind(file);
    std::string all;
    for (int c; (c = std::fgetc(file)) != EOF;) all += char(c);
    std::fclose(file);
    const std::string header = "w=5, h=2, np=" + std::to_string(planes) + "\n";
    ASSERT_EQ(all.substr(0, header.size()), header);
    // The header line is followed by exactly the pixel bytes, unchanged and in memory order.
    EXPECT_EQ(all.substr(header.size()), std::string(reinterpret_cast<char*>(bitmap.pixels), bitmap_byte_count(bitmap)));
    bitmap_free_pixels(bitmap);
  }
}

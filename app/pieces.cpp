#include "app/pieces.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <memory>

#include "app/conversion_support.h"
#include "imaging/bmp_file.h"
#include "imaging/image.h"
#include "kit/error.h"
#include "kit/objects.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace {

using conversion_support::BitmapPtr;
using conversion_support::ConversionStop;
using conversion_support::Failure;
using conversion_support::NewTraceOptions;
using conversion_support::ProgressRun;
using conversion_support::Quoted;
using conversion_support::StepEnd;
using conversion_support::TraceIntoDrawing;
using conversion_support::TraceOptionsPtr;

// The folder part of a path: up to and including its last '/'; a path without one is used whole.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

// Removes the files when it goes, unless they were kept.
class FilesToRemove {
 public:
  FilesToRemove() = default;
  FilesToRemove(const FilesToRemove&) = delete;
  FilesToRemove& operator=(const FilesToRemove&) = delete;
  ~FilesToRemove() {
    for (const std::string& path : paths_) std::remove(path.c_str());
  }
  void Add(const std::string& path) { paths_.push_back(path); }
  void Keep() { paths_.clear(); }

 private:
  std::vector<std::string> paths_;
};

// One piece: the columns of the picture from `left`, `columns` wide, stretched to `width` and made
// black and white, written at `path`.
imaging::Status MakePiece(const imaging::Image& picture, uint32_t left, uint32_t columns, uint32_t width,
                          const std::string& path) {
  imaging::Image piece;
  imaging::Status s = picture.Crop(left, 0, static_cast<int64_t>(left) + columns - 1,
                                   static_cast<int64_t>(picture.GetHeight()) - 1, piece);
  if (s && columns != width) s = piece.Rescale(width, picture.GetHeight(), piece);
  if (s) s = piece.ConvertWB();
  if (s) s = piece.Dither(1);
  if (s) s = piece.Save(path);
  return s;
}

// Traces one piece into the builder with the conversion's one trace step, through a
// black-and-white copy of it when the colours are ignored.
imaging::Status TracePieceLocked(CNewDwg& builder, const std::string& piece, const ConversionOptions& options,
                                 const ConversionStop& stop) {
  FilesToRemove copies;
  std::string traced = piece;
  bool white_background = options.m_bWhiteBackground != 0;
  std::string error;
  if (options.m_bIgnoreColor) {
    const std::string copy = ReserveTemporaryFile(MonochromeCopyName(piece), &error);
    if (copy.empty()) return imaging::Status::Error("Cannot make a temporary file beside " + Quoted(piece) + ": " + error);
    copies.Add(copy);
    imaging::Status made = MakeMonochromeCopy(piece, copy, options.m_bWhiteBackground);
    if (!made) return imaging::Status::Error("Cannot make the black-and-white copy of " + Quoted(piece) + ": " + made.message);
    traced = copy;
    white_background = true;
  }
  BitmapPtr bitmap(ReadBitmapForTracing(traced, &error));
  if (!bitmap) return imaging::Status::Error("Cannot read the piece " + Quoted(piece) + ": " + error);
  TraceOptionsPtr trace_options = NewTraceOptions(options.m_bCenterline != 0, white_background);
  if (!trace_options) return imaging::Status::Error("Out of memory while preparing the tracing");
  std::string failure;
  if (TraceIntoDrawing(std::move(bitmap), *trace_options, builder, stop, 0, piece, piece, &failure) == StepEnd::kFailed)
    return imaging::Status::Error(failure);
  return imaging::Status::Ok();
}

}  // namespace

imaging::Status CDivdeBitmap::Divide(int count, const std::string& path, std::vector<std::string>& paths) {
  paths.clear();
  if (count < 1) return imaging::Status::Error("A picture is cut into one piece or more, not " + std::to_string(count) + ".");
  imaging::Image picture;
  imaging::Status loaded = picture.Load(path);
  if (!loaded) return imaging::Status::Error("Cannot read the picture " + Quoted(path) + ": " + loaded.message);
  const uint32_t width = picture.GetWidth();
  m_dStripWidth = static_cast<double>(width) / count;
  const uint32_t strip = static_cast<uint32_t>(m_dStripWidth);
  if (strip == 0)
    return imaging::Status::Error("The picture is " + std::to_string(width) + " pixels wide: too narrow for " +
                                  std::to_string(count) + " pieces.");
  const std::string folder = FolderPart(path);

  FilesToRemove written;
  std::vector<std::string> made;
  for (int s = 0; s < count; ++s) {
    const std::string where = "Piece " + std::to_string(s + 1) + " of " + std::to_string(count);
    std::string error;
    const std::string piece = ReserveTemporaryFile(folder + "A_" + std::to_string(s) + ".bmp", &error);
    if (piece.empty()) return imaging::Status::Error(where + " could not be written: " + error);
    written.Add(piece);
    const uint32_t left = strip * static_cast<uint32_t>(s);
    const uint32_t columns = s == count - 1 ? width - left : strip;
    imaging::Status done = MakePiece(picture, left, columns, strip, piece);
    if (!done) return imaging::Status::Error(where + " could not be written at " + Quoted(piece) + ": " + done.message);
    made.push_back(piece);
  }
  written.Keep();
  paths = std::move(made);
  return imaging::Status::Ok();
}

std::string PieceBlockName(size_t index) { return "Qz_sub_" + std::to_string(index); }

imaging::Status TracePiece(CNewDwg& builder, const std::string& piece, const ConversionOptions& options,
                           ConversionProgress* progress) {
  std::lock_guard<std::mutex> lock(ConversionMutex());
  const ConversionStop stop(progress);
  return TracePieceLocked(builder, piece, options, stop);
}

ConversionResult ConvertPieces(double strip_width, const std::string& output, const std::vector<std::string>& pieces,
                               const ConversionOptions& options, ConversionProgress* progress) {
  // Piece files not yet traced go on every way out, as the traced ones do.
  FilesToRemove remaining;
  for (const std::string& piece : pieces) remaining.Add(piece);
  try {
    std::lock_guard<std::mutex> lock(ConversionMutex());
    ProgressRun run(progress);
    const ConversionStop stop(progress);
    CNewDwg dwg;
    dwg.m_nVersionIndex = options.m_nVersionSelection;
    dwg.m_nFileType = options.m_nFileTypeSelection;
    if (!dwg.m_pDb) return Failure("The drawing could not be created.");

    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string where = "Piece " + std::to_string(i + 1) + " of " + std::to_string(pieces.size());
      CNewDwg piece;
      piece.m_nVersionIndex = options.m_nVersionSelection;
      piece.m_nFileType = options.m_nFileTypeSelection;
      if (!piece.m_pDb) return Failure(where + ": the drawing could not be created.");
      imaging::Status traced = TracePieceLocked(piece, pieces[i], options, stop);
      std::remove(pieces[i].c_str());
      if (!traced) return Failure(where + ": " + traced.message);
      if (progress && progress->StopRequested()) break;
      try {
        const kit::Handle block = dwg.m_pDb->insert_as_block(*piece.m_pDb, PieceBlockName(i));
        auto reference = std::make_unique<kit::BlockReference>();
        reference->block = block;
        reference->position = {static_cast<double>(i) * strip_width, 0, 0};
        reference->layer = dwg.m_pDb->standard().layer0;
        dwg.m_pDb->add_entity(std::move(reference), dwg.m_pDb->model_space());
      } catch (const kit::Error& e) {
        return Failure(where + " could not be placed in the drawing: " + e.what());
      }
    }
    run.Stop();
    SaveResult saved = dwg.SaveAs(output);
    if (!saved.written) return Failure("The drawing could not be saved as " + Quoted(output) + ": " + saved.error);
    ConversionResult result;
    result.ok = true;
    result.has_drawing = true;
    result.database = dwg.m_pDb;
    return result;
  } catch (const std::exception& e) {
    return Failure(std::string("The conversion failed: ") + e.what());
  }
}

std::string ThresholdToMonochrome(const std::string& path, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return std::string();
  };
  // The name: every ".bmp" of the file name, in any case, becomes "_x1.bmp".
  const size_t slash = path.find_last_of('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  std::string name = path.substr(0, start);
  bool replaced = false;
  for (size_t i = start; i < path.size();) {
    if (i + 4 <= path.size() && path[i] == '.' && std::tolower(static_cast<unsigned char>(path[i + 1])) == 'b' &&
        std::tolower(static_cast<unsigned char>(path[i + 2])) == 'm' &&
        std::tolower(static_cast<unsigned char>(path[i + 3])) == 'p') {
      name += "_x1.bmp";
      i += 4;
      replaced = true;
    } else {
      name += path[i++];
    }
  }
  if (!replaced) name += "_x1.bmp";

  imaging::Image picture;
  imaging::Status loaded = picture.Load(path);
  if (!loaded) return fail("Cannot read the picture " + Quoted(path) + ": " + loaded.message);
  std::string why;
  const std::string target = ReserveTemporaryFile(name, &why);
  if (target.empty()) return fail("Cannot make a file beside " + Quoted(path) + ": " + why);
  FilesToRemove reserved;
  reserved.Add(target);

  imaging::BmpLayout layout;
  layout.width = picture.GetWidth();
  layout.height = picture.GetHeight();
  layout.bits_per_pixel = 24;
  imaging::Status written = imaging::WriteBmp(target, layout, [&](uint32_t row_from_bottom, uint8_t* bytes) {
    const uint32_t y = layout.height - 1 - row_from_bottom;
    for (uint32_t x = 0; x < layout.width; ++x) {
      const std::optional<imaging::Color> c = picture.GetPixelColor(x, y);
      if (!c) return false;
      const double luminance = 0.299 * c->red / 255 + 0.587 * c->green / 255 + 0.114 * c->blue / 255;
      const uint8_t v = luminance > 0.9 ? 255 : 0;
      bytes[3 * x] = bytes[3 * x + 1] = bytes[3 * x + 2] = v;
    }
    return true;
  });
  if (!written) return fail("Cannot write " + Quoted(target) + ": " + written.message);
  reserved.Keep();
  return target;
}

size_t DumpBitmap(const TraceBitmap& bitmap, FILE* file) {
  std::fprintf(file, "w=%u, h=%u, np=%u\n", static_cast<unsigned>(bitmap.width), static_cast<unsigned>(bitmap.height),
               static_cast<unsigned>(bitmap.planes));
  const size_t bytes = bitmap_byte_count(bitmap);
  if (bytes == 0 || bitmap.pixels == nullptr) return 0;
  return std::fwrite(bitmap.pixels, 1, bytes, file);
}

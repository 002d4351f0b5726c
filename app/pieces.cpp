#include "app/pieces.h"

#include <cctype>
#include <cmath>
#include <exception>
#include <memory>

#include "app/conversion_messages.h"
#include "app/conversion_support.h"
#include "imaging/bmp_file.h"
#include "imaging/image.h"
#include "imaging/stop.h"
#include "kit/error.h"
#include "kit/objects.h"
#include "kit/temp_registry.h"
#include "res/ids.h"
#include "trace/options.h"
#include "trace/splines.h"
#include "trace/trace.h"

namespace {

using conversion_support::BitmapPtr;
using conversion_support::ConversionStop;
using conversion_support::Failure;
using conversion_support::Guarded;
using conversion_support::NewTraceOptions;
using conversion_support::ProgressRun;
using conversion_support::SaveDrawing;
using conversion_support::SetUpDrawing;
using conversion_support::StepEnd;
using conversion_support::TemporaryFiles;
using conversion_support::TraceIntoDrawing;
using conversion_support::TraceOptionsPtr;
using conversion_messages::Say;
namespace msg = conversion_messages;

// The folder part of a path: up to and including its last '/'; a path without one is used whole.
std::string FolderPart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(0, slash + 1);
}

// A guarded step's outcome as the imaging layer's status.
imaging::Status AsStatus(const ConversionResult& r) {
  return r.ok ? imaging::Status::Ok() : imaging::Status::Error(r.message);
}

ConversionResult Done() {
  ConversionResult r;
  r.ok = true;
  return r;
}

// Reserves a file of exactly `wanted`'s folder (beside the picture, as the pieces' names say) and
// takes it into `files`, with no termination signal in between.
std::string ReserveBeside(TemporaryFiles& files, const std::string& wanted, std::string* error) {
  temp_registry::BlockSignals made_and_recorded_together;
  std::string name = ReserveTemporaryFile(wanted, error);
  if (!name.empty()) {
    try {
      files.Add(name);
    } catch (...) {
      std::remove(name.c_str());
      throw;
    }
  }
  return name;
}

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
// black-and-white copy of it when the colours are ignored (a temporary like the conversion's).
// `where` names the piece in a failure. The failure's message; empty when the piece was traced.
std::string TracePieceLocked(CNewDwg& builder, const std::string& piece, const std::string& where,
                             const ConversionOptions& options, const ConversionStop& stop) {
  TemporaryFiles copies;
  std::string traced = piece;
  bool white_background = options.m_bWhiteBackground != 0;
  std::string error;
  if (options.m_bIgnoreColor) {
    std::string copy = copies.Reserve(MonochromeCopyName(piece), &error);
    if (copy.empty()) return msg::Failed(res::kIdsNoTemporaryFile, where, error);
    imaging::Status made = copies.Write(copy, {}, [&](const std::string& name) {
      return MakeMonochromeCopy(piece, name, options.m_bWhiteBackground);
    });
    if (!made) return msg::Failed(res::kIdsPictureUnprepared, where, made.message, copy);
    traced = copy;
    white_background = true;
  }
  BitmapPtr bitmap(ReadBitmapForTracing(traced, &error));
  if (!bitmap) return msg::EngineFailed(res::kIdsPictureUnprepared, where, error);
  TraceOptionsPtr trace_options = NewTraceOptions(options.m_bCenterline != 0, white_background);
  if (!trace_options) return Say(res::kIdsNoMemory, where);
  std::string failure;
  if (TraceIntoDrawing(std::move(bitmap), *trace_options, builder, stop, 0, where, where, &failure) == StepEnd::kFailed)
    return failure;
  return {};
}

}  // namespace

imaging::Status CDivdeBitmap::Divide(int count, const std::string& path, std::vector<std::string>& paths) {
  paths.clear();
  std::vector<std::string> made;
  const ConversionResult divided = Guarded([&]() -> ConversionResult {
    if (count < 1)
      return Failure(msg::Failed(res::kIdsPictureUnprepared, path, "a picture is cut into one piece or more"));
    imaging::Image picture;
    imaging::Status loaded = picture.Load(path);
    if (!loaded) return Failure(msg::Failed(res::kIdsPictureUnreadable, path, loaded.message, path));
    const uint32_t width = picture.GetWidth();
    m_dStripWidth = static_cast<double>(width) / count;
    const uint32_t strip = static_cast<uint32_t>(m_dStripWidth);
    if (strip == 0)
      return Failure(msg::Failed(res::kIdsPictureUnprepared, path, "the picture is too narrow for that many pieces"));
    const std::string folder = FolderPart(path);

    // The pieces are temporaries until they are all made: a failure, or a termination signal,
    // takes the ones written so far.
    TemporaryFiles written;
    for (int s = 0; s < count; ++s) {
      const std::string where = msg::PieceOf(s + 1, count);
      std::string error;
      const std::string piece = ReserveBeside(written, folder + "A_" + std::to_string(s) + ".bmp", &error);
      if (piece.empty()) return Failure(msg::Failed(res::kIdsNoTemporaryFile, where, error));
      const uint32_t left = strip * static_cast<uint32_t>(s);
      const uint32_t columns = s == count - 1 ? width - left : strip;
      imaging::Status done = MakePiece(picture, left, columns, strip, piece);
      if (!done) return Failure(msg::Failed(res::kIdsPictureUnprepared, where, done.message, piece));
      made.push_back(piece);
    }
    written.Keep();
    return Done();
  });
  if (divided.ok) paths = std::move(made);
  return AsStatus(divided);
}

std::string PieceBlockName(size_t index) { return "Qz_sub_" + std::to_string(index); }

imaging::Status TracePiece(CNewDwg& builder, const std::string& piece, const ConversionOptions& options,
                           ConversionProgress* progress) {
  return AsStatus(Guarded([&] {
    const ConversionStop stop(progress);
    const std::string failure = TracePieceLocked(builder, piece, piece, options, stop);
    return failure.empty() ? Done() : Failure(failure);
  }));
}

ConversionResult ConvertPieces(double strip_width, const std::string& output, const std::vector<std::string>& pieces,
                               const ConversionOptions& options, ConversionProgress* progress) {
  return Guarded([&]() -> ConversionResult {
    // Piece files not yet traced go on every way out, as the traced ones do, and when a
    // termination signal ends the process.
    TemporaryFiles remaining;
    for (const std::string& piece : pieces) remaining.Add(piece);
    ProgressRun run(progress);
    const ConversionStop stop(progress);
    // A piece's black-and-white copy is written row by row, looking at the stop as it goes.
    const imaging::StopScope imaging_stops([&stop] { return stop.UserStopped(); });
    CNewDwg dwg;
    if (std::string uncreated = SetUpDrawing(dwg, options); !uncreated.empty()) return Failure(uncreated);

    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string where = msg::PieceOf(static_cast<int>(i + 1), static_cast<int>(pieces.size()));
      CNewDwg piece;
      if (!SetUpDrawing(piece, options).empty()) return Failure(Say(res::kIdsDrawingUncreated, where));
      const std::string failure = TracePieceLocked(piece, pieces[i], where, options, stop);
      remaining.Remove(pieces[i]);
      if (!failure.empty() && stop.UserStopped()) break;  // the copy given up for the stop
      if (!failure.empty()) return Failure(failure);
      if (progress && progress->StopRequested()) break;
      try {
        const kit::Handle block = dwg.m_pDb->insert_as_block(*piece.m_pDb, PieceBlockName(i));
        auto reference = std::make_unique<kit::BlockReference>();
        reference->block = block;
        reference->position = {static_cast<double>(i) * strip_width, 0, 0};
        reference->layer = dwg.m_pDb->standard().layer0;
        dwg.m_pDb->add_entity(std::move(reference), dwg.m_pDb->model_space());
      } catch (const kit::Error& e) {
        return Failure(Say(res::kIdsPathsUnwritten, where, msg::Reason(e.what())));
      }
    }
    // A stop ended the loop: the blocks made so far are saved, and that save runs to its end; with
    // no block made yet there is nothing worth saving, and a drawing of that name stays as it was.
    const bool stopped = progress && progress->StopRequested();
    if (stopped && dwg.m_pDb->entities(dwg.m_pDb->model_space()).empty()) {
      ConversionResult nothing;
      nothing.stopped = true;
      return nothing;
    }
    return SaveDrawing(dwg, output, run, stop, stopped);
  });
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

  const temp_registry::SignalGuard removes_a_partial_file_on_termination;
  imaging::Image picture;
  imaging::Status loaded = picture.Load(path);
  if (!loaded) return fail(msg::Failed(res::kIdsPictureUnreadable, path, loaded.message, path));
  std::string why;
  TemporaryFiles reserved;
  const std::string target = ReserveBeside(reserved, name, &why);
  if (target.empty()) return fail(msg::Failed(res::kIdsNoTemporaryFile, path, why));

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
  if (!written) return fail(msg::Failed(res::kIdsPictureUnprepared, path, written.message, target));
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

#include "imaging/image.h"

#include <FreeImage.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <optional>

#include "imaging/bmp_decode.h"
#include "imaging/bmp_file.h"
#include "imaging/data_checks.h"
#include "imaging/grey_levels.h"
#include "imaging/messages.h"
#include "imaging/stop.h"

namespace imaging {
namespace {

// The formats read: those a picture for the conversion comes in. FreeImage's other codecs are
// left out on purpose, so that a file in some rarely used format is refused instead of being
// handed to a decoder that sees little use.
bool IsReadFormat(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_BMP:
    case FIF_JPEG:
    case FIF_PNG:
    case FIF_GIF:
    case FIF_TIFF:
    case FIF_ICO:
      return FreeImage_FIFSupportsReading(format);
    default:
      return false;
  }
}

// The format whose signature the file carries, asking only the codecs of the formats read (so
// that no other codec's probe sees the file).
FREE_IMAGE_FORMAT FormatFromContents(const std::string& path) {
  for (FREE_IMAGE_FORMAT format : {FIF_BMP, FIF_JPEG, FIF_PNG, FIF_GIF, FIF_TIFF, FIF_ICO})
    if (IsReadFormat(format) && FreeImage_Validate(format, path.c_str())) return format;
  return FIF_UNKNOWN;
}

int LoadFlags(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_JPEG:
      return JPEG_ACCURATE;
    case FIF_ICO:
      return ICO_MAKEALPHA;  // the icon's mask becomes its transparency
    default:
      return 0;
  }
}

std::string WithReason(const std::string& what, const std::string& reason) {
  return reason.empty() ? what : what + ": " + reason;
}

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

// FreeImage's GIF codec reads no header alone, so the sizes a GIF declares (the logical screen
// and the first frame) are read here before it allocates anything.
Status CheckGifSize(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  Status result = Status::Error("cannot read " + path + ": the GIF file is truncated");
  uint8_t header[13];
  if (std::fread(header, 1, sizeof header, file) == sizeof header) {
    result = CheckImageSize(Get16(header + 6), Get16(header + 8));
    long skip = (header[10] & 0x80) ? 3L * (2L << (header[10] & 7)) : 0;
    bool more = result.ok && std::fseek(file, skip, SEEK_CUR) == 0;
    while (more) {
      int introducer = std::fgetc(file);
      if (introducer == 0x21) {  // extension: a label, then data blocks up to an empty one
        more = std::fgetc(file) != EOF;
        for (int size; more && (size = std::fgetc(file)) > 0;)
          more = std::fseek(file, size, SEEK_CUR) == 0;
      } else if (introducer == 0x2C) {  // the first frame's descriptor
        uint8_t frame[8];
        if (std::fread(frame, 1, sizeof frame, file) == sizeof frame)
          result = CheckImageSize(Get16(frame + 4), Get16(frame + 6));
        more = false;
      } else {
        more = false;  // the trailer, the end of the file or damage: the decoder decides
      }
    }
  }
  std::fclose(file);
  if (!result.ok && result.message.rfind("cannot", 0) != 0)
    result.message = "cannot read " + path + ": " + result.message;
  return result;
}

RGBQUAD GreyEntry(unsigned level) {
  RGBQUAD entry{};
  entry.rgbRed = entry.rgbGreen = entry.rgbBlue = static_cast<BYTE>(level);
  return entry;
}

FIBITMAP* AllocateGrey(unsigned width, unsigned height) {
  FIBITMAP* grey = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 8);
  if (!grey) return nullptr;
  RGBQUAD* palette = FreeImage_GetPalette(grey);
  for (unsigned i = 0; i < 256; ++i) palette[i] = GreyEntry(i);
  return grey;
}

// 16-bit grey keeps its high byte; FreeImage's own conversion would stretch or clamp the range.
FIBITMAP* GreyFrom16(FIBITMAP* source) {
  const unsigned width = FreeImage_GetWidth(source), height = FreeImage_GetHeight(source);
  FIBITMAP* grey = AllocateGrey(width, height);
  if (!grey) return nullptr;
  for (unsigned y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint16_t*>(FreeImage_GetScanLine(source, static_cast<int>(y)));
    BYTE* out = FreeImage_GetScanLine(grey, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) out[x] = static_cast<BYTE>(in[x] >> 8);
  }
  return grey;
}

// Brings a decoded picture to one of the pixel layouts every operation handles: 1, 4 or 8 bits
// with a palette, 24 bits, or 32 bits with opacity. Null when that is impossible.
FIBITMAP* Normalize(FIBITMAP* source, int depth = 0) {
  switch (FreeImage_GetImageType(source)) {
    case FIT_BITMAP:
      switch (FreeImage_GetBPP(source)) {
        case 1:
        case 4:
        case 8:
        case 24:
        case 32:
          return source;
        case 16:
          return FreeImage_ConvertTo24Bits(source);
        default:
          return nullptr;
      }
    case FIT_UINT16:
      return GreyFrom16(source);
    case FIT_RGB16:
      return FreeImage_ConvertTo24Bits(source);
    case FIT_RGBA16:
      return FreeImage_ConvertTo32Bits(source);
    default: {
      if (depth > 0) return nullptr;
      FIBITMAP* standard = FreeImage_ConvertToStandardType(source, TRUE);
      if (!standard) return nullptr;
      FIBITMAP* result = Normalize(standard, depth + 1);
      if (result != standard) FreeImage_Unload(standard);
      return result;
    }
  }
}

// A 32-bit BMP stores no opacity in the plain layout: when the fourth bytes are all 0 they are
// filler, and the picture is opaque. So it is, whatever they hold, when the header knows no
// opacity at all (`filler`).
void MakeFillerOpaque(FIBITMAP* bitmap, bool filler) {
  const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
  for (unsigned y = 0; y < height && !filler; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x)
      if (row[4 * x + FI_RGBA_ALPHA] != 0) return;
  }
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) row[4 * x + FI_RGBA_ALPHA] = 255;
  }
}

// One stored row (FreeImage's scan line, 0 at the bottom) as blue, green, red, opacity.
void RowToBgra(FIBITMAP* bitmap, unsigned scan_line, uint8_t* out) {
  const int width = static_cast<int>(FreeImage_GetWidth(bitmap));
  BYTE* in = FreeImage_GetScanLine(bitmap, static_cast<int>(scan_line));
  RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  BYTE* table = FreeImage_GetTransparencyTable(bitmap);
  const int table_size = table ? FreeImage_GetTransparencyCount(bitmap) : 0;
  switch (FreeImage_GetBPP(bitmap)) {
    case 32:
      std::memcpy(out, in, static_cast<size_t>(width) * 4);
      break;
    case 24:
      FreeImage_ConvertLine24To32(out, in, width);
      break;
    case 8:
      if (table_size > 0)
        FreeImage_ConvertLine8To32MapTransparency(out, in, width, palette, table, table_size);
      else
        FreeImage_ConvertLine8To32(out, in, width, palette);
      break;
    case 4:
      if (table_size > 0)
        FreeImage_ConvertLine4To32MapTransparency(out, in, width, palette, table, table_size);
      else
        FreeImage_ConvertLine4To32(out, in, width, palette);
      break;
    case 1:
      if (table_size > 0)
        FreeImage_ConvertLine1To32MapTransparency(out, in, width, palette, table, table_size);
      else
        FreeImage_ConvertLine1To32(out, in, width, palette);
      break;
  }
}

unsigned PaletteSize(FIBITMAP* bitmap) {
  return FreeImage_GetBPP(bitmap) <= 8 ? FreeImage_GetColorsUsed(bitmap) : 0;
}

bool IsGreyRamp(FIBITMAP* bitmap) {
  if (FreeImage_GetBPP(bitmap) != 8 || PaletteSize(bitmap) != 256 ||
      FreeImage_IsTransparent(bitmap))
    return false;
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
  for (unsigned i = 0; i < 256; ++i)
    if (palette[i].rgbRed != i || palette[i].rgbGreen != i || palette[i].rgbBlue != i) return false;
  return true;
}

unsigned IndexAt(const BYTE* row, unsigned x, unsigned bits) {
  switch (bits) {
    case 8:
      return row[x];
    case 4:
      return (x % 2 ? row[x / 2] : row[x / 2] >> 4) & 0x0F;
    default:
      return (row[x / 8] >> (7 - x % 8)) & 1;
  }
}

void SetIndexAt(BYTE* row, unsigned x, unsigned bits, unsigned index) {
  switch (bits) {
    case 8:
      row[x] = static_cast<BYTE>(index);
      break;
    case 4: {
      const unsigned shift = x % 2 ? 0 : 4;
      row[x / 2] = static_cast<BYTE>((row[x / 2] & ~(0x0F << shift)) | (index & 0x0F) << shift);
      break;
    }
    default: {
      const unsigned bit = 7 - x % 8;
      row[x / 8] = static_cast<BYTE>((row[x / 8] & ~(1u << bit)) | (index & 1) << bit);
      break;
    }
  }
}

// True when every pixel of a palette picture is an index below `colours`.
bool UsesOnlyColours(FIBITMAP* bitmap, uint32_t colours) {
  const unsigned bits = FreeImage_GetBPP(bitmap);
  if (colours >= (1u << bits)) return true;
  const unsigned width = FreeImage_GetWidth(bitmap), height = FreeImage_GetHeight(bitmap);
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x)
      if (IndexAt(row, x, bits) >= colours) return false;
  }
  return true;
}

const char* kOutOfMemory = "not enough memory";

detail::PictureFormat PictureFormatOf(FREE_IMAGE_FORMAT format) {
  switch (format) {
    case FIF_BMP: return detail::PictureFormat::Bmp;
    case FIF_JPEG: return detail::PictureFormat::Jpeg;
    case FIF_PNG: return detail::PictureFormat::Png;
    case FIF_GIF: return detail::PictureFormat::Gif;
    case FIF_TIFF: return detail::PictureFormat::Tiff;
    default: return detail::PictureFormat::Ico;
  }
}

// A BMP through one of the layer's own readers: run-length coded ones (FreeImage's reader refuses
// valid files whose last row ends with "end of line" right before "end of bitmap"), and those of
// the newer header and bit-field layouts, which it does not read at all. Null when it cannot be
// read; the reason goes to the message capture.
FIBITMAP* LoadOwnBmp(const std::string& path, Status (*read)(const std::string&, const detail::BmpSink&)) {
  FIBITMAP* bitmap = nullptr;
  detail::BmpSink sink;
  sink.allocate = [&bitmap](uint32_t width, uint32_t height, unsigned bits, const std::vector<BmpPaletteEntry>& palette) {
    bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits));
    if (!bitmap) return false;
    if (bits == 8) {
      RGBQUAD* entries = FreeImage_GetPalette(bitmap);
      for (unsigned i = 0; i < 256; ++i) entries[i] = RGBQUAD{};
      for (size_t i = 0; i < palette.size() && i < 256; ++i) {
        entries[i].rgbBlue = palette[i].blue;
        entries[i].rgbGreen = palette[i].green;
        entries[i].rgbRed = palette[i].red;
      }
    }
    for (unsigned y = 0; y < height; ++y)
      std::memset(FreeImage_GetScanLine(bitmap, static_cast<int>(y)), 0, FreeImage_GetPitch(bitmap));
    return true;
  };
  sink.row = [&bitmap](uint32_t row) { return FreeImage_GetScanLine(bitmap, static_cast<int>(row)); };
  Status result = read(path, sink);
  if (!result) {
    if (bitmap) FreeImage_Unload(bitmap);
    detail::Report(result.message);
    return nullptr;
  }
  return bitmap;
}

// A file read by a codec without the bytes of `left_out`, with its first bytes replaced by
// `head` and some bytes after its own end, as if the file were so.
struct FileView {
  std::FILE* file = nullptr;
  int64_t size = 0;  // the file's
  detail::ByteRange left_out;
  const std::vector<uint8_t>* head = nullptr;
  const std::vector<uint8_t>* tail = nullptr;
  int64_t at = 0;       // in the view
  int64_t file_at = 0;  // where the file stands (-1: not known)

  int64_t kept() const { return size - static_cast<int64_t>(left_out.to - left_out.from); }
  int64_t total() const { return kept() + static_cast<int64_t>(tail->size()); }
  // Reads up to `wanted` bytes of the file at the view's offset `from` (below kept()): up to the
  // part left out, or after it.
  // (The file is sought only when the read does not go on where the last one ended, so that
  // reading straight through keeps the stream's buffer.)
  int64_t ReadFile(int64_t from, uint8_t* out, int64_t wanted) {
    const auto cut = static_cast<int64_t>(left_out.from);
    const int64_t where = from < cut ? from : from + static_cast<int64_t>(left_out.to - left_out.from);
    const int64_t count = from < cut ? std::min(wanted, cut - from) : std::min(wanted, kept() - from);
    if (where != file_at && fseeko(file, static_cast<off_t>(where), SEEK_SET) != 0) {
      file_at = -1;
      return 0;
    }
    const auto got = static_cast<int64_t>(std::fread(out, 1, static_cast<size_t>(count), file));
    file_at = where + got;
    return got;
  }

  static unsigned Read(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    auto* self = static_cast<FileView*>(handle);
    if (size == 0) return 0;
    // Stopped: the file seems to end here. The bytes asked for read as zeros too, since the GIF
    // codec takes a block's length from its buffer whatever the read returned: a zero length ends
    // its frame at once, where a stale one would keep it reading for billions of calls.
    if (StopRequested()) {
      std::memset(buffer, 0, static_cast<size_t>(size) * count);
      return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const int64_t from = self->at;
    const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(size) * count, std::max<int64_t>(self->total() - self->at, 0));
    int64_t done = 0;
    while (done < wanted && self->at + done < self->kept()) {
      const int64_t got = self->ReadFile(self->at + done, out + done, std::min(wanted, self->kept() - self->at) - done);
      if (got <= 0) {
        self->at += done;
        self->Overlay(from, out, done);
        return static_cast<unsigned>(done / size);
      }
      done += got;
    }
    for (; done < wanted; ++done) out[done] = (*self->tail)[static_cast<size_t>(self->at + done - self->kept())];
    self->at += done;
    self->Overlay(from, out, done);
    return static_cast<unsigned>(done / size);
  }
  // Puts the head's bytes over those read from the view's offset `from` on.
  void Overlay(int64_t from, uint8_t* out, int64_t count) const {
    for (int64_t i = from; i < from + count && i < static_cast<int64_t>(head->size()); ++i)
      out[i - from] = (*head)[static_cast<size_t>(i)];
  }
  static unsigned Write(void*, unsigned, unsigned, fi_handle) { return 0; }
  static int Seek(fi_handle handle, long offset, int origin) {
    auto* self = static_cast<FileView*>(handle);
    const int64_t base = origin == SEEK_SET ? 0 : origin == SEEK_CUR ? self->at : self->total();
    if (base + offset < 0) return -1;
    self->at = base + offset;
    return 0;
  }
  static long Tell(fi_handle handle) { return static_cast<long>(static_cast<FileView*>(handle)->at); }
};

// Whether a block of the picture's size and some more can be had now. A decoder is started only
// then: libtiff dereferences an allocation that failed while it reads a page's directory (and
// ends the process), and FreeImage's PNG codec fails without a word when libpng cannot allocate
// its reader.
bool RoomFor(uint64_t picture_bytes) {
  constexpr uint64_t kDecoderRoom = uint64_t{4} << 20;  // tables, strip buffers, directories
  if (picture_bytes > SIZE_MAX - kDecoderRoom) return false;
  void* volatile room = std::malloc(static_cast<size_t>(picture_bytes + kDecoderRoom));
  std::free(room);
  return room != nullptr;
}

// Decodes the file without the bytes of `left_out`, as `view` shows it (see
// detail::ViewForDecoder; an empty view and range: the file as it stands). The decoder reads
// through FreeImage's handle functions, so that a stop asked for while a large picture decodes
// ends the decode at its next read: it then sees the file end there and fails.
FIBITMAP* LoadView(FREE_IMAGE_FORMAT format, const std::string& path, detail::ByteRange left_out,
                   const detail::DecoderView& view, int flags) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  struct stat info {};
  FIBITMAP* decoded = nullptr;
  if (fstat(fileno(file), &info) == 0 && left_out.from <= left_out.to &&
      left_out.to <= static_cast<uint64_t>(info.st_size)) {
    FileView source{file, static_cast<int64_t>(info.st_size), left_out, &view.head, &view.tail, 0};
    FreeImageIO io{FileView::Read, FileView::Write, FileView::Seek, FileView::Tell};
    decoded = FreeImage_LoadFromHandle(format, &io, &source, flags);
  }
  std::fclose(file);
  return decoded;
}

}  // namespace

// Composites blue-green-red-opacity pixels onto opaque white, in place.
void CompositeOntoWhite(uint8_t* pixels, size_t count) {
  for (size_t i = 0; i < count; ++i, pixels += 4) {
    const unsigned alpha = pixels[FI_RGBA_ALPHA];
    if (alpha != 255) {
      for (int channel : {FI_RGBA_BLUE, FI_RGBA_GREEN, FI_RGBA_RED})
        pixels[channel] =
            static_cast<uint8_t>((pixels[channel] * alpha + 255 * (255 - alpha) + 127) / 255);
      pixels[FI_RGBA_ALPHA] = 255;
    }
  }
}


Status CheckImageSize(uint64_t width, uint64_t height) {
  if (width == 0 || height == 0) return Status::Error("the picture has no pixels");
  // Compared by division so that no product can overflow.
  if (width > kMaxPixels || height > kMaxPixels / width)
    return Status::Error("a picture of " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels is larger than the " +
                         std::to_string(kMaxPixels) + " pixels the program can hold");
  return Status::Ok();
}

Image::~Image() { Reset(nullptr); }

Image::Image(Image&& other) noexcept : bitmap_(other.bitmap_) { other.bitmap_ = nullptr; }

Image& Image::operator=(Image&& other) noexcept {
  if (this != &other) {
    Reset(other.bitmap_);
    other.bitmap_ = nullptr;
  }
  return *this;
}

void Image::Reset(FIBITMAP* bitmap) {
  if (bitmap_ && bitmap_ != bitmap) FreeImage_Unload(bitmap_);
  bitmap_ = bitmap;
}

void Image::Destroy() { Reset(nullptr); }

uint32_t Image::GetWidth() const { return bitmap_ ? FreeImage_GetWidth(bitmap_) : 0; }
uint32_t Image::GetHeight() const { return bitmap_ ? FreeImage_GetHeight(bitmap_) : 0; }
unsigned Image::GetBitsPerPixel() const { return bitmap_ ? FreeImage_GetBPP(bitmap_) : 0; }

Status Image::Load(const std::string& path) {
  Destroy();
  detail::InstallMessageHandlers();
  detail::MessageCapture capture;
  const std::string cannot_read = "cannot read " + path;

  // Only a regular file: a device or a pipe could block the read forever.
  struct stat info {};
  if (stat(path.c_str(), &info) != 0)
    return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return Status::Error(cannot_read + ": not a file");

  if (info.st_size == 0) return Status::Error(cannot_read + ": the file is empty, not a picture");
  // A file the user may not read is no question of its format: the codecs' probes would only see
  // no data and call it no picture.
  if (const int probe = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); probe >= 0)
    ::close(probe);
  else
    return Status::Error("cannot open " + path + ": " + std::strerror(errno));

  FIBITMAP* decoded = nullptr;
  try {
    const FREE_IMAGE_FORMAT format = FormatFromContents(path);
    if (!IsReadFormat(format))
      return Status::Error(cannot_read + ": not a picture (no BMP, JPEG, PNG, GIF, TIFF or ICO data)");
    const int flags = LoadFlags(format);

    // The declared size is checked before any pixel memory is asked for. A progressive JPEG's
    // header alone already costs memory of its size in the decoder, and the icon codec reads
    // the whole directory and the first icon's header, whatever they declare, so their data
    // goes first.
    const detail::PictureFormat kind = PictureFormatOf(format);
    const bool data_first = format == FIF_JPEG || format == FIF_ICO;
    if (data_first)
      if (Status data = detail::CheckDeclaredData(kind, path); !data) return data;
    // Whole pixel data without the end marker that closes it: the decoder is given the marker;
    // a TIFF without the samples per pixel: the decoder is given the field.
    const detail::DecoderView view = detail::ViewForDecoder(kind, path);
    // An icon whose header counts only its colour rows, told as the format tells it.
    std::vector<uint8_t> icon = format == FIF_ICO ? detail::IconCountingItsMask(path) : std::vector<uint8_t>{};
    const auto decode = [&](int with_flags) -> FIBITMAP* {
      if (!icon.empty()) {
        FIMEMORY* memory = FreeImage_OpenMemory(icon.data(), static_cast<DWORD>(icon.size()));
        if (!memory) return nullptr;
        FIBITMAP* decoded_icon = FreeImage_LoadFromMemory(format, memory, with_flags);
        FreeImage_CloseMemory(memory);
        return decoded_icon;
      }
      return LoadView(format, path, {}, view, with_flags);
    };
    // The reason of a decode that failed: the decoder's last words, or (first, when its
    // headers could not be read: the decoders say little more than "invalid" then) what the
    // checks of the data find.
    const auto damaged = [&](bool headers) {
      const auto checked = [&]() -> std::string {
        if (Status data = detail::CheckDeclaredData(kind, path); !data && data.message.rfind(cannot_read + ": ", 0) == 0)
          return data.message.substr(cannot_read.size() + 2);
        return {};
      };
      if (headers)
        if (std::string found = checked(); !found.empty()) return found;
      if (!capture.last().empty()) return std::string(kDamagedPicture) + " (" + capture.last() + ")";
      if (std::string found = headers ? std::string() : checked(); !found.empty()) return found;
      return std::string(kDamagedPicture);
    };
    // Whether a decode failed for lack of memory: the decoder said so (or a message was lost for
    // lack of it), or it failed without a word, as FreeImage's PNG codec does when libpng cannot
    // allocate its reader, while a block the size of the picture cannot be had now either.
    const std::string no_memory = cannot_read + ": not enough memory to decode the picture";
    // A decode given up for a stop failed for that alone: the data is not checked again (which
    // would take as long as the decode), nor called damaged.
    const std::string stopped = cannot_read + ": stopped";
    const auto memory_ran_out = [&](uint64_t bytes) {
      if (capture.memory_ran_out()) return true;
      return capture.last().empty() && !RoomFor(bytes);
    };
    uint64_t picture_bytes = 0;
    const bool run_length = format == FIF_BMP && detail::IsRunLengthBmp(path);
    const bool newer_layout = format == FIF_BMP && !run_length && detail::IsNewerLayoutBmp(path);
    if (format == FIF_GIF) {
      if (Status size = CheckGifSize(path); !size) return size;
    } else if (run_length || newer_layout) {
      // FreeImage reads no header of the newer layouts; the layer's readers check the declared
      // size before they allocate.
    } else if (FreeImage_FIFSupportsNoPixels(format)) {
      if (!RoomFor(0)) return Status::Error(no_memory);
      FIBITMAP* header = decode(flags | FIF_LOAD_NOPIXELS);
      if (!header && StopRequested()) return Status::Error(stopped);
      if (!header) return Status::Error(memory_ran_out(0) ? no_memory : WithReason(cannot_read, damaged(true)));
      Status size = CheckImageSize(FreeImage_GetWidth(header), FreeImage_GetHeight(header));
      picture_bytes = uint64_t{FreeImage_GetPitch(header)} * FreeImage_GetHeight(header);  // the decoded bitmap's
      FreeImage_Unload(header);
      if (!size) return Status::Error(cannot_read + ": " + size.message);
    }
    // So is that the file can hold the pixels it declares.
    if (!data_first)
      if (Status data = detail::CheckDeclaredData(kind, path); !data) return data;

    if (run_length) {
      decoded = LoadOwnBmp(path, detail::ReadRunLengthBmp);
    } else if (newer_layout) {
      decoded = LoadOwnBmp(path, detail::ReadNewerLayoutBmp);
    } else {
      if (!RoomFor(picture_bytes)) return Status::Error(no_memory);
      decoded = decode(flags);
    }
    // A decoder whose reads a stop cut short may still return a picture (the GIF codec leaves
    // the rest of the frame in its background colour): that is not the picture either.
    if (decoded && StopRequested()) {
      FreeImage_Unload(decoded);
      return Status::Error(stopped);
    }
    if (!decoded || !FreeImage_HasPixels(decoded)) {
      if (decoded) FreeImage_Unload(decoded);
      if (StopRequested()) return Status::Error(stopped);
      if (capture.last().rfind(cannot_read, 0) == 0) return Status::Error(capture.last());
      if (memory_ran_out(picture_bytes)) return Status::Error(no_memory);
      return Status::Error(WithReason(cannot_read, damaged(false)));
    }
    // A decoder that met the end of the data early fills the rest with a colour of its own, and
    // one that found the data damaged decodes garbage from there on: that is no picture to
    // trace. Zeros left over before a JPEG's end marker are padding when the data decodes whole
    // without them (and the decoder then says nothing); zeros written over the data's end are
    // then missing from it.
    if (!capture.data_ended().empty() || capture.memory_ran_out()) {
      const std::string why = capture.data_ended();
      FreeImage_Unload(decoded);
      decoded = nullptr;
      // A decoder whose reads a stop cut short saw its data end there.
      if (StopRequested()) return Status::Error(stopped);
      // A part the decoder could not allocate is left out of the picture, and it may go on to
      // call the rest damaged.
      if (capture.memory_ran_out()) return Status::Error(no_memory);
      const std::optional<detail::ByteRange> padding =
          format == FIF_JPEG ? detail::JpegPaddingBeforeEnd(path, why) : std::nullopt;
      if (padding) {
        detail::MessageCapture without_padding;
        decoded = LoadView(format, path, *padding, view, flags);
        if (decoded && (!FreeImage_HasPixels(decoded) || !without_padding.data_ended().empty())) {
          FreeImage_Unload(decoded);
          decoded = nullptr;
        }
      }
      if (!decoded) return Status::Error(cannot_read + ": " + kDamagedPicture + " (" + why + ")");
    }
    // A palette BMP whose pixels name colours beyond the palette its header counts is damaged
    // (in its pixels or in that count): the colours they would get are no one's.
    if (format == FIF_BMP && FreeImage_GetBPP(decoded) <= 8 && !UsesOnlyColours(decoded, detail::BmpPaletteColours(path))) {
      FreeImage_Unload(decoded);
      return Status::Error(cannot_read + ": " + kDamagedPicture + " (its pixels use colours its palette does not hold)");
    }
    if (Status size = CheckImageSize(FreeImage_GetWidth(decoded), FreeImage_GetHeight(decoded));
        !size) {
      FreeImage_Unload(decoded);
      return Status::Error(cannot_read + ": " + size.message);
    }
    FIBITMAP* normal = Normalize(decoded);
    if (normal != decoded) FreeImage_Unload(decoded);
    decoded = nullptr;
    if (!normal)
      return Status::Error(memory_ran_out(picture_bytes) ? no_memory : cannot_read + ": its pixel format cannot be converted");
    if (format == FIF_BMP && FreeImage_GetBPP(normal) == 32) MakeFillerOpaque(normal, detail::BmpHasNoOpacity(path));
    Reset(normal);
    return Status::Ok();
  } catch (const std::bad_alloc&) {
    if (decoded) FreeImage_Unload(decoded);
    return Status::Error(cannot_read + ": not enough memory to decode the picture");
  } catch (...) {
    if (decoded) FreeImage_Unload(decoded);
    return Status::Error(cannot_read + ": the decoder failed");
  }
}

Status Image::Save(const std::string& path) const {
  if (!bitmap_) return Status::Error("cannot write " + path + ": there is no picture");
  BmpLayout layout;
  layout.width = GetWidth();
  layout.height = GetHeight();
  layout.bits_per_pixel = static_cast<uint16_t>(GetBitsPerPixel());
  try {
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap_);
    for (unsigned i = 0, n = PaletteSize(bitmap_); i < n; ++i)
      layout.palette.push_back({palette[i].rgbBlue, palette[i].rgbGreen, palette[i].rgbRed});
    const size_t used = (static_cast<size_t>(layout.width) * layout.bits_per_pixel + 7) / 8;
    FIBITMAP* bitmap = bitmap_;
    return WriteBmp(path, layout, [bitmap, used](uint32_t row, uint8_t* bytes) {
      std::memcpy(bytes, FreeImage_GetScanLine(bitmap, static_cast<int>(row)), used);
      return true;
    });
  } catch (...) {
    return Status::Error("cannot write " + path + ": " + kOutOfMemory);
  }
}

Status Image::Crop(int64_t left, int64_t top, int64_t right, int64_t bottom,
                   Image& destination) const {
  if (!bitmap_) return Status::Error("cannot crop: there is no picture");
  const int64_t last_column = static_cast<int64_t>(GetWidth()) - 1;
  const int64_t last_row = static_cast<int64_t>(GetHeight()) - 1;
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  right = std::min(right, last_column);
  bottom = std::min(bottom, last_row);
  if (left > right || top > bottom)
    return Status::Error("cannot crop: the rectangle lies outside the picture or is empty");
  FIBITMAP* part = FreeImage_Copy(bitmap_, static_cast<int>(left), static_cast<int>(top),
                                  static_cast<int>(right + 1), static_cast<int>(bottom + 1));
  if (!part) return Status::Error(std::string("cannot crop: ") + kOutOfMemory);
  destination.Reset(part);
  return Status::Ok();
}

Status Image::Negative() {
  if (!bitmap_) return Status::Error("cannot invert: there is no picture");
  const unsigned bits = GetBitsPerPixel();
  if (bits <= 8) {
    RGBQUAD* palette = FreeImage_GetPalette(bitmap_);
    for (unsigned i = 0, n = PaletteSize(bitmap_); i < n; ++i) {
      palette[i].rgbRed = static_cast<BYTE>(255 - palette[i].rgbRed);
      palette[i].rgbGreen = static_cast<BYTE>(255 - palette[i].rgbGreen);
      palette[i].rgbBlue = static_cast<BYTE>(255 - palette[i].rgbBlue);
    }
    return Status::Ok();
  }
  const unsigned step = bits / 8, width = GetWidth(), height = GetHeight();
  for (unsigned y = 0; y < height; ++y) {
    BYTE* pixel = FreeImage_GetScanLine(bitmap_, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x, pixel += step) {
      pixel[FI_RGBA_RED] = static_cast<BYTE>(255 - pixel[FI_RGBA_RED]);
      pixel[FI_RGBA_GREEN] = static_cast<BYTE>(255 - pixel[FI_RGBA_GREEN]);
      pixel[FI_RGBA_BLUE] = static_cast<BYTE>(255 - pixel[FI_RGBA_BLUE]);
    }
  }
  return Status::Ok();
}

Status Image::ConvertWB() {
  if (!bitmap_) return Status::Error("cannot make the black-and-white copy: there is no picture");
  const unsigned width = GetWidth(), height = GetHeight();
  FIBITMAP* grey = AllocateGrey(width, height);
  if (!grey)
    return Status::Error(std::string("cannot make the black-and-white copy: ") + kOutOfMemory);
  try {
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (unsigned y = 0; y < height; ++y) {
      RowToBgra(bitmap_, y, row.data());
      CompositeOntoWhite(row.data(), width);
      BYTE* out = FreeImage_GetScanLine(grey, static_cast<int>(y));
      const uint8_t* pixel = row.data();
      for (unsigned x = 0; x < width; ++x, pixel += 4)
        // Weights 0.299, 0.587, 0.114 in 256ths; white stays 255 and black 0.
        out[x] = static_cast<BYTE>((77 * pixel[FI_RGBA_RED] + 150 * pixel[FI_RGBA_GREEN] +
                                    29 * pixel[FI_RGBA_BLUE] + 128) >> 8);
    }
  } catch (const std::bad_alloc&) {
    FreeImage_Unload(grey);
    return Status::Error(std::string("cannot make the black-and-white copy: ") + kOutOfMemory);
  }
  Reset(grey);
  return Status::Ok();
}

int Image::ThresholdOf(const uint64_t (&histogram)[256]) {
  uint64_t total = 0;
  double total_sum = 0;
  int lowest = -1, highest = -1;
  for (int level = 0; level < 256; ++level) {
    if (histogram[level] == 0) continue;
    if (lowest < 0) lowest = level;
    highest = level;
    total += histogram[level];
    total_sum += static_cast<double>(level) * static_cast<double>(histogram[level]);
  }
  if (total == 0) return -1;
  // One level: light is paper, dark is ink.
  if (lowest == highest) return lowest < 128 ? lowest : -1;
  // Otsu: the split that maximises the variance between the two classes. Levels no pixel has
  // give the same variance as the level below them, so the best splits form a run; its middle
  // is taken, so that two levels are cut halfway between them.
  double best = -1;
  int best_first = lowest, best_last = lowest;
  uint64_t dark = 0;
  double dark_sum = 0;
  for (int level = lowest; level < highest; ++level) {
    dark += histogram[level];
    dark_sum += static_cast<double>(level) * static_cast<double>(histogram[level]);
    const uint64_t light = total - dark;
    const double dark_mean = dark_sum / static_cast<double>(dark);
    const double light_mean = (total_sum - dark_sum) / static_cast<double>(light);
    const double spread = dark_mean - light_mean;
    const double between = static_cast<double>(dark) * static_cast<double>(light) * spread * spread;
    // Compared with a relative margin, so that rounding does not break a run of equal splits.
    if (between > best * (1 + 1e-12)) {
      best = between;
      best_first = best_last = level;
    } else if (between >= best * (1 - 1e-12)) {
      best_last = level;
    }
  }
  return (best_first + best_last) / 2;
}

Status Image::Dither(int method) {
  if (method != 1)
    return Status::Error("dithering method " + std::to_string(method) +
                         " does not exist; method 1 is the threshold from the picture's grey levels");
  if (!bitmap_) return Status::Error("cannot dither: there is no picture");
  if (!IsGreyRamp(bitmap_))
    if (Status grey = ConvertWB(); !grey) return grey;
  const unsigned width = GetWidth(), height = GetHeight();
  uint64_t histogram[256] = {};
  for (unsigned y = 0; y < height; ++y) {
    const BYTE* row = FreeImage_GetScanLine(bitmap_, static_cast<int>(y));
    for (unsigned x = 0; x < width; ++x) ++histogram[row[x]];
  }
  const int threshold = ThresholdOf(histogram);
  FIBITMAP* black_and_white = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 1);
  if (!black_and_white) return Status::Error(std::string("cannot dither: ") + kOutOfMemory);
  RGBQUAD* palette = FreeImage_GetPalette(black_and_white);
  palette[0] = GreyEntry(0);
  palette[1] = GreyEntry(255);
  // Bit 1 (white) for every level above the threshold, eight pixels to a byte, first in the
  // high bit.
  for (unsigned y = 0; y < height; ++y) {
    PackBlackAndWhite(FreeImage_GetScanLine(bitmap_, static_cast<int>(y)), width, threshold,
                      FreeImage_GetScanLine(black_and_white, static_cast<int>(y)));
  }
  Reset(black_and_white);
  return Status::Ok();
}

std::optional<Color> Image::GetPixelColor(uint32_t x, uint32_t y) const {
  if (!bitmap_ || x >= GetWidth() || y >= GetHeight()) return std::nullopt;
  const BYTE* row = FreeImage_GetScanLine(bitmap_, static_cast<int>(GetHeight() - 1 - y));
  const unsigned bits = GetBitsPerPixel();
  if (bits >= 24) {
    const BYTE* pixel = row + static_cast<size_t>(x) * (bits / 8);
    return Color{pixel[FI_RGBA_RED], pixel[FI_RGBA_GREEN], pixel[FI_RGBA_BLUE],
                 bits == 32 ? pixel[FI_RGBA_ALPHA] : BYTE{255}};
  }
  const unsigned index = IndexAt(row, x, bits);
  const RGBQUAD entry = index < PaletteSize(bitmap_) ? FreeImage_GetPalette(bitmap_)[index]
                                                     : RGBQUAD{};
  const BYTE* table = FreeImage_GetTransparencyTable(bitmap_);
  const unsigned table_size = table ? FreeImage_GetTransparencyCount(bitmap_) : 0;
  return Color{entry.rgbRed, entry.rgbGreen, entry.rgbBlue,
               index < table_size ? table[index] : BYTE{255}};
}

bool Image::SetPixelColor(uint32_t x, uint32_t y, Color color) {
  if (!bitmap_ || x >= GetWidth() || y >= GetHeight()) return false;
  BYTE* row = FreeImage_GetScanLine(bitmap_, static_cast<int>(GetHeight() - 1 - y));
  const unsigned bits = GetBitsPerPixel();
  if (bits >= 24) {
    BYTE* pixel = row + static_cast<size_t>(x) * (bits / 8);
    pixel[FI_RGBA_RED] = color.red;
    pixel[FI_RGBA_GREEN] = color.green;
    pixel[FI_RGBA_BLUE] = color.blue;
    if (bits == 32) pixel[FI_RGBA_ALPHA] = color.alpha;
    return true;
  }
  const RGBQUAD* palette = FreeImage_GetPalette(bitmap_);
  unsigned best = 0;
  long best_distance = -1;
  for (unsigned i = 0, n = PaletteSize(bitmap_); i < n; ++i) {
    const long dr = palette[i].rgbRed - color.red, dg = palette[i].rgbGreen - color.green,
               db = palette[i].rgbBlue - color.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (best_distance < 0 || distance < best_distance) {
      best = i;
      best_distance = distance;
    }
  }
  SetIndexAt(row, x, bits, best);
  return true;
}

Status Image::DrawScaled(uint32_t width, uint32_t height, ScaledPixels& out) const {
  if (!bitmap_) return Status::Error("cannot scale: there is no picture");
  if (Status size = CheckImageSize(width, height); !size)
    return Status::Error("cannot scale: " + size.message);
  FIBITMAP* scaled = nullptr;
  try {
    scaled = FreeImage_Rescale(bitmap_, static_cast<int>(width), static_cast<int>(height),
                               FILTER_BILINEAR);
  } catch (...) {
    scaled = nullptr;
  }
  FIBITMAP* full = scaled ? FreeImage_ConvertTo32Bits(scaled) : nullptr;
  if (scaled && full != scaled) FreeImage_Unload(scaled);
  if (!full || FreeImage_GetWidth(full) != width || FreeImage_GetHeight(full) != height) {
    if (full) FreeImage_Unload(full);
    return Status::Error(std::string("cannot scale: ") + kOutOfMemory);
  }
  try {
    out.width = width;
    out.height = height;
    out.rgb.resize(static_cast<size_t>(width) * height * 3);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
    for (uint32_t y = 0; y < height; ++y) {
      std::memcpy(row.data(), FreeImage_GetScanLine(full, static_cast<int>(height - 1 - y)),
                  row.size());
      CompositeOntoWhite(row.data(), width);
      uint8_t* rgb = out.rgb.data() + static_cast<size_t>(y) * width * 3;
      for (uint32_t x = 0; x < width; ++x) {
        rgb[3 * x] = row[4 * x + FI_RGBA_RED];
        rgb[3 * x + 1] = row[4 * x + FI_RGBA_GREEN];
        rgb[3 * x + 2] = row[4 * x + FI_RGBA_BLUE];
      }
    }
  } catch (const std::bad_alloc&) {
    FreeImage_Unload(full);
    out = ScaledPixels{};
    return Status::Error(std::string("cannot scale: ") + kOutOfMemory);
  }
  FreeImage_Unload(full);
  return Status::Ok();
}

Status FlattenOntoWhite(const std::string& input_path, const std::string& output_path) {
  Image image;
  if (Status loaded = image.Load(input_path); !loaded) return loaded;
  return FlattenOntoWhite(image, output_path);
}

namespace {

// The flattened bitmap of the picture, written row by row (so that no second copy of a large
// picture is made); each row's stored pixels are shown to `written` once they are made, with the
// row's scan line (counted from the bottom).
Status WriteFlattened(const Image& image, const std::string& output_path,
                      const std::function<void(uint32_t scan_line, const uint8_t* bgra, uint32_t width)>& written) try {
  if (!image.IsValid()) return Status::Error("cannot write " + output_path + ": there is no picture");
  BmpLayout layout;
  layout.width = image.GetWidth();
  layout.height = image.GetHeight();
  layout.bits_per_pixel = 32;
  FIBITMAP* bitmap = image.bitmap();
  return WriteBmp(output_path, layout, [bitmap, &layout, &written](uint32_t row, uint8_t* bytes) {
    RowToBgra(bitmap, row, bytes);
    CompositeOntoWhite(bytes, layout.width);
    if (written) written(row, bytes, layout.width);
    return true;
  });
} catch (...) {
  return Status::Error("cannot write " + output_path + ": " + kOutOfMemory);
}

// The black-and-white copy's file: 1 bit a pixel, black and white in its palette, each stored row
// packed by `row` (rows asked for bottom-up).
Status WriteBlackAndWhite(const std::string& copy_path, uint32_t width, uint32_t height,
                          const std::function<void(uint32_t row_from_bottom, uint8_t* bytes)>& row) {
  BmpLayout layout;
  layout.width = width;
  layout.height = height;
  layout.bits_per_pixel = 1;
  layout.palette = {{0, 0, 0}, {255, 255, 255}};
  return WriteBmp(copy_path, layout, [&row](uint32_t y, uint8_t* bytes) {
    row(y, bytes);
    return true;
  });
}

// The grey level of every palette entry of a picture of 1, 4 or 8 bits a pixel, composited onto
// white as the entry is in a flattened row: the levels of a row then come from its indices alone,
// with no flattened row made for them.
class PaletteGreyLevels {
 public:
  PaletteGreyLevels(FIBITMAP* bitmap, const GreyLevels& grey_of) : bitmap_(bitmap), bits_(FreeImage_GetBPP(bitmap)) {
    RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    if ((bits_ != 1 && bits_ != 4 && bits_ != 8) || palette == nullptr) return;
    // A row holding every index once, turned into pixels as RowToBgra turns the picture's rows.
    const unsigned entries = 1u << bits_;
    uint8_t indices[256], bgra[256 * 4];
    for (unsigned i = 0; i < entries; ++i) indices[i] = static_cast<uint8_t>(i);
    BYTE* table = FreeImage_GetTransparencyTable(bitmap);
    const int table_size = table ? static_cast<int>(FreeImage_GetTransparencyCount(bitmap)) : 0;
    if (table_size > 0)
      FreeImage_ConvertLine8To32MapTransparency(bgra, indices, static_cast<int>(entries), palette, table, table_size);
    else
      FreeImage_ConvertLine8To32(bgra, indices, static_cast<int>(entries), palette);
    CompositeOntoWhite(bgra, entries);
    for (unsigned i = 0; i < entries; ++i) level_[i] = grey_of(bgra + 4 * i);
    used_ = true;
  }
  bool used() const { return used_; }
  uint8_t level(uint8_t index) const { return level_[index]; }
  // Adds the pixels of a scan line to the counts of their indices.
  void CountIndices(uint32_t scan_line, uint32_t width, uint64_t (&counts)[256]) const {
    const BYTE* in = FreeImage_GetScanLine(bitmap_, static_cast<int>(scan_line));
    if (bits_ == 8) {
      for (uint32_t x = 0; x < width; ++x) ++counts[in[x]];
    } else if (bits_ == 4) {
      for (uint32_t x = 0; x + 1 < width; x += 2) {
        ++counts[in[x / 2] >> 4];
        ++counts[in[x / 2] & 15];
      }
      if (width % 2) ++counts[in[width / 2] >> 4];
    } else {
      // Eight pixels a byte: the ones counted whole, the last byte's unused bits left out.
      uint64_t ones = 0;
      for (uint32_t b = 0; b < width / 8; ++b) ones += static_cast<unsigned>(__builtin_popcount(in[b]));
      if (width % 8) ones += static_cast<unsigned>(__builtin_popcount(in[width / 8] >> (8 - width % 8)));
      counts[1] += ones;
      counts[0] += width - ones;
    }
  }
  // The palette indices of a scan line, one byte a pixel.
  void Indices(uint32_t scan_line, uint32_t width, uint8_t* out) const {
    const BYTE* in = FreeImage_GetScanLine(bitmap_, static_cast<int>(scan_line));
    if (bits_ == 8) {
      std::memcpy(out, in, width);
    } else if (bits_ == 4) {
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(x % 2 ? in[x / 2] & 15 : in[x / 2] >> 4);
    } else {
      for (uint32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(in[x / 8] >> (7 - x % 8) & 1);
    }
  }

 private:
  FIBITMAP* bitmap_;
  unsigned bits_;
  bool used_ = false;
  uint8_t level_[256] = {};
};

}  // namespace

Status FlattenOntoWhite(const Image& image, const std::string& output_path) {
  return WriteFlattened(image, output_path, nullptr);
}

Status FlattenedWithGreyLevels::Flatten(const std::string& path) try {
  std::fill(std::begin(histogram_), std::end(histogram_), 0);
  counted_ = false;
  if (!picture_.IsValid()) return FlattenOntoWhite(picture_, path);
  const GreyLevels grey_of(negative_);
  const PaletteGreyLevels palette(picture_.bitmap(), grey_of);
  // A palette picture's indices are counted, and their levels summed once at the end.
  uint64_t index_counts[256] = {};
  Status written = WriteFlattened(picture_, path, [&](uint32_t scan_line, const uint8_t* pixel, uint32_t width) {
    if (palette.used()) {
      palette.CountIndices(scan_line, width, index_counts);
    } else {
      for (uint32_t x = 0; x < width; ++x, pixel += 4) ++histogram_[grey_of(pixel)];
    }
  });
  if (palette.used())
    for (unsigned i = 0; i < 256; ++i) histogram_[palette.level(static_cast<uint8_t>(i))] += index_counts[i];
  counted_ = written.ok;
  return written;
} catch (const std::bad_alloc&) {
  return Status::Error("cannot write " + path + ": " + kOutOfMemory);
}

int FlattenedWithGreyLevels::Threshold() const { return Image::ThresholdOf(histogram_); }

Status FlattenedWithGreyLevels::WriteCopy(const std::string& copy_path) const try {
  if (!counted_ || !picture_.IsValid())
    return Status::Error("cannot write " + copy_path + ": the picture was not flattened");
  const uint32_t width = picture_.GetWidth(), height = picture_.GetHeight();
  const int threshold = Threshold();
  const GreyLevels grey_of(negative_);
  FIBITMAP* bitmap = picture_.bitmap();
  const PaletteGreyLevels palette(bitmap, grey_of);
  // The levels of the flattened bitmap's rows, made again from the picture: from the palette, or
  // from each row flattened exactly as it was written.
  std::vector<uint8_t> bgra(palette.used() ? 0 : static_cast<size_t>(width) * 4), levels(width);
  return WriteBlackAndWhite(copy_path, width, height, [&](uint32_t row, uint8_t* bytes) {
    if (palette.used()) {
      palette.Indices(row, width, levels.data());
      for (uint32_t x = 0; x < width; ++x) levels[x] = palette.level(levels[x]);
    } else {
      RowToBgra(bitmap, row, bgra.data());
      CompositeOntoWhite(bgra.data(), width);
      const uint8_t* pixel = bgra.data();
      for (uint32_t x = 0; x < width; ++x, pixel += 4) levels[x] = grey_of(pixel);
    }
    PackBlackAndWhite(levels.data(), width, threshold, bytes);
  });
} catch (const std::bad_alloc&) {
  return Status::Error("cannot write " + copy_path + ": " + kOutOfMemory);
}

namespace {

// A block of bytes that is not zeroed; a large one is asked for in huge pages where the system
// offers them (a hint only), as it is written in full at once.
struct RawBytes {
  uint8_t* data = nullptr;
  explicit RawBytes(size_t count) {
    data = static_cast<uint8_t*>(std::malloc(count));
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    if (data && count >= 16 * huge_page) {
      const uintptr_t start = (reinterpret_cast<uintptr_t>(data) + huge_page - 1) & ~(huge_page - 1);
      const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + count) & ~(huge_page - 1);
      if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    }
  }
  ~RawBytes() { std::free(data); }
  RawBytes(const RawBytes&) = delete;
  RawBytes& operator=(const RawBytes&) = delete;
};

}  // namespace

Status MakeBlackAndWhiteCopy(const std::string& flattened_path, const std::string& copy_path, bool negative) {
  // The luminance weights of ConvertWB, each channel inverted first when asked.
  const GreyLevels grey_of(negative);
  std::unique_ptr<RawBytes> grey;
  uint32_t width = 0, height = 0;
  uint64_t histogram[256] = {};
  std::string error;
  BmpReadEnd end = BmpReadEnd::kOtherLayout;
  try {
    end = ReadBmp32(
        flattened_path,
        [&](uint32_t w, uint32_t h) {
          if (!CheckImageSize(w, h)) return false;
          width = w;
          height = h;
          grey = std::make_unique<RawBytes>(static_cast<size_t>(w) * h);
          return grey->data != nullptr;
        },
        [&](uint32_t row, const uint8_t* bytes) {
          uint8_t* out = grey->data + static_cast<size_t>(row) * width;
          for (uint32_t x = 0; x < width; ++x, bytes += 4) {
            // A pixel that is not opaque is composited first: the step-by-step way does that.
            if (bytes[FI_RGBA_ALPHA] != 255) return false;
            const uint8_t level = grey_of(bytes);
            out[x] = level;
            ++histogram[level];
          }
          return true;
        },
        &error);
  } catch (const std::bad_alloc&) {
    end = BmpReadEnd::kAbandoned;
  }
  if (end == BmpReadEnd::kFailed) return Status::Error(error);
  if (end == BmpReadEnd::kDone) {
    const int threshold = Image::ThresholdOf(histogram);
    const uint8_t* levels = grey->data;
    // Bit 1 (white) for every level above the threshold, eight pixels to a byte, first in the
    // high bit, as Dither packs them.
    return WriteBlackAndWhite(copy_path, width, height, [levels, width, threshold](uint32_t row, uint8_t* bytes) {
      PackBlackAndWhite(levels + static_cast<size_t>(row) * width, width, threshold, bytes);
    });
  }
  grey.reset();
  // Another layout, a picture with transparent parts, too large a picture or no memory: the
  // steps one by one, which also give the reason of a failure.
  Image picture;
  Status s = picture.Load(flattened_path);
  if (s && negative) s = picture.Negative();
  if (s) s = picture.ConvertWB();
  if (s) s = picture.Dither(1);
  if (s) s = picture.Save(copy_path);
  return s;
}

}  // namespace imaging

#include "imaging/bmp_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "imaging/file_reads.h"
#include "imaging/image.h"
#include "imaging/stop.h"

namespace imaging {
namespace detail {

bool ReadBmpInfo(std::FILE* file, BmpInfo& info) {
  uint8_t h[70] = {};
  const size_t got = ReadAt(file, 0, h, sizeof h);
  if (got < 26 || h[0] != 'B' || h[1] != 'M') return false;
  info.file_size = Le32(h + 2);
  info.data_offset = Le32(h + 10);
  info.info_size = Le32(h + 14);
  if (info.info_size == 12) {
    info.width = Le16(h + 18);
    info.height = Le16(h + 20);
    info.planes = Le16(h + 22);
    info.bits = Le16(h + 24);
    return true;
  }
  if (info.info_size < 16 || got < 30) return false;
  const auto width = static_cast<int32_t>(Le32(h + 18)), height = static_cast<int32_t>(Le32(h + 22));
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  info.width = static_cast<uint32_t>(width);
  info.top_down = height < 0;
  info.height = static_cast<uint32_t>(height < 0 ? -height : height);
  info.planes = Le16(h + 26);
  info.bits = Le16(h + 28);
  if (info.info_size >= 20 && got >= 34) info.compression = Le32(h + 30);
  if (info.info_size >= 36 && got >= 50) info.colors_used = Le32(h + 46);
  const bool bit_fields = info.compression == kBiBitfields || info.compression == kBiAlphaBitfields;
  if (info.info_size >= 52 || (info.info_size == 40 && bit_fields)) {
    const bool opacity = info.info_size >= 56 || (info.info_size == 40 && info.compression == kBiAlphaBitfields);
    const size_t end = opacity ? 70 : 66;
    if (got < end) return false;
    for (size_t i = 0; i < (opacity ? 4u : 3u); ++i) info.masks[i] = Le32(h + 54 + 4 * i);
    info.has_masks = true;
  }
  return true;
}

uint64_t BmpHeadersEnd(const BmpInfo& info) {
  const bool masks_after = info.info_size == 40 && (info.compression == kBiBitfields || info.compression == kBiAlphaBitfields);
  return 14ull + info.info_size + (masks_after ? (info.compression == kBiAlphaBitfields ? 16 : 12) : 0);
}

namespace {

// Opens a BMP for one of the decoders below and reads its size and headers.
Status OpenBmp(const std::string& path, File& file, int64_t& size, BmpInfo& info) {
  file.reset(std::fopen(path.c_str(), "rb"));
  if (!file) return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  size = FileSize(file.get());
  if (size < 0 || !ReadBmpInfo(file.get(), info)) return Damaged(path, "its headers are cut short");
  return Status::Ok();
}

// What is wrong with a run-length stream, when something is.
constexpr const char* kRunLengthEndsEarly = "its run-length data ends before the end of the bitmap";
constexpr const char* kRunLengthTooWide = "a row of its run-length data is longer than the picture is wide";
constexpr const char* kRunLengthPastTop = "its run-length data goes on past the top row";

// Walks a run-length stream; with `rows` set, writes the indices. Returns why the stream is no
// sound picture, or null. A stream of a few bytes must not stand for a picture of any size, so
// it must reach its last row: the data running out, or "end of bitmap" below the last row, is
// damage. So are codes that do not fit the picture, which only damaged data holds: pixels past
// a row's stored length (encoders may code the padding of a row to four bytes as pixels, which
// are dropped), and anything but "end of bitmap" once the top row is done (the codes a decoder
// would drop there are the rest of a picture that is not this one).
const char* WalkRunLength(const std::vector<uint8_t>& data, unsigned bits, uint32_t width, uint32_t height,
                          const std::function<uint8_t*(uint32_t)>* rows) {
  const unsigned per_byte = 8 / bits, mask = (1u << bits) - 1;
  const uint64_t stored = BmpRowBytes(width, static_cast<uint16_t>(bits)) * per_byte;
  size_t at = 0;
  uint64_t row = 0, col = 0;
  uint8_t* line = nullptr;
  auto put = [&](unsigned index) {
    if (rows && col < width) {
      if (!line) line = (*rows)(static_cast<uint32_t>(row));
      line[col] = static_cast<uint8_t>(index);
    }
    ++col;
  };
  while (true) {
    if (at + 2 > data.size()) return row >= height ? nullptr : kRunLengthEndsEarly;
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (row >= height) return count == 0 && value == 1 ? nullptr : kRunLengthPastTop;
    if (count > 0) {
      if (col + count > stored) return kRunLengthTooWide;
      for (unsigned i = 0; i < count; ++i) put((value >> (8 - bits * (i % per_byte + 1))) & mask);
      continue;
    }
    if (value == 0) {  // end of line
      ++row;
      col = 0;
      line = nullptr;
    } else if (value == 1) {  // end of bitmap: inside the last row, or rows are missing
      // Right after the end of the row below it, the last row holds no pixel at all: the codes
      // end a row early (a header declaring a row more than they code).
      return row + 1 >= height && col > 0 ? nullptr : kRunLengthEndsEarly;
    } else if (value == 2) {  // delta: right and up
      if (at + 2 > data.size()) return kRunLengthEndsEarly;
      col += data[at];
      if (data[at + 1] != 0) line = nullptr;
      row += data[at + 1];
      at += 2;
      // A move to the top row's end (or the first pixel above it) ends the picture; further
      // is outside it.
      if (col > stored || row > height || (row == height && col > 0)) return kRunLengthPastTop;
    } else {  // absolute run of `value` indices, padded to 16 bits
      size_t bytes = (static_cast<size_t>(value) * bits + 7) / 8;
      bytes += bytes % 2;
      if (at + bytes > data.size()) return kRunLengthEndsEarly;
      if (col + value > stored) return kRunLengthTooWide;
      for (unsigned k = 0; k < value; ++k) {
        const uint8_t b = data[at + k / per_byte];
        put((b >> (8 - bits * (k % per_byte + 1))) & mask);
      }
      at += bytes;
    }
  }
}

}  // namespace

bool IconCountsOnlyColourRows(uint64_t height, unsigned listed, uint64_t before_rows, uint64_t colour_row, uint64_t bytes) {
  const uint64_t rows = listed == 0 ? 256 : listed;
  return height == rows && before_rows + colour_row * rows <= bytes;
}

std::vector<uint8_t> IconCountingItsMask(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  const int64_t size = FileSize(file.get());
  uint8_t directory[6 + 16], head[40];
  if (size < 0 || ReadAt(file.get(), 0, directory, sizeof directory) != sizeof directory || Le16(directory + 4) == 0) return {};
  const uint8_t* entry = directory + 6;
  const uint64_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
  if (offset > static_cast<uint64_t>(size) || bytes > static_cast<uint64_t>(size) - offset || bytes < sizeof head ||
      ReadAt(file.get(), offset, head, sizeof head) != sizeof head)
    return {};
  const uint32_t header_size = Le32(head);
  const auto width = static_cast<int32_t>(Le32(head + 4)), height = static_cast<int32_t>(Le32(head + 8));
  const unsigned bits = Le16(head + 14);
  if (header_size < 40 || width <= 0 || height <= 0 || bits == 0 || bits > 32) return {};
  const uint64_t before_rows = header_size + (bits <= 8 ? 4ull << bits : 0);
  const uint64_t colour_row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t mask_row = (static_cast<uint64_t>(width) + 31) / 32 * 4;
  const auto rows = static_cast<uint64_t>(height);
  if (!IconCountsOnlyColourRows(rows, entry[1], before_rows, colour_row, bytes)) return {};
  // The colour part as it stands, then the mask: the entry's own when it is whole, else zeros.
  const uint64_t colour_bytes = before_rows + colour_row * rows, mask_bytes = mask_row * rows;
  const bool has_mask = bytes - colour_bytes >= mask_bytes;
  std::vector<uint8_t> icon(sizeof directory + colour_bytes + mask_bytes, 0);
  if (ReadAt(file.get(), offset, icon.data() + sizeof directory, static_cast<size_t>(colour_bytes + (has_mask ? mask_bytes : 0))) !=
      colour_bytes + (has_mask ? mask_bytes : 0))
    return {};
  std::memcpy(icon.data(), directory, sizeof directory);
  const auto put32 = [&icon](size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) icon[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  icon[4] = 1, icon[5] = 0;  // one picture
  put32(6 + 8, colour_bytes + mask_bytes);
  put32(6 + 12, sizeof directory);
  put32(sizeof directory + 8, 2 * rows);
  return icon;
}

uint32_t BmpPaletteColours(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  BmpInfo info;
  if (!file || !ReadBmpInfo(file.get(), info) || info.bits > 8) return 0;
  const uint32_t most = 1u << info.bits;
  return info.colors_used == 0 || info.colors_used > most ? most : info.colors_used;
}

bool BmpHasNoOpacity(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  BmpInfo info;
  return file && ReadBmpInfo(file.get(), info) && info.info_size == 12;
}

bool IsRunLengthBmp(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  BmpInfo info;
  return file && ReadBmpInfo(file.get(), info) &&
         ((info.compression == kBiRle8 && info.bits == 8) || (info.compression == kBiRle4 && info.bits == 4));
}

Status ReadRunLengthBmp(const std::string& path, const BmpSink& sink) {
  File file;
  int64_t size = 0;
  BmpInfo info;
  if (Status opened = OpenBmp(path, file, size, info); !opened) return opened;
  if (info.top_down) return Damaged(path, "a run-length coded bitmap cannot be stored top-down");
  if (Status fits = CheckImageSize(info.width, info.height); !fits) return Status::Error("cannot read " + path + ": " + fits.message);
  if (info.data_offset >= static_cast<uint64_t>(size)) return Damaged(path, "it holds no pixel data");
  // The palette follows the info header: as many entries as it says, at most 2^bits.
  const uint32_t most = 1u << info.bits;
  const uint32_t entries = info.colors_used == 0 || info.colors_used > most ? most : info.colors_used;
  const uint64_t palette_at = 14ull + info.info_size;
  std::vector<uint8_t> raw(static_cast<size_t>(entries) * 4);
  if (palette_at + raw.size() > info.data_offset || ReadAt(file.get(), palette_at, raw.data(), raw.size()) != raw.size())
    return Damaged(path, "its palette is cut short");
  std::vector<BmpPaletteEntry> palette(entries);
  for (uint32_t i = 0; i < entries; ++i) palette[i] = {raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};

  std::vector<uint8_t> data(static_cast<size_t>(static_cast<uint64_t>(size) - info.data_offset));
  if (ReadAt(file.get(), info.data_offset, data.data(), data.size()) != data.size())
    return Status::Error("cannot read " + path + ": " + std::strerror(errno ? errno : EIO));
  if (const char* fault = WalkRunLength(data, info.bits, info.width, info.height, nullptr)) return Damaged(path, fault);
  if (!sink.allocate(info.width, info.height, 8, palette)) return Status::Error("cannot read " + path + ": not enough memory to decode the picture");
  WalkRunLength(data, info.bits, info.width, info.height, &sink.row);
  return Status::Ok();
}

bool IsNewerLayoutBmp(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  BmpInfo info;
  if (!file || !ReadBmpInfo(file.get(), info)) return false;
  const bool bit_fields = info.compression == kBiBitfields || info.compression == kBiAlphaBitfields;
  // (The 64-byte OS/2 header gives compression 3 another meaning.)
  const bool newer_header = info.info_size == 52 || info.info_size == 56 || info.info_size == 108 || info.info_size == 124;
  return (newer_header || info.info_size == 40) && (bit_fields || (newer_header && info.compression == kBiRgb));
}

Status ReadNewerLayoutBmp(const std::string& path, const BmpSink& sink) {
  File file;
  int64_t size = 0;
  BmpInfo info;
  if (Status opened = OpenBmp(path, file, size, info); !opened) return opened;
  const bool bit_fields = info.compression == kBiBitfields || info.compression == kBiAlphaBitfields;
  const unsigned bits = info.bits;
  if (bit_fields ? (bits != 16 && bits != 32) : (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32))
    return Damaged(path, std::to_string(bits) + " bits per pixel do not suit its layout");
  if (Status fits = CheckImageSize(info.width, info.height); !fits) return Status::Error("cannot read " + path + ": " + fits.message);
  const uint64_t stored = (static_cast<uint64_t>(info.width) * bits + 31) / 32 * 4;
  const uint64_t used = (static_cast<uint64_t>(info.width) * bits + 7) / 8;
  if (info.data_offset >= static_cast<uint64_t>(size) ||
      static_cast<uint64_t>(size) - info.data_offset < stored * (info.height - 1) + used)
    return Damaged(path, "the file ends before its last row");

  // The masks: given, or those of the plain layout (5 bits a channel for 16 bits; blue, green,
  // red and a fourth byte for 32).
  uint32_t masks[4] = {};
  if (bit_fields) {
    if (!info.has_masks) return Damaged(path, "its bit-field masks are cut short");
    std::memcpy(masks, info.masks, sizeof masks);
  } else if (bits == 16) {
    masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
  } else if (bits == 32) {
    // The fourth byte is opacity where a header with an opacity mask says so, filler where it
    // gives none; a header without that field leaves it to the plain layout's rule.
    masks[0] = 0x00FF0000, masks[1] = 0x0000FF00, masks[2] = 0x000000FF;
    masks[3] = info.info_size >= 56 ? info.masks[3] & 0xFF000000 : 0xFF000000;
  }
  struct Channel {
    uint32_t mask = 0;
    unsigned shift = 0;
    uint64_t most = 0;  // the mask shifted down: the channel's greatest value
    uint8_t Of(uint32_t value) const {
      return most == 0 ? 0 : static_cast<uint8_t>(static_cast<uint64_t>((value & mask) >> shift) * 255 / most);
    }
  } channels[4];
  // Masks that overlap, have gaps or reach past the pixel's bits are damage: no two decoders
  // would agree on the colours they stand for.
  uint32_t taken = 0;
  // Nor does a picture of colours leave red, green or blue out: a changed mask would drop it.
  if (bit_fields && (masks[0] == 0 || masks[1] == 0 || masks[2] == 0))
    return Damaged(path, "its bit-field masks leave a colour out");
  for (const uint32_t mask : masks) {
    const uint32_t low = mask & (~mask + 1);
    if ((mask & taken) != 0 || ((mask + low) & mask) != 0 || (bits == 16 && mask > 0xFFFF))
      return Damaged(path, "its bit-field masks overlap or have gaps");
    taken |= mask;
  }
  for (int i = 0; i < 4; ++i) {
    const uint32_t mask = masks[i];
    channels[i].mask = mask;
    while (mask != 0 && ((mask >> channels[i].shift) & 1) == 0) ++channels[i].shift;
    channels[i].most = mask >> channels[i].shift;
  }
  const bool opacity = bits > 8 && bits != 24 && channels[3].mask != 0;
  const unsigned out_bits = bits <= 8 ? 8 : opacity ? 32 : 24;

  std::vector<BmpPaletteEntry> palette;
  if (bits <= 8) {
    // As many 4-byte entries as it says, at most 2^bits, and no more than lie before the pixels.
    const uint64_t palette_at = 14ull + info.info_size;
    const uint64_t room = info.data_offset > palette_at ? (info.data_offset - palette_at) / 4 : 0;
    uint64_t entries = info.colors_used == 0 || info.colors_used > (1u << bits) ? (1u << bits) : info.colors_used;
    entries = std::min(entries, room);
    if (entries == 0) return Damaged(path, "it has no palette");
    std::vector<uint8_t> raw(static_cast<size_t>(entries) * 4);
    if (ReadAt(file.get(), palette_at, raw.data(), raw.size()) != raw.size()) return Damaged(path, "its palette is cut short");
    palette.resize(static_cast<size_t>(entries));
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = {raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
  }

  if (!sink.allocate(info.width, info.height, out_bits, palette))
    return Status::Error("cannot read " + path + ": not enough memory to decode the picture");
  std::vector<uint8_t> in(static_cast<size_t>(stored));
  if (fseeko(file.get(), static_cast<off_t>(info.data_offset), SEEK_SET) != 0)
    return Status::Error("cannot read " + path + ": " + std::strerror(errno));
  const unsigned step = out_bits / 8;
  for (uint32_t r = 0; r < info.height; ++r) {
    if (StopRequested()) return Status::Error("cannot read " + path + ": stopped");
    const size_t want = r + 1 == info.height ? static_cast<size_t>(used) : in.size();
    if (std::fread(in.data(), 1, want, file.get()) != want) return Damaged(path, "the file ends before its last row");
    uint8_t* out = sink.row(info.top_down ? info.height - 1 - r : r);
    for (uint32_t x = 0; x < info.width; ++x) {
      if (bits <= 8) {
        const unsigned per_byte = 8 / bits;
        const uint8_t b = in[x / per_byte];
        out[x] = static_cast<uint8_t>((b >> (8 - bits * (x % per_byte + 1))) & ((1u << bits) - 1));
        continue;
      }
      uint8_t* pixel = out + static_cast<size_t>(x) * step;
      const uint8_t* at = in.data() + static_cast<size_t>(x) * (bits / 8);
      if (bits == 24) {
        std::memcpy(pixel, at, 3);
        continue;
      }
      const uint32_t value = bits == 16 ? Le16(at) : Le32(at);
      pixel[0] = channels[2].Of(value);
      pixel[1] = channels[1].Of(value);
      pixel[2] = channels[0].Of(value);
      if (opacity) pixel[3] = channels[3].Of(value);
    }
  }
  return Status::Ok();
}

}  // namespace detail
}  // namespace imaging

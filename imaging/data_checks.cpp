#include "imaging/data_checks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace imaging {
namespace detail {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }
uint32_t Le32(const uint8_t* at) { return Le16(at) | static_cast<uint32_t>(Le16(at + 2)) << 16; }
uint16_t Be16(const uint8_t* at) { return static_cast<uint16_t>(at[0] << 8 | at[1]); }
uint32_t Be32(const uint8_t* at) { return static_cast<uint32_t>(Be16(at)) << 16 | Be16(at + 2); }

Status Damaged(const std::string& path, const std::string& why) {
  return Status::Error("cannot read " + path + ": " + kDamagedPicture + " (" + why + ")");
}

// The file's size, or -1.
int64_t FileSize(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0) return -1;
  return info.st_size;
}

// Reads up to `size` bytes at `offset`; the count read.
size_t ReadAt(std::FILE* file, uint64_t offset, uint8_t* out, size_t size) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  return std::fread(out, 1, size, file);
}

// ---- BMP

struct BmpInfo {
  uint32_t data_offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;  // rows, whichever way they are stored
  bool top_down = false;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t info_size = 0;
  uint32_t colors_used = 0;
};

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiAlphaBitfields = 6;

// The headers of a BMP file; false when they are cut short or describe no bitmap.
bool ReadBmpInfo(std::FILE* file, BmpInfo& info) {
  uint8_t h[54] = {};
  const size_t got = ReadAt(file, 0, h, sizeof h);
  if (got < 26 || h[0] != 'B' || h[1] != 'M') return false;
  info.data_offset = Le32(h + 10);
  info.info_size = Le32(h + 14);
  if (info.info_size == 12) {
    info.width = Le16(h + 18);
    info.height = Le16(h + 20);
    info.bits = Le16(h + 24);
    return true;
  }
  if (info.info_size < 16 || got < 30) return false;
  const auto width = static_cast<int32_t>(Le32(h + 18)), height = static_cast<int32_t>(Le32(h + 22));
  if (width <= 0 || height == 0 || height == INT32_MIN) return false;
  info.width = static_cast<uint32_t>(width);
  info.top_down = height < 0;
  info.height = static_cast<uint32_t>(height < 0 ? -height : height);
  info.bits = Le16(h + 28);
  if (info.info_size >= 20 && got >= 34) info.compression = Le32(h + 30);
  if (info.info_size >= 36 && got >= 50) info.colors_used = Le32(h + 46);
  return true;
}

Status CheckBmp(std::FILE* file, const std::string& path, int64_t size) {
  BmpInfo info;
  if (!ReadBmpInfo(file, info)) return Damaged(path, "its headers are cut short");
  if (info.data_offset >= static_cast<uint64_t>(size)) return Damaged(path, "it holds no pixel data");
  if (info.compression != kBiRgb && info.compression != kBiBitfields && info.compression != kBiAlphaBitfields)
    return Status::Ok();
  // Every row is stored whole, padded to four bytes; the last one may come without its padding.
  const uint64_t used = (static_cast<uint64_t>(info.width) * info.bits + 7) / 8;
  const uint64_t stored = (static_cast<uint64_t>(info.width) * info.bits + 31) / 32 * 4;
  const uint64_t needed = info.data_offset + stored * (info.height - 1) + used;
  if (static_cast<uint64_t>(size) < needed)
    return Damaged(path, "the file holds " + std::to_string(size) + " bytes, its rows need " + std::to_string(needed));
  return Status::Ok();
}

// ---- JPEG

// A Huffman-coded JPEG codes at least one bit for the DC value of every 8 x 8 block of its
// largest component, in its first scan; a file too short for that is cut short. (Arithmetic
// coding has no such floor: the decoder's warnings decide.)
Status CheckJpeg(std::FILE* file, const std::string& path, int64_t size) {
  uint64_t at = 2;
  uint8_t m[2];
  if (ReadAt(file, 0, m, 2) != 2 || m[0] != 0xFF || m[1] != 0xD8) return Damaged(path, "no JPEG start");
  for (int segments = 0; segments < 100000; ++segments) {
    if (ReadAt(file, at, m, 2) != 2) return Damaged(path, "the file ends before the frame header");
    if (m[0] != 0xFF) return Status::Ok();  // not a marker: the decoder decides
    if (m[1] == 0xFF) {                      // fill byte
      at += 1;
      continue;
    }
    const uint8_t marker = m[1];
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return Damaged(path, "no frame header before the image data");
    uint8_t segment[2 + 6];
    const size_t got = ReadAt(file, at + 2, segment, sizeof segment);
    if (got < 2) return Damaged(path, "the file ends inside a header");
    const uint16_t length = Be16(segment);
    if (length < 2) return Damaged(path, "a header of length " + std::to_string(length));
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (got < sizeof segment) return Damaged(path, "the file ends inside the frame header");
      const bool arithmetic = marker >= 0xC9;
      if (arithmetic) return Status::Ok();
      const uint64_t height = Be16(segment + 3), width = Be16(segment + 5);
      const uint64_t blocks = (width + 7) / 8 * ((height + 7) / 8);
      const uint64_t after = static_cast<uint64_t>(size) > at ? static_cast<uint64_t>(size) - at : 0;
      if (after * 8 < blocks)
        return Damaged(path, "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need more than the " +
                                 std::to_string(size) + " bytes of the file");
      return Status::Ok();
    }
    at += 2 + length;
  }
  return Status::Ok();
}

// ---- PNG

// Deflate codes at most 258 bytes in two bits, 1032 bytes per byte; the rows of the declared size
// (one filter byte each) cannot come out of fewer bytes of image data than that allows.
Status CheckPng(std::FILE* file, const std::string& path, int64_t size) {
  uint8_t h[29];
  if (ReadAt(file, 0, h, sizeof h) != sizeof h || std::memcmp(h + 12, "IHDR", 4) != 0)
    return Damaged(path, "its header is cut short");
  const uint64_t width = Be32(h + 16), height = Be32(h + 20);
  const unsigned depth = h[24], colour = h[25];
  const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  const uint64_t row = (width * depth * channels + 7) / 8 + 1;
  if (height != 0 && row > UINT64_MAX / height) return Status::Ok();
  const uint64_t raw = row * height;
  if (raw / 1032 > static_cast<uint64_t>(size))
    return Damaged(path, "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need more than the " +
                             std::to_string(size) + " bytes of the file");
  return Status::Ok();
}

// ---- GIF

// The first frame's image data: sub-blocks up to an empty one. LZW codes are at least three bits
// wide and none stands for more than 4096 pixels.
Status CheckGif(std::FILE* file, const std::string& path, int64_t size) {
  uint8_t header[13];
  if (ReadAt(file, 0, header, sizeof header) != sizeof header) return Damaged(path, "its header is cut short");
  uint64_t at = 13 + ((header[10] & 0x80) ? 3ull * (2u << (header[10] & 7)) : 0);
  const uint64_t end = static_cast<uint64_t>(size);
  auto byte_at = [&](uint64_t where, int& out) {
    uint8_t b;
    if (ReadAt(file, where, &b, 1) != 1) return false;
    out = b;
    return true;
  };
  int introducer = 0;
  while (true) {
    if (!byte_at(at, introducer)) return Damaged(path, "the file ends before the first frame");
    if (introducer == 0x3B) return Damaged(path, "it holds no frame");
    if (introducer == 0x21) {  // extension: a label, then sub-blocks up to an empty one
      at += 2;
      for (int length; byte_at(at, length); at += 1 + static_cast<uint64_t>(length))
        if (length == 0) break;
      if (at >= end) return Damaged(path, "the file ends inside an extension");
      at += 1;
      continue;
    }
    if (introducer != 0x2C) return Status::Ok();  // damage of another kind: the decoder decides
    break;
  }
  uint8_t frame[10];
  if (ReadAt(file, at, frame, sizeof frame) != sizeof frame) return Damaged(path, "the file ends inside the first frame");
  const uint64_t pixels = static_cast<uint64_t>(Le16(frame + 5)) * Le16(frame + 7);
  at += 10 + ((frame[9] & 0x80) ? 3ull * (2u << (frame[9] & 7)) : 0);
  at += 1;  // the LZW code size
  uint64_t data = 0;
  int length = 0;
  while (true) {
    if (!byte_at(at, length)) return Damaged(path, "the first frame's data ends early");
    if (length == 0) break;
    if (at + 1 + static_cast<uint64_t>(length) > end) return Damaged(path, "the first frame's data ends early");
    data += static_cast<uint64_t>(length);
    at += 1 + static_cast<uint64_t>(length);
  }
  if (data == 0) return Damaged(path, "the first frame has no data");
  if (data * 8 / 3 * 4096 < pixels)
    return Damaged(path, "the first frame's " + std::to_string(pixels) + " pixels need more than its " + std::to_string(data) +
                             " bytes of data");
  return Status::Ok();
}

// ---- TIFF

// The strips (or tiles) of the first page must lie in the file, and, where the compression has
// a known greatest ratio, hold enough bytes for the declared pixels.
Status CheckTiff(std::FILE* file, const std::string& path, int64_t size) {
  uint8_t h[8];
  if (ReadAt(file, 0, h, sizeof h) != sizeof h) return Damaged(path, "its header is cut short");
  const bool little = h[0] == 'I';
  if (h[2] == 43 || h[3] == 43) return Status::Ok();  // BigTIFF: the decoder decides
  auto u16 = [little](const uint8_t* p) { return little ? Le16(p) : Be16(p); };
  auto u32 = [little](const uint8_t* p) { return little ? Le32(p) : Be32(p); };
  const uint64_t end = static_cast<uint64_t>(size);
  const uint64_t ifd = u32(h + 4);
  uint8_t count_bytes[2];
  if (ReadAt(file, ifd, count_bytes, 2) != 2) return Damaged(path, "its first page lies outside the file");
  const unsigned entries = u16(count_bytes);
  std::vector<uint8_t> dir(static_cast<size_t>(entries) * 12);
  if (ReadAt(file, ifd + 2, dir.data(), dir.size()) != dir.size()) return Damaged(path, "its first page is cut short");

  uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1;
  struct Array {
    unsigned type = 0;
    uint64_t count = 0;
    uint8_t inline_bytes[4] = {};
    uint64_t offset = 0;
  } offsets, counts;
  for (unsigned i = 0; i < entries; ++i) {
    const uint8_t* e = dir.data() + 12 * static_cast<size_t>(i);
    const unsigned tag = u16(e), type = u16(e + 2);
    const uint64_t n = u32(e + 4);
    const uint64_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    switch (tag) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 258: bits = value && n == 1 ? value : bits; break;  // several values: read below
      case 259: compression = value; break;
      case 277: samples = value ? value : 1; break;
      case 273:
      case 324:
      case 279:
      case 325: {
        Array& a = (tag == 273 || tag == 324) ? offsets : counts;
        a.type = type;
        a.count = n;
        std::memcpy(a.inline_bytes, e + 8, 4);
        a.offset = u32(e + 8);
        break;
      }
      default: break;
    }
  }
  if (offsets.count == 0 || counts.count == 0 || offsets.count != counts.count) return Status::Ok();
  const unsigned width_of = offsets.type == 3 ? 2 : 4;
  if (counts.type != offsets.type) return Status::Ok();
  const uint64_t bytes = offsets.count * width_of;
  std::vector<uint8_t> off_bytes, count_bytes_all;
  auto load = [&](const Array& a, std::vector<uint8_t>& out) {
    out.resize(bytes);
    if (bytes <= 4) {
      std::memcpy(out.data(), a.inline_bytes, bytes);
      return true;
    }
    return a.offset + bytes <= end && ReadAt(file, a.offset, out.data(), bytes) == bytes;
  };
  if (bytes > end || !load(offsets, off_bytes) || !load(counts, count_bytes_all))
    return Damaged(path, "its strip table lies outside the file");
  uint64_t total = 0;
  for (uint64_t i = 0; i < offsets.count; ++i) {
    const uint8_t* o = off_bytes.data() + i * width_of;
    const uint8_t* c = count_bytes_all.data() + i * width_of;
    const uint64_t from = width_of == 2 ? u16(o) : u32(o), length = width_of == 2 ? u16(c) : u32(c);
    if (from > end || length > end - from) return Damaged(path, "its pixel data runs past the end of the file");
    total += length;
  }
  // The greatest ratio of each compression: none 1, PackBits 64, LZW (a 9-bit code for at most
  // 4096 bytes) 3641, Deflate 1032. Fax, JPEG and others: no bound used.
  uint64_t ratio = 0;
  switch (compression) {
    case 1: ratio = 1; break;
    case 32773: ratio = 64; break;
    case 5: ratio = 3641; break;
    case 8:
    case 32946: ratio = 1032; break;
    default: break;
  }
  if (ratio == 0 || width == 0 || height == 0) return Status::Ok();
  const uint64_t raw = (width * bits * samples + 7) / 8 * height;
  if (total * ratio < raw && (compression != 1 || total < raw))
    return Damaged(path, "its " + std::to_string(width) + " x " + std::to_string(height) + " pixels need more than its " +
                             std::to_string(total) + " bytes of pixel data");
  return Status::Ok();
}

// ---- run-length BMP

// Walks a run-length stream; with `rows` set, writes the indices. Returns false when the stream
// ends before its last row: the data runs out, or "end of bitmap" comes below the last row (a
// file of a few bytes would otherwise stand for a picture of any size).
bool WalkRunLength(const std::vector<uint8_t>& data, unsigned bits, uint32_t width, uint32_t height,
                   const std::function<uint8_t*(uint32_t)>* rows) {
  const unsigned per_byte = 8 / bits, mask = (1u << bits) - 1;
  size_t at = 0;
  uint64_t row = 0, col = 0;
  uint8_t* line = nullptr;
  auto put = [&](unsigned index) {
    if (rows && row < height && col < width) {
      if (!line) line = (*rows)(static_cast<uint32_t>(row));
      line[col] = static_cast<uint8_t>(index);
    }
    ++col;
  };
  while (row < height) {
    if (at + 2 > data.size()) return false;
    const uint8_t count = data[at], value = data[at + 1];
    at += 2;
    if (count > 0) {
      for (unsigned i = 0; i < count; ++i) put((value >> (8 - bits * (i % per_byte + 1))) & mask);
      continue;
    }
    if (value == 0) {  // end of line
      ++row;
      col = 0;
      line = nullptr;
    } else if (value == 1) {  // end of bitmap: on the last row, or the rows above are missing
      return row + 1 >= height;
    } else if (value == 2) {  // delta: right and up
      if (at + 2 > data.size()) return false;
      col += data[at];
      if (data[at + 1] != 0) line = nullptr;
      row += data[at + 1];
      at += 2;
    } else {  // absolute run of `value` indices, padded to 16 bits
      size_t bytes = (static_cast<size_t>(value) * bits + 7) / 8;
      bytes += bytes % 2;
      if (at + bytes > data.size()) return false;
      for (unsigned k = 0; k < value; ++k) {
        const uint8_t b = data[at + k / per_byte];
        put((b >> (8 - bits * (k % per_byte + 1))) & mask);
      }
      at += bytes;
    }
  }
  return true;
}

}  // namespace

Status CheckDeclaredData(PictureFormat format, const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  const int64_t size = FileSize(file.get());
  if (size < 0) return Status::Error("cannot read " + path + ": " + std::strerror(errno));
  switch (format) {
    case PictureFormat::Bmp: return CheckBmp(file.get(), path, size);
    case PictureFormat::Jpeg: return CheckJpeg(file.get(), path, size);
    case PictureFormat::Png: return CheckPng(file.get(), path, size);
    case PictureFormat::Gif: return CheckGif(file.get(), path, size);
    case PictureFormat::Tiff: return CheckTiff(file.get(), path, size);
    case PictureFormat::Ico: return Status::Ok();
  }
  return Status::Ok();
}

bool DecoderSaysDataEnded(std::string_view message) {
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* sign : {"premature end", "not enough data", "not enough image data", "unexpected end", "read error",
                           "truncat", "eof reading", "end of file", "end of data"})
    if (lower.find(sign) != std::string::npos) return true;
  return false;
}

bool IsRunLengthBmp(const std::string& path) {
  File file(std::fopen(path.c_str(), "rb"));
  BmpInfo info;
  return file && ReadBmpInfo(file.get(), info) &&
         ((info.compression == kBiRle8 && info.bits == 8) || (info.compression == kBiRle4 && info.bits == 4));
}

Status ReadRunLengthBmp(const std::string& path, const RunLengthSink& sink) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return Status::Error("cannot open " + path + ": " + std::strerror(errno));
  const int64_t size = FileSize(file.get());
  BmpInfo info;
  if (size < 0 || !ReadBmpInfo(file.get(), info)) return Damaged(path, "its headers are cut short");
  if (info.top_down) return Damaged(path, "a run-length coded bitmap cannot be stored top-down");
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
  if (!WalkRunLength(data, info.bits, info.width, info.height, nullptr))
    return Damaged(path, "its run-length data ends before the end of the bitmap");
  if (!sink.allocate(info.width, info.height, palette)) return Status::Error("cannot read " + path + ": not enough memory to decode the picture");
  WalkRunLength(data, info.bits, info.width, info.height, &sink.row);
  return Status::Ok();
}

}  // namespace detail
}  // namespace imaging

#include "imaging/data_checks.h"

#include "imaging/bmp_decode.h"
#include "imaging/image.h"
#include "imaging/stop.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

namespace imaging {
namespace detail {
namespace {

// ---- BMP

// What the headers say must fit together before any decoder reads the pixels by them: one plane,
// a compression meant for the pixel size, a palette no larger than the pixel size allows, and
// pixel data that starts after the headers and the palette they declare (else header bytes
// would be read as pixels, or pixel bytes as colours). Empty when they fit.
std::string BmpHeaderFault(const BmpInfo& info) {
  if (info.planes != 1) return "its header gives " + std::to_string(info.planes) + " colour planes, not 1";
  const unsigned bits = info.bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return "its header gives " + std::to_string(bits) + " bits per pixel";
  // The 64-byte OS/2 header gives 3 and 4 other meanings (Huffman and 24-bit run-length coding),
  // which no decoder here reads.
  const bool os2 = info.info_size == 12 || info.info_size == 64;
  bool suits = false;
  switch (info.compression) {
    case kBiRgb: suits = true; break;
    case kBiRle8: suits = bits == 8; break;
    case kBiRle4: suits = bits == 4; break;
    case kBiBitfields: suits = !os2 && (bits == 16 || bits == 32); break;
    // The masks of the 40-byte header with opacity; the newer headers hold their own.
    case kBiAlphaBitfields: suits = info.info_size == 40 && (bits == 16 || bits == 32); break;
    default: break;
  }
  if (!suits)
    return "its compression (" + std::to_string(info.compression) + ") does not suit its " + std::to_string(bits) +
           " bits per pixel";
  const uint64_t most = bits <= 8 ? 1u << bits : 0;
  if (bits <= 8 && info.colors_used > most)
    return "its palette of " + std::to_string(info.colors_used) + " colours is larger than " + std::to_string(bits) +
           " bits per pixel allow";
  // Entries of 3 bytes behind the OS/2 headers (the 64-byte one's are read as 3 or 4), else 4.
  // Pictures of more than 8 bits may carry a colour table too: as many entries as counted.
  const uint64_t palette = (info.colors_used != 0 ? info.colors_used : most) * (os2 ? 3 : 4);
  if (info.data_offset < BmpHeadersEnd(info) + palette)
    return "its pixel data would start at byte " + std::to_string(info.data_offset) + ", inside its headers";
  return {};
}

Status CheckBmp(std::FILE* file, const std::string& path, int64_t size) {
  BmpInfo info;
  if (!ReadBmpInfo(file, info)) return Damaged(path, "its headers are cut short");
  if (info.data_offset >= static_cast<uint64_t>(size)) return Damaged(path, "it holds no pixel data");
  if (const std::string fault = BmpHeaderFault(info); !fault.empty()) return Damaged(path, fault);
  // Every row is stored whole, padded to four bytes; the last one may come without its padding.
  const uint64_t used = (static_cast<uint64_t>(info.width) * info.bits + 7) / 8;
  const uint64_t stored = (static_cast<uint64_t>(info.width) * info.bits + 31) / 32 * 4;
  // A file shorter than its header says has lost its end (bytes after it are harmless), unless
  // all it lacks is the last row's padding, which writers leave out while counting it.
  if (info.file_size > static_cast<uint64_t>(size) + (stored - used))
    return Damaged(path, "the file holds " + std::to_string(size) + " bytes where its header counts " +
                             std::to_string(info.file_size));
  if (info.compression != kBiRgb && info.compression != kBiBitfields && info.compression != kBiAlphaBitfields)
    return Status::Ok();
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
// `base` is where the PNG starts in the file and `size` the bytes it may use from there (a PNG
// inside an icon).
Status CheckPngAt(std::FILE* file, const std::string& path, uint64_t base, int64_t size) {
  uint8_t h[29];
  if (size < static_cast<int64_t>(sizeof h) || ReadAt(file, base, h, sizeof h) != sizeof h || std::memcmp(h + 12, "IHDR", 4) != 0)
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

// The bytes of a PNG's image data once inflated: a filter byte and the packed samples of each
// row, of each of the seven passes when the picture is interlaced.
uint64_t PngRawBytes(uint64_t width, uint64_t height, uint64_t bits_a_pixel, bool interlaced) {
  const auto rows = [bits_a_pixel](uint64_t w, uint64_t h) { return w == 0 || h == 0 ? 0 : h * (1 + (w * bits_a_pixel + 7) / 8); };
  if (!interlaced) return rows(width, height);
  static constexpr unsigned kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPass)  // first column, first row, column step, row step
    total += rows(width > p[0] ? (width - p[0] + p[2] - 1) / p[2] : 0, height > p[1] ? (height - p[1] + p[3] - 1) / p[3] : 0);
  return total;
}

// Besides the bounds above, the image data is inflated (in blocks, nothing kept) and must end
// as a whole zlib stream whose check matches, of exactly the rows the header declares; and a
// grey picture holds no palette. libpng only warns of these, and FreeImage's codec keeps no
// warning: a changed byte that still inflates, or a header declaring fewer rows or another
// colour type, would give another picture.
// The inflating takes as long as a decode of the picture, so a stop (StopRequested) ends it
// between blocks.
Status CheckPng(std::FILE* file, const std::string& path, int64_t size) {
  if (Status bounds = CheckPngAt(file, path, 0, size); !bounds) return bounds;
  const uint64_t end = static_cast<uint64_t>(size);
  uint8_t h[29];
  if (ReadAt(file, 0, h, sizeof h) != sizeof h) return Damaged(path, "its header is cut short");
  const unsigned depth = h[24], colour = h[25];
  const unsigned channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
  if (depth > 16 || h[28] > 1) return Status::Ok();  // the decoder refuses these
  const uint64_t raw = PngRawBytes(Be32(h + 16), Be32(h + 20), uint64_t{depth} * channels, h[28] == 1);
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return Status::Error("cannot read " + path + ": not enough memory to decode the picture");
  const std::unique_ptr<z_stream, int (*)(z_stream*)> ending(&stream, inflateEnd);
  std::vector<uint8_t> in(1 << 16), out(1 << 16);
  uint64_t at = 8, inflated = 0;
  bool idat_seen = false, idat_done = false;
  int status = Z_OK;
  while (at + 12 <= end) {
    uint8_t head[8];
    if (ReadAt(file, at, head, 8) != 8) break;
    const uint64_t length = Be32(head);
    if (length > end - at - 12) break;  // cut inside a chunk: the decoder says so
    const bool idat = std::memcmp(head + 4, "IDAT", 4) == 0;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    if (std::memcmp(head + 4, "PLTE", 4) == 0 && (colour == 0 || colour == 4))
      return Damaged(path, "its grey pixels come with a palette");
    if (idat && !idat_done) {
      idat_seen = true;
      for (uint64_t done = 0; done < length && status == Z_OK;) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(in.size(), length - done));
        if (ReadAt(file, at + 8 + done, in.data(), step) != step) return Status::Ok();
        done += step;
        stream.next_in = in.data();
        stream.avail_in = static_cast<uInt>(step);
        while (status == Z_OK && stream.avail_in > 0 && inflated <= raw) {
          if (StopRequested()) return Status::Error("cannot read " + path + ": stopped");
          stream.next_out = out.data();
          stream.avail_out = static_cast<uInt>(out.size());
          status = inflate(&stream, Z_NO_FLUSH);
          inflated += out.size() - stream.avail_out;
          if (status == Z_BUF_ERROR) {  // no progress possible without more input
            status = Z_OK;
            break;
          }
        }
        if (inflated > raw) break;  // no need to inflate the rest
      }
    } else if (idat_seen) {
      idat_done = true;
    }
    if (status != Z_OK || inflated > raw) break;
    at += 12 + length;
  }
  if (status == Z_MEM_ERROR) return Status::Error("cannot read " + path + ": not enough memory to decode the picture");
  if (status == Z_DATA_ERROR || status == Z_NEED_DICT) return Damaged(path, "its compressed pixel data is not valid");
  if (inflated > raw) return Damaged(path, "its pixel data holds more rows than its header declares");
  return Status::Ok();  // a stream that ends early: the decoder finds the rows missing
}

// ---- ICO

// An icon file: a directory of pictures, each a PNG or a bitmap without its file header (an info
// header, a palette, the colour rows, then a mask of one bit a pixel; the header's height counts
// the rows of both). The decoder reads the first picture, but a directory whose entries do not
// fit the file is no sound icon, so every entry is checked: its place in the file, its header,
// and the bytes its pixels need. Only headers are read: a directory of 65535 entries costs a
// megabyte and as many small reads.
Status CheckIco(std::FILE* file, const std::string& path, int64_t size) {
  const uint64_t end = static_cast<uint64_t>(size);
  uint8_t h[6];
  if (ReadAt(file, 0, h, sizeof h) != sizeof h) return Damaged(path, "its icon directory is cut short");
  const unsigned count = Le16(h + 4);
  if (count == 0) return Damaged(path, "it holds no icon");
  const uint64_t directory_end = 6 + 16ull * count;
  if (directory_end > end) return Damaged(path, "its icon directory is cut short");
  std::vector<uint8_t> directory(16ull * count);
  if (ReadAt(file, 6, directory.data(), directory.size()) != directory.size())
    return Damaged(path, "its icon directory is cut short");
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t* entry = directory.data() + 16ull * i;
    const uint64_t bytes = Le32(entry + 8), offset = Le32(entry + 12);
    if (offset < directory_end || offset >= end || bytes == 0) return Damaged(path, "an icon lies outside the file");
    if (bytes > end - offset) return Damaged(path, "an icon runs past the end of the file");
    uint8_t head[40];
    const size_t got = ReadAt(file, offset, head, static_cast<size_t>(std::min<uint64_t>(sizeof head, bytes)));
    static constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 8 && std::memcmp(head, kPngSignature, 8) == 0) {
      uint8_t ihdr[29];
      if (bytes >= sizeof ihdr && ReadAt(file, offset, ihdr, sizeof ihdr) == sizeof ihdr && std::memcmp(ihdr + 12, "IHDR", 4) == 0)
        if (Status fits = CheckImageSize(Be32(ihdr + 16), Be32(ihdr + 20)); !fits)
          return Status::Error("cannot read " + path + ": " + fits.message);
      if (Status png = CheckPngAt(file, path, offset, static_cast<int64_t>(bytes)); !png) return png;
      // Its chunks, up to the last, must lie inside the entry: the decoder would read on past it.
      uint64_t at = 8;
      for (uint8_t chunk[8]; ; ) {
        if (bytes - at < 12 || ReadAt(file, offset + at, chunk, sizeof chunk) != sizeof chunk ||
            Be32(chunk) > bytes - at - 12)
          return Damaged(path, "an icon's picture is longer than its directory entry says");
        at += 12ull + Be32(chunk);
        if (std::memcmp(chunk + 4, "IEND", 4) == 0) break;
      }
      continue;
    }
    if (got < sizeof head) return Damaged(path, "an icon's header is not valid");
    const uint32_t header_size = Le32(head);
    const auto width = static_cast<int32_t>(Le32(head + 4)), height = static_cast<int32_t>(Le32(head + 8));
    const unsigned planes = Le16(head + 12), bits = Le16(head + 14);
    const uint32_t compression = Le32(head + 16);
    const bool known_bits = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    // Colours counted beyond the pixel size, or for pixels without a palette, would be read as a
    // palette that is not there.
    const uint32_t colours = Le32(head + 32);
    if (header_size < 40 || header_size > bytes || width <= 0 || height <= 0 || planes > 1 || !known_bits ||
        compression != kBiRgb || (bits <= 8 ? colours > (1u << bits) : colours != 0))
      return Damaged(path, "an icon's header is not valid");
    // The picture's rows: half the header's height, or all of it when it counts only them.
    const uint64_t palette = bits <= 8 ? 4ull << bits : 0;
    const uint64_t colour_row = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
    const uint64_t mask_row = (static_cast<uint64_t>(width) + 31) / 32 * 4;
    const bool colour_rows_only =
        IconCountsOnlyColourRows(static_cast<uint64_t>(height), entry[1], header_size + palette, colour_row, bytes);
    if (height % 2 != 0 && !colour_rows_only) return Damaged(path, "an icon's header is not valid");
    const uint64_t rows = static_cast<uint64_t>(height) / (colour_rows_only ? 1 : 2);
    if (Status fits = CheckImageSize(static_cast<uint64_t>(width), rows); !fits)
      return Status::Error("cannot read " + path + ": " + fits.message);
    // The decoder reads a full palette for 1, 4 and 8 bits, then both masks' rows, each padded
    // to four bytes.
    const uint64_t needed = header_size + palette + (colour_row + mask_row) * rows;
    // A header whose height counts the colour rows alone (the directory's height, where the
    // format counts the mask's rows too) is read as the picture it is (IconCountingItsMask,
    // which copies it with a whole mask into memory: at most what 32 bits can count).
    if (!colour_rows_only && needed > bytes)
      return Damaged(path, "an icon of " + std::to_string(width) + " x " + std::to_string(rows) + " pixels needs " +
                               std::to_string(needed) + " bytes and holds " + std::to_string(bytes));
    // The directory lists the size too (0 for 256 or more): a size it does not list is not the
    // icon's.
    const auto listed = [](uint8_t value, uint64_t pixels) { return pixels >= 256 ? value == 0 : value == pixels; };
    if (!listed(entry[0], static_cast<uint64_t>(width)) || !listed(entry[1], rows))
      return Damaged(path, "an icon's directory and header disagree on its size");
    if (colour_rows_only) {
      if (needed > UINT32_MAX - 22) return Damaged(path, "an icon's header is not valid");
      continue;
    }
    // An entry holding a row or more beyond them holds another picture than the header gives.
    if (bytes - needed >= colour_row + mask_row) return Damaged(path, "an icon's directory entry holds more than its header gives");
  }
  return Status::Ok();
}

// ---- GIF

// Follows a GIF's LZW codes without decoding them, counting the pixels they stand for: each code
// is the string of an earlier code and one more pixel. A code beyond the table (the next entry
// is the only one allowed before it exists) means the data is damaged.
class GifCodes {
 public:
  GifCodes(unsigned code_size, uint64_t wanted) : roots_(1u << code_size), wanted_(wanted) {
    for (unsigned i = 0; i < roots_; ++i) lengths_[i] = 1;
    clear();
  }
  bool more() const { return !done_ && !invalid_ && !excess_; }
  bool invalid() const { return invalid_; }
  // True when the codes stand for more pixels than the frame holds (by more than padding bits
  // can stand for), before their end code.
  bool excess() const { return excess_; }
  uint64_t pixels() const { return pixels_; }

  void feed(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count && more(); ++i) {
      bits_ |= static_cast<uint32_t>(bytes[i]) << held_;
      held_ += 8;
      while (held_ >= width_ && more()) {
        const unsigned code = bits_ & ((1u << width_) - 1);
        bits_ >>= width_;
        held_ -= width_;
        take(code);
      }
    }
  }

 private:
  void clear() {
    width_ = 0;
    while ((1u << width_) <= roots_ + 1) ++width_;  // the code size plus one
    next_ = roots_ + 2;
    previous_ = -1;
  }
  void take(unsigned code) {
    if (code == roots_) return clear();
    if (code == roots_ + 1) {
      done_ = true;
      return;
    }
    if (code > next_ || (code == next_ && previous_ < 0)) {
      invalid_ = true;
      return;
    }
    const uint32_t length = code < roots_ ? 1 : code < next_ ? lengths_[code] : lengths_[previous_] + 1;
    if (previous_ >= 0 && next_ < 4096) {
      lengths_[next_] = lengths_[previous_] + 1;
      ++next_;
      if (next_ == (1u << width_) && width_ < 12) ++width_;
    }
    pixels_ += length;
    // An encoder that writes no end code leaves a few bits of padding, which read as a code or
    // two of one pixel each.
    excess_ = pixels_ > wanted_ + 8;
    previous_ = static_cast<int>(code);
  }

  const unsigned roots_;  // the clear code; the end code follows it
  const uint64_t wanted_;
  uint32_t lengths_[4096] = {};
  unsigned width_ = 0, next_ = 0, held_ = 0;
  uint32_t bits_ = 0;
  int previous_ = -1;
  uint64_t pixels_ = 0;
  bool done_ = false, invalid_ = false, excess_ = false;
};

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
  int code_size = 0;
  if (!byte_at(at, code_size)) return Damaged(path, "the first frame's data ends early");
  at += 1;
  // The sub-blocks, read in order in one pass: their lengths, and the codes themselves, which
  // FreeImage's decoder does not check: it stops without a word at a code that cannot be, and
  // leaves the rest of the frame in its background colour.
  if (code_size < 1 || code_size > 11) return Damaged(path, "its LZW code size is " + std::to_string(code_size));
  GifCodes codes(static_cast<unsigned>(code_size), pixels);
  uint64_t data = 0;
  if (at > static_cast<uint64_t>(INT64_MAX) || fseeko(file, static_cast<off_t>(at), SEEK_SET) != 0)
    return Damaged(path, "the first frame's data ends early");
  uint8_t block[255];
  // A large frame's codes take a while to follow: a stop (StopRequested) ends it every 256 blocks.
  for (int length, blocks = 0; (length = std::fgetc(file)) != 0;) {
    if ((++blocks & 0xFF) == 0 && StopRequested()) return Status::Error("cannot read " + path + ": stopped");
    if (length == EOF || std::fread(block, 1, static_cast<size_t>(length), file) != static_cast<size_t>(length))
      return Damaged(path, "the first frame's data ends early");
    data += static_cast<uint64_t>(length);
    if (codes.more()) codes.feed(block, static_cast<size_t>(length));
  }
  if (data == 0) return Damaged(path, "the first frame has no data");
  if (data * 8 / 3 * 4096 < pixels)
    return Damaged(path, "the first frame's " + std::to_string(pixels) + " pixels need more than its " + std::to_string(data) +
                             " bytes of data");
  if (codes.invalid()) return Damaged(path, "its LZW data holds a code that cannot be there");
  // Pixels beyond the frame's: its size fields were changed, and the decoder shows a part.
  if (codes.excess()) return Damaged(path, "its LZW data codes more pixels than its first frame holds");
  if (codes.pixels() < pixels)
    return Damaged(path, "its LZW data codes " + std::to_string(codes.pixels()) + " of its first frame's " +
                             std::to_string(pixels) + " pixels");
  return Status::Ok();
}

// ---- TIFF

// The first page's directory of a classic TIFF (not BigTIFF): its 12-byte entries as stored.
struct TiffDirectory {
  bool little = true;
  uint64_t at = 0;  // the directory's offset: its entry count, the entries, the next page's offset
  std::vector<uint8_t> entries;
  uint64_t next = 0;  // the next page's offset
  uint16_t u16(const uint8_t* p) const { return little ? Le16(p) : Be16(p); }
  uint32_t u32(const uint8_t* p) const { return little ? Le32(p) : Be32(p); }
  size_t count() const { return entries.size() / 12; }
  const uint8_t* entry(size_t i) const { return entries.data() + 12 * i; }
  uint64_t end() const { return at + 2 + entries.size() + 4; }
};

// The bytes of one value of each field type (0 for types the format does not define).
uint64_t TiffTypeSize(unsigned type) {
  switch (type) {
    case 1: case 2: case 6: case 7: return 1;   // BYTE, ASCII, SBYTE, UNDEFINED
    case 3: case 8: return 2;                   // SHORT, SSHORT
    case 4: case 9: case 11: case 13: return 4;  // LONG, SLONG, FLOAT, IFD
    case 5: case 10: case 12: return 8;          // RATIONAL, SRATIONAL, DOUBLE
    default: return 0;
  }
}

// Reads the first page's directory; an empty status when the file is no classic TIFF to check
// (BigTIFF: the decoder decides), an error when the directory is cut short.
std::optional<Status> ReadTiffDirectory(std::FILE* file, const std::string& path, TiffDirectory& dir) {
  uint8_t h[8];
  if (ReadAt(file, 0, h, sizeof h) != sizeof h) return Damaged(path, "its header is cut short");
  if (h[2] == 43 || h[3] == 43) return std::nullopt;
  dir.little = h[0] == 'I';
  dir.at = dir.u32(h + 4);
  uint8_t count_bytes[2];
  if (ReadAt(file, dir.at, count_bytes, 2) != 2) return Damaged(path, "its first page lies outside the file");
  dir.entries.resize(static_cast<size_t>(dir.u16(count_bytes)) * 12);
  if (ReadAt(file, dir.at + 2, dir.entries.data(), dir.entries.size()) != dir.entries.size())
    return Damaged(path, "its first page is cut short");
  // The directory ends with the offset of the next page (0: none).
  uint8_t next[4];
  if (ReadAt(file, dir.end() - 4, next, 4) != 4) return Damaged(path, "its first page is cut short");
  dir.next = dir.u32(next);
  return Status::Ok();
}

// The strips (or tiles) of the first page must lie in the file and start past its header and
// outside its directory, be as many as its rows (or tiles) need, and, where the compression has a known
// greatest ratio, hold enough bytes for the declared pixels. The values of its fields that are
// stored apart from the directory (the colour map, the strip tables and others) must lie in the
// file: the decoder leaves a field it cannot read out, and decodes a picture without it.
Status CheckTiff(std::FILE* file, const std::string& path, int64_t size) {
  TiffDirectory dir;
  if (std::optional<Status> read = ReadTiffDirectory(file, path, dir); !read || !*read) return read ? *read : Status::Ok();
  const uint64_t end = static_cast<uint64_t>(size);
  const unsigned entries = static_cast<unsigned>(dir.count());
  const auto u16 = [&dir](const uint8_t* p) { return dir.u16(p); };
  const auto u32 = [&dir](const uint8_t* p) { return dir.u32(p); };
  // A link to a next page that is not in the file: the directory's end was changed (an entry
  // fewer reads the last entry's value as the link), and the decoder refuses the file's pages.
  if (dir.next != 0 && (dir.next > end || end - dir.next < 2)) return Damaged(path, "its next page lies outside the file");

  uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1, rows_per_strip = UINT32_MAX;
  uint64_t planar = 1, tile_width = 0, tile_length = 0, photometric = UINT64_MAX, predictor = 1;
  bool tiled = false, colour_map = false, extra_samples = false;
  struct Array {
    unsigned type = 0;
    uint64_t count = 0;
    uint8_t inline_bytes[4] = {};
    uint64_t offset = 0;
  } offsets, counts;
  for (unsigned i = 0; i < entries; ++i) {
    const uint8_t* e = dir.entry(i);
    const unsigned tag = u16(e), type = u16(e + 2);
    const uint64_t n = u32(e + 4);
    const uint64_t value = type == 3 ? u16(e + 8) : u32(e + 8);
    if (const uint64_t stored = n * TiffTypeSize(type), at = u32(e + 8); stored > 4 && (at > end || stored > end - at))
      return Damaged(path, "its field " + std::to_string(tag) + " lies past the end of the file");
    switch (tag) {
      case 256: width = value; break;
      case 257: height = value; break;
      case 258: {  // one value a sample: the first one counts (stored apart past two)
        uint8_t first[2] = {e[8], e[9]};
        if (n > 2 && ReadAt(file, u32(e + 8), first, 2) != 2) return Damaged(path, "its field 258 lies past the end of the file");
        bits = type == 3 && n > 0 && u16(first) ? u16(first) : bits;
        break;
      }
      case 262: photometric = value; break;
      case 317: predictor = value; break;
      case 338: extra_samples = n > 0; break;
      case 259: compression = value; break;
      case 277: samples = value ? value : 1; break;
      case 278: rows_per_strip = value ? value : rows_per_strip; break;
      case 284: planar = value; break;
      case 322: tile_width = value; break;
      case 323: tile_length = value; break;
      case 320:
        // The map's values are 16 bits each; of other types, the decoder reads other colours.
        if (type != 3) return Damaged(path, "its field 320 has values of type " + std::to_string(type) + ", not of the type it takes");
        colour_map = n > 0;
        break;
      case 273:
      case 324:
      case 279:
      case 325: {
        // Offsets and byte counts are SHORT or LONG values; the decoder reads others as other
        // numbers, and so the pixels from elsewhere.
        if (type != 3 && type != 4)
          return Damaged(path, "its field " + std::to_string(tag) + " has values of type " + std::to_string(type) +
                                   ", not of the type it takes");
        tiled = tiled || tag == 324 || tag == 325;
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
  // FreeImage reads pixels of up to 128 bits (and the sizes below stay far from overflowing).
  if (bits * samples > 128) return Status::Error("cannot read " + path + ": its pixel format cannot be converted");
  // The colours its pixels stand for must be of a kind a picture has, with samples enough: the
  // decoder would read the samples as other colours than they are (a grey picture of three
  // samples and no extra ones, an RGB picture of one) or the indices with a palette of its own.
  // It may be left out of a picture of one bit a pixel (fax files), which is then read as white
  // on black; of any other, the decoder would make up its colours.
  if (photometric == UINT64_MAX && bits * samples > 1) return Damaged(path, "it has no photometric interpretation");
  if (photometric != UINT64_MAX) {
    uint64_t least = 1;
    switch (photometric) {
      case 0: case 1: case 3: case 5: case 32844: case 32845: break;  // grey, palette, inks, LogLuv
      case 2: case 6: case 8: case 9: case 10: least = 3; break;     // RGB, YCbCr, the Lab spaces
      default: return Damaged(path, "its photometric interpretation " + std::to_string(photometric) + " is none of a picture");
    }
    if (samples < least || (photometric <= 1 && samples >= 3 && !extra_samples))
      return Damaged(path, "its samples a pixel (" + std::to_string(samples) + ") do not fit its photometric interpretation " +
                               std::to_string(photometric));
    if (photometric == 3 && !colour_map) return Damaged(path, "its palette pixels have no colour map");
  }
  // A predictor belongs to LZW and Deflate data only: with other data it says the compression
  // field was changed.
  if (predictor > 1 && compression != 5 && compression != 8 && compression != 32946)
    return Damaged(path, "its predictor does not go with its compression " + std::to_string(compression));
  // FreeImage's codec copies the samples of separate planes by whole bytes, and ends the process
  // on samples of fewer than 8 bits; one sample a pixel is read as in one plane (see
  // ViewForDecoder).
  if (planar == 2 && samples > 1 && bits < 8) return Status::Error("cannot read " + path + ": its pixel format cannot be converted");
  // As many strips as the rows need (tiles as the tile grid), for each sample when they are
  // stored apart; the decoder would leave a shorter table out and read the pixels from elsewhere.
  const auto parts = [](uint64_t length, uint64_t part) { return part == 0 ? 0 : (length + part - 1) / part; };
  const uint64_t planes = planar == 2 ? samples : 1;
  const uint64_t needed = width == 0 || height == 0 ? 0
                          : (tiled ? parts(width, tile_width) * parts(height, tile_length) : parts(height, rows_per_strip)) * planes;
  const auto lists = [&](uint64_t count) {
    return Damaged(path, "its strip table lists " + std::to_string(count) + (tiled ? " tiles, its pixels need " : " strips, its rows need ") +
                             std::to_string(needed));
  };
  if (offsets.count < needed) return lists(offsets.count);
  if (counts.count > 0 && counts.count < needed) return lists(counts.count);
  if (offsets.count == 0 || counts.count == 0) return Status::Ok();
  // One byte count for each offset: with more offsets than counts, the decoder reads the offsets
  // from another place than the field's (a count of 1 keeps the value in the field itself).
  if (offsets.count != counts.count)
    return Damaged(path, "its strip table lists " + std::to_string(offsets.count) + " offsets and " +
                             std::to_string(counts.count) + " byte counts");
  // Each table holds SHORT or LONG values.
  const auto width_of = [](const Array& a) -> uint64_t { return a.type == 3 ? 2 : 4; };
  std::vector<uint8_t> off_bytes, count_bytes_all;
  auto load = [&](const Array& a, std::vector<uint8_t>& out) {
    const uint64_t bytes = a.count * width_of(a);
    if (bytes > end) return false;
    out.resize(bytes);
    if (bytes <= 4) {
      std::memcpy(out.data(), a.inline_bytes, bytes);
      return true;
    }
    return a.offset + bytes <= end && ReadAt(file, a.offset, out.data(), bytes) == bytes;
  };
  if (!load(offsets, off_bytes) || !load(counts, count_bytes_all)) return Damaged(path, "its strip table lies outside the file");
  const auto value_of = [&](const Array& a, const std::vector<uint8_t>& values, uint64_t i) -> uint64_t {
    const uint8_t* at = values.data() + i * width_of(a);
    return width_of(a) == 2 ? u16(at) : u32(at);
  };
  // Fax coding (CCITT modified Huffman, Group 3, Group 4) codes a row in no less than one bit,
  // however plain the row; a strip holding fewer bits than rows is cut short, before a decode of
  // the declared size would find so.
  const bool fax = compression == 2 || compression == 3 || compression == 4 || compression == 32771;
  uint64_t total = 0;
  for (uint64_t i = 0; i < offsets.count; ++i) {
    const uint64_t from = value_of(offsets, off_bytes, i), length = value_of(counts, count_bytes_all, i);
    if (from > end || length > end - from) return Damaged(path, "its pixel data runs past the end of the file");
    if (length > 0 && (from < 8 || (from >= dir.at && from < dir.end())))
      return Damaged(path, "its strip table points into the file's header or directory");
    total += length;
    // Data in parts past those the rows need: the height or the rows a strip were changed, and
    // the decoder leaves rows out. (Empty parts past them are harmless.)
    if (needed > 0 && i >= needed && length > 0) return lists(offsets.count);
    // Uncompressed data holds every row of its strip (or tile) whole: the decoder reads a short
    // strip on into the next one.
    if (compression == 1 && i < needed) {
      const uint64_t samples_in_part = planar == 2 ? 1 : samples;
      const uint64_t part_width = tiled ? tile_width : width;
      const uint64_t first_row = tiled ? 0 : i % (needed / planes) * rows_per_strip;
      const uint64_t rows = tiled ? tile_length : std::min(rows_per_strip, height - std::min(height, first_row));
      const uint64_t wanted = (part_width * bits * samples_in_part + 7) / 8 * rows;
      if (length < wanted)
        return Damaged(path, "the bytes of its strip " + std::to_string(i) + " (" + std::to_string(length) +
                                 ") are fewer than its rows need (" + std::to_string(wanted) + ")");
      // Nor does it hold a row or more beyond the rows of a whole strip (or tile): the fields
      // its rows are read by (the bits or samples, the width, the compression) were changed, and
      // the decoder reads the bytes as another picture. A last strip may be stored whole.
      const uint64_t row_bytes = (part_width * bits * samples_in_part + 7) / 8;
      const uint64_t whole = row_bytes * (tiled ? tile_length : std::min(rows_per_strip, height));
      if (row_bytes > 0 && length >= whole + row_bytes)
        return Damaged(path, "the bytes of its strip " + std::to_string(i) + " (" + std::to_string(length) +
                                 ") are more than its rows hold (" + std::to_string(whole) + ")");
    }
    if (fax && !tiled && rows_per_strip > 0 && i * rows_per_strip < height) {
      const uint64_t rows = std::min(rows_per_strip, height - i * rows_per_strip);
      if (length * 8 < rows)
        return Damaged(path, "its strip " + std::to_string(i) + " of " + std::to_string(rows) + " fax-coded rows holds only " +
                                 std::to_string(length) + " bytes");
    }
  }
  if (fax && total * 8 < height)
    return Damaged(path, "its " + std::to_string(height) + " fax-coded rows need more than its " + std::to_string(total) +
                             " bytes of pixel data");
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
    case PictureFormat::Ico: return CheckIco(file.get(), path, size);
  }
  return Status::Ok();
}

bool DecoderSaysDataEnded(std::string_view message) {
  std::string lower(message);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The decoders' words for data that ended early, and for codes that cannot be: libtiff's LZW
  // and fax decoders, and FreeImage's TIFF codec, which reads on past a strip that failed.
  // libjpeg calls all it finds wrong in the coded data "corrupt" (bad Huffman codes, a restart
  // marker out of turn, data left over when the scan's blocks were all decoded: the blocks were
  // then decoded out of step), and only warns; so do libtiff's PackBits decoder when a run
  // would overrun the row, and its fax decoders when a row codes more or fewer pixels than the
  // width. (Bytes left over before the end marker that are only padding: see
  // JpegPaddingBeforeEnd.)
  for (const char* sign : {"premature end", "not enough data", "not enough image data", "unexpected end", "read error",
                           "truncat", "end of file", "end of data", "premature eof", "premature eol", "bad code word",
                           "code not yet in table", "corrupted lzw", "parsing error", "corrupt jpeg data",
                           "inconsistent progression", "to avoid buffer overrun", "line length mismatch",
                           // libpng's warnings (benign errors) about zlib's check of the data, data
                           // for more rows than the header declares, and a palette in a grey picture:
                           // the header or the data was changed.
                           "incorrect data check", "too much image data", "ignored in grayscale png"})
    if (lower.find(sign) != std::string::npos) return true;
  // libtiff leaves out a field whose count or type is wrong, and its JPEG decoder decodes a strip
  // of another size than the fields declare, each with a warning: of a field the pixels are
  // decoded by, the picture is then another one.
  for (const char* sign : {"wrong \"stripbytecounts\" field", "improper jpeg strip/tile size",
                           "jpeg strip size exceeds expected dimensions"})
    if (lower.find(sign) != std::string::npos) return true;
  if (lower.find("tag ignored") != std::string::npos)
    for (const char* field : {"imagewidth", "imagelength", "bitspersample", "compression", "photometricinterpretation",
                              "fillorder", "stripoffsets", "samplesperpixel", "rowsperstrip", "stripbytecounts",
                              "planarconfiguration", "predictor", "colormap", "tilewidth", "tilelength", "tileoffsets",
                              "tilebytecounts", "extrasamples", "sampleformat", "jpegtables", "ycbcrsubsampling"})
      if (lower.find('"' + std::string(field) + '"') != std::string::npos) return true;
  return false;
}

namespace {

std::vector<uint8_t> PngLacksIend(std::FILE* file, int64_t size) {
  const uint64_t end = static_cast<uint64_t>(size);
  // Most files end with the chunk: nothing to walk.
  uint8_t last[8];
  if (end >= 20 && ReadAt(file, end - 12, last, 8) == 8 && Be32(last) == 0 && std::memcmp(last + 4, "IEND", 4) == 0) return {};
  uint64_t at = 8;
  bool image_data = false, last_is_end = false;
  uint8_t head[8];
  while (at < end) {
    if (end - at < 12 || ReadAt(file, at, head, 8) != 8) return {};  // cut inside a chunk
    const uint64_t length = Be32(head);
    if (length > end - at - 12) return {};
    image_data = image_data || std::memcmp(head + 4, "IDAT", 4) == 0;
    last_is_end = std::memcmp(head + 4, "IEND", 4) == 0;
    at += 12 + length;
  }
  if (!image_data || last_is_end) return {};
  return {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
}

// Walks the markers and the scans' entropy-coded data (up to the next marker that is not a
// restart) and notes which coefficients of which component the scans complete: a sequential
// scan completes every coefficient of its components, a progressive one the band Ss to Se once
// its successive approximation reaches bit 0.
//
// Arithmetic-coded data is never taken for whole without its end marker. Its decoder reads a
// marker inside the data as the end of data the coder left out (zero bytes are dropped at the
// end of a scan), so it says nothing when it meets a marker given after data cut short; the
// only sign of the cut is the file ending before a marker, which the decoder then reports.
std::vector<uint8_t> JpegLacksEnd(std::FILE* file, int64_t size) {
  const uint64_t end = static_cast<uint64_t>(size);
  uint8_t m[2];
  if (end < 4 || ReadAt(file, end - 2, m, 2) != 2 || (m[0] == 0xFF && m[1] == 0xD9)) return {};
  std::vector<uint8_t> ids;
  std::vector<std::array<bool, 64>> done;
  bool progressive = false;
  uint64_t at = 2;
  std::vector<uint8_t> block(1 << 16);
  while (at + 4 <= end) {
    if (ReadAt(file, at, m, 2) != 2 || m[0] != 0xFF) return {};
    const uint8_t marker = m[1];
    if (marker == 0xD9) return {};  // the end is there, with more after it
    if (marker == 0xFF) {
      at += 1;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    uint8_t len_bytes[2];
    if (ReadAt(file, at + 2, len_bytes, 2) != 2) return {};
    const uint16_t length = Be16(len_bytes);
    if (length < 2 || at + 2 + length > end) return {};
    std::vector<uint8_t> segment(length - 2u);
    if (ReadAt(file, at + 4, segment.data(), segment.size()) != segment.size()) return {};
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (segment.size() < 6) return {};
      if (marker >= 0xC9) return {};  // arithmetic coding (see above)
      progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
      const unsigned count = segment[5];
      if (segment.size() < 6 + 3u * count) return {};
      // A later frame header replaces the components of an earlier one.
      ids.clear();
      for (unsigned i = 0; i < count; ++i) ids.push_back(segment[6 + 3 * i]);
      done.assign(count, {});
    }
    at += 2 + length;
    if (marker != 0xDA) continue;
    // A scan: its components and band, then its data.
    if (segment.empty() || segment.size() < 1 + 2u * segment[0] + 3) return {};
    const unsigned count = segment[0];
    const unsigned ss = segment[1 + 2 * count], se = segment[2 + 2 * count], al = segment[3 + 2 * count] & 15;
    for (unsigned i = 0; i < count; ++i) {
      const auto found = std::find(ids.begin(), ids.end(), segment[1 + 2 * i]);
      if (found == ids.end() || static_cast<size_t>(found - ids.begin()) >= done.size()) return {};
      auto& coefficients = done[static_cast<size_t>(found - ids.begin())];
      if (!progressive) coefficients.fill(true);
      else if (al == 0)
        for (unsigned k = ss; k <= se && k < 64; ++k) coefficients[k] = true;
    }
    // The data runs to the next marker; the file may end inside it.
    bool marker_found = false;
    while (at < end && !marker_found) {
      const size_t got = ReadAt(file, at, block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), end - at)));
      if (got == 0) return {};
      size_t i = 0;
      for (; i + 1 < got; ++i)
        if (block[i] == 0xFF && block[i + 1] != 0x00 && !(block[i + 1] >= 0xD0 && block[i + 1] <= 0xD7) && block[i + 1] != 0xFF) {
          marker_found = true;
          break;
        }
      at += marker_found ? i : (got > 1 ? got - 1 : got);
      if (!marker_found && at + 1 >= end) at = end;
    }
  }
  if (at < end || done.empty()) return {};
  for (const auto& coefficients : done)
    for (bool d : coefficients)
      if (!d) return {};
  return {0xFF, 0xD9};
}

}  // namespace

std::optional<ByteRange> JpegPaddingBeforeEnd(const std::string& path, std::string_view message) {
  // The only words that can stand for padding: libjpeg's count of the bytes left over at the end
  // marker.
  static constexpr std::string_view kCorrupt = "Corrupt JPEG data: ", kLeftOver = " extraneous bytes before marker 0xd9";
  const size_t corrupt = message.find(kCorrupt);
  if (corrupt == std::string_view::npos || message.size() < kLeftOver.size() ||
      message.substr(message.size() - kLeftOver.size()) != kLeftOver)
    return std::nullopt;
  const std::string_view digits =
      message.substr(corrupt + kCorrupt.size(), message.size() - kLeftOver.size() - corrupt - kCorrupt.size());
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t count = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    count = count * 10 + static_cast<uint64_t>(c - '0');
  }
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::nullopt;
  const int64_t size = FileSize(file.get());
  if (size < 4) return std::nullopt;
  const uint64_t end = static_cast<uint64_t>(size);
  // The end marker the decoder met: the first one after the data of a scan, where that data (up
  // to its first marker that is not a restart) ends. Fill bytes (0xFF) may stand before it.
  uint64_t at = 2, data_from = 0, marker_at = 0;
  uint8_t m[4];
  std::vector<uint8_t> block(1 << 16);
  // Where the run of bytes equal to `value` that ends at `to` starts (not before `from`), read
  // backwards a block at a time; `to` when the byte before it differs; nothing on a read error.
  const auto run_start = [&](uint64_t from, uint64_t to, uint8_t value) -> std::optional<uint64_t> {
    while (to > from) {
      const uint64_t step = std::min<uint64_t>(block.size(), to - from);
      if (ReadAt(file.get(), to - step, block.data(), static_cast<size_t>(step)) != step) return std::nullopt;
      size_t same = 0;
      while (same < step && block[static_cast<size_t>(step) - 1 - same] == value) ++same;
      to -= same;
      if (same < step) break;
    }
    return to;
  };
  while (marker_at == 0 && at + 4 <= end) {
    if (ReadAt(file.get(), at, m, 4) != 4 || m[0] != 0xFF) return std::nullopt;
    if (m[1] == 0xFF) {
      at += 1;
      continue;
    }
    if (m[1] == 0xD8 || m[1] == 0x01 || (m[1] >= 0xD0 && m[1] <= 0xD7)) {
      at += 2;
      continue;
    }
    if (m[1] == 0xD9) return std::nullopt;  // an end before any scan's data
    const uint64_t length = Be16(m + 2);
    if (length < 2) return std::nullopt;
    at += 2 + length;
    if (m[1] != 0xDA) continue;
    data_from = at;
    // The scan's data: up to a byte 0xFF followed by neither 0x00 (a coded 0xFF), a restart
    // marker nor another 0xFF.
    bool found = false;
    while (!found && at < end) {
      const size_t got = ReadAt(file.get(), at, block.data(), static_cast<size_t>(std::min<uint64_t>(block.size(), end - at)));
      if (got < 2) return std::nullopt;
      size_t i = 0;
      for (; i + 1 < got; ++i) {
        if (block[i] != 0xFF) continue;
        const uint8_t next = block[i + 1];
        if (next != 0x00 && next != 0xFF && !(next >= 0xD0 && next <= 0xD7)) {
          found = true;
          break;
        }
      }
      at += found ? i : got - 1;
    }
    if (!found) return std::nullopt;
    // `at` is the marker's last 0xFF: step back over the fill bytes before it.
    uint8_t b = 0;
    if (ReadAt(file.get(), at + 1, &b, 1) != 1) return std::nullopt;
    if (b != 0xD9) continue;
    const std::optional<uint64_t> first_ff = run_start(data_from, at, 0xFF);
    if (!first_ff) return std::nullopt;
    marker_at = *first_ff;
  }
  if (marker_at == 0 || count == 0 || count > marker_at - data_from) return std::nullopt;
  // The zero bytes right before it; the decoder's count may leave out a few it had fetched.
  const std::optional<uint64_t> zeros_from = run_start(data_from, marker_at, 0x00);
  if (!zeros_from || marker_at - *zeros_from < count) return std::nullopt;
  uint64_t from = *zeros_from;
  uint8_t b = 0;
  // A zero after 0xFF is the coded form of that byte, part of the data.
  if (from > data_from && ReadAt(file.get(), from - 1, &b, 1) == 1 && b == 0xFF) ++from;
  if (from >= marker_at) return std::nullopt;
  return ByteRange{from, marker_at};
}

std::vector<uint8_t> MissingTrailer(PictureFormat format, const std::string& path) {
  if (format != PictureFormat::Png && format != PictureFormat::Jpeg && format != PictureFormat::Gif) return {};
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  const int64_t size = FileSize(file.get());
  if (size < 8) return {};
  if (format == PictureFormat::Gif) {
    // FreeImage's codec walks the blocks after the first frame up to the trailer, and fails
    // without one; the first frame itself is checked whole beforehand (CheckGif).
    uint8_t last = 0;
    return ReadAt(file.get(), static_cast<uint64_t>(size) - 1, &last, 1) == 1 && last != 0x3B ? std::vector<uint8_t>{0x3B}
                                                                                               : std::vector<uint8_t>{};
  }
  return format == PictureFormat::Png ? PngLacksIend(file.get(), size) : JpegLacksEnd(file.get(), size);
}

namespace {

// See ViewForDecoder. The new directory starts on a word boundary after the file's end.
DecoderView TiffWithDefaults(std::FILE* file, int64_t size) {
  TiffDirectory dir;
  if (std::optional<Status> read = ReadTiffDirectory(file, {}, dir); !read || !*read) return {};
  const auto put16 = [&dir](uint8_t* p, unsigned v) {
    p[dir.little ? 0 : 1] = static_cast<uint8_t>(v);
    p[dir.little ? 1 : 0] = static_cast<uint8_t>(v >> 8);
  };
  const auto put32 = [&put16, &dir](uint8_t* p, uint32_t v) {
    put16(p + (dir.little ? 0 : 2), v & 0xFFFF);
    put16(p + (dir.little ? 2 : 0), v >> 16);
  };
  // The entries, in ascending order of their tags: the samples per pixel go after those below.
  std::vector<uint8_t> entries = dir.entries;
  size_t before = 0, planar_at = SIZE_MAX;
  bool samples = false, one_sample = true;
  for (size_t i = 0; i < dir.count(); ++i) {
    const uint8_t* e = dir.entry(i);
    const unsigned tag = dir.u16(e), type = dir.u16(e + 2);
    const uint32_t value = type == 3 ? dir.u16(e + 8) : dir.u32(e + 8);
    if (tag < 277) before = i + 1;
    if (tag == 277) {
      samples = true;
      one_sample = value <= 1;
    }
    if (tag == 284 && value == 2 && dir.u32(e + 4) == 1) planar_at = i;
  }
  const bool planes = planar_at != SIZE_MAX && one_sample;
  if (samples && !planes) return {};
  if (planes) {
    uint8_t* e = entries.data() + 12 * planar_at;
    std::memset(e + 8, 0, 4);
    put16(e + 2, 3);  // SHORT
    put16(e + 8, 1);
  }
  if (!samples) {
    uint8_t field[12] = {};
    put16(field, 277);
    put16(field + 2, 3);  // SHORT
    put32(field + 4, 1);
    put16(field + 8, 1);
    entries.insert(entries.begin() + static_cast<long>(12 * before), field, field + 12);
  }
  uint8_t next[4];
  if (ReadAt(file, dir.end() - 4, next, 4) != 4) return {};
  const uint64_t count = entries.size() / 12;
  const uint64_t at = static_cast<uint64_t>(size) + static_cast<uint64_t>(size) % 2;
  if (count > 0xFFFF || at > UINT32_MAX - 2 - entries.size() - 4) return {};
  DecoderView view;
  std::vector<uint8_t>& tail = view.tail;
  tail.assign(static_cast<size_t>(at - static_cast<uint64_t>(size)), 0);
  tail.resize(tail.size() + 2);
  put16(tail.data() + tail.size() - 2, static_cast<unsigned>(count));
  tail.insert(tail.end(), entries.begin(), entries.end());
  tail.insert(tail.end(), next, next + 4);
  view.head.resize(8);
  if (ReadAt(file, 0, view.head.data(), 4) != 4) return {};
  put32(view.head.data() + 4, static_cast<uint32_t>(at));
  return view;
}

}  // namespace

DecoderView ViewForDecoder(PictureFormat format, const std::string& path) {
  if (format != PictureFormat::Tiff) return {{}, MissingTrailer(format, path)};
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return {};
  const int64_t size = FileSize(file.get());
  return size < 8 ? DecoderView{} : TiffWithDefaults(file.get(), size);
}

}  // namespace detail
}  // namespace imaging

// The BMP reader. Reads uncompressed 1/4/8/16/24/32-bit and RLE4/RLE8 files with Windows (40-byte
// and other sizes up to 64) or OS/2 (12-byte) info headers. Every size is checked before it is
// used: a header that cannot describe a bitmap we can hold is refused, and every write while
// decoding stays inside the row and the bitmap. A compression that does not suit the pixel size
// is refused with the header, and run-length codes that cannot be those of the picture leave it
// undecoded, so that damage never passes for a picture.
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "trace/bitmap.h"
#include "trace/util.h"

int bmp_read_ok = 1;

// Largest pixel array the reader will allocate. The application never hands the engine more
// than a few hundred megapixels; a header asking for more than this is refused as corrupt.
size_t bmp_max_pixel_bytes = size_t{1} << 31;

namespace {

struct BmpHeader {
  uint32_t data_offset = 0;
  uint32_t info_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  uint32_t palette_entries = 0;
  uint32_t entry_size = 0;
};

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Reads the info header that follows the 18 bytes already read. False when it cannot be read or
// describes no bitmap this reader can hold.
bool read_info_header(FILE* file, BmpHeader& h) {
  if (h.info_size > 64) return false;
  uint8_t raw[60] = {};
  size_t body = h.info_size > 4 ? h.info_size - 4 : 0;
  if (body > 0 && std::fread(raw, 1, body, file) != body) return false;
  if (h.info_size == 12) {
    h.width = static_cast<int16_t>(u16(raw));
    h.height = static_cast<int16_t>(u16(raw + 2));
    h.planes = u16(raw + 4);
    h.bits = u16(raw + 6);
    h.entry_size = 3;
  } else {
    // The 40-byte layout, read as far as the header goes; missing fields stay 0.
    h.width = static_cast<int32_t>(u32(raw));
    h.height = static_cast<int32_t>(u32(raw + 4));
    h.planes = u16(raw + 8);
    h.bits = u16(raw + 10);
    h.compression = u32(raw + 12);
    h.colors_used = u32(raw + 28);
    h.entry_size = h.info_size == 40 ? 4 : 3;
  }
  h.palette_entries = (h.data_offset - h.info_size - 14u) / h.entry_size;
  // A palette the header counts must lie before the pixel data: else the pixels would be read
  // from inside it.
  if (h.bits <= 8 && h.colors_used > h.palette_entries && h.palette_entries <= 256) return false;
  if (h.colors_used == 0 && h.bits <= 8) h.colors_used = h.palette_entries;
  // Run-length coding is for 8-bit (RLE8) and 4-bit (RLE4) indices only, and pixels of 16, 24
  // and 32 bits are read uncompressed: any other compression would be decoded as something it
  // is not.
  const bool suits = h.compression == 0 || (h.compression == 1 && h.bits == 8) || (h.compression == 2 && h.bits == 4);
  if (!suits) return false;

  // A top-down bitmap (negative height) is not decoded; it fails later like undecodable pixels.
  uint32_t rows = h.height < 0 ? 1u : static_cast<uint32_t>(h.height);
  if (h.width <= 0 || h.width > 65535 || h.height == 0 || h.height < -65535 || h.height > 65535) return false;
  if (h.planes != 1 || h.palette_entries > 256 || h.colors_used > 256) return false;
  size_t pixel_bytes = static_cast<size_t>(h.width) * rows * 3;
  return pixel_bytes <= bmp_max_pixel_bytes;
}

// A forward-only byte source over the pixel data, read in blocks.
class ByteSource {
 public:
  explicit ByteSource(FILE* file) : file_(file) {}
  // False at the end of the file.
  bool next(uint8_t& byte) {
    if (pos_ == len_ && !refill()) return false;
    byte = buffer_[pos_++];
    return true;
  }
  // Up to n bytes into out; returns how many were read.
  size_t read(uint8_t* out, size_t n) {
    size_t done = 0;
    while (done < n) {
      if (pos_ == len_ && !refill()) break;
      size_t take = std::min(n - done, len_ - pos_);
      std::memcpy(out + done, buffer_ + pos_, take);
      pos_ += take;
      done += take;
    }
    return done;
  }

 private:
  bool refill() {
    len_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    pos_ = 0;
    return len_ > 0;
  }
  FILE* file_;
  uint8_t buffer_[1 << 16];
  size_t pos_ = 0, len_ = 0;
};

// Size in bytes of one stored row: rows are padded to 32 bits.
size_t stored_row_size(unsigned bits, unsigned width) {
  return ((static_cast<size_t>(bits) * width - 1) / 32) * 4 + 4;
}

// A pixel array of width x rows x planes bytes that is not zeroed: the decoders write every byte
// of it, zeroing what the file does not give. A large one is asked for in huge pages where the
// system offers them (a hint only; it stays an ordinary heap block, freed with free): it is
// written in full at once, and small pages would cost a fault every 4 KiB.
uint8_t* new_pixels(unsigned width, unsigned rows, unsigned planes) {
  const size_t count = static_cast<size_t>(width) * rows * planes;
  if (count == 0) return nullptr;
  uint8_t* pixels = static_cast<uint8_t*>(std::malloc(count));
  if (pixels != nullptr && count >= huge_block_bytes) {
    constexpr uintptr_t huge_page = uintptr_t{2} << 20;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(pixels) + huge_page - 1) & ~(huge_page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(pixels) + count) & ~(huge_page - 1);
    if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  }
  return pixels;
}

// Decodes uncompressed 16/24/32-bit rows straight into red, green, blue bytes; rows and columns
// the file does not hold are zero.
void decode_direct(ByteSource& src, const BmpHeader& h, TraceBitmap& out, unsigned rows) {
  const unsigned width = out.width;
  const size_t row_size = stored_row_size(h.bits, width);
  const unsigned step = h.bits / 8;
  uint8_t* row_bytes = static_cast<uint8_t*>(std::malloc(row_size));
  if (row_bytes == nullptr) throw std::bad_alloc();
  unsigned r = 0;
  for (; r < rows; ++r) {
    size_t got = src.read(row_bytes, row_size);
    uint8_t* dst = out.pixels + static_cast<size_t>(out.height - 1 - r) * width * 3;
    size_t complete = got / step;
    unsigned columns = complete < width ? static_cast<unsigned>(complete) : width;
    std::memset(dst + static_cast<size_t>(columns) * 3, 0, static_cast<size_t>(width - columns) * 3);
    for (unsigned c = 0; c < columns; ++c) {
      const uint8_t* p = row_bytes + static_cast<size_t>(c) * step;
      if (step == 2) {
        unsigned v = u16(p);
        dst[0] = static_cast<uint8_t>(((v >> 10) & 31) * 8);
        dst[1] = static_cast<uint8_t>(((v >> 5) & 31) * 8);
        dst[2] = static_cast<uint8_t>((v & 31) * 8);
      } else {
        dst[0] = p[2];
        dst[1] = p[1];
        dst[2] = p[0];
      }
      dst += 3;
    }
    if (got < row_size) {
      ++r;
      break;
    }
  }
  // The rows above the last one read (rows are stored bottom-up).
  if (r < out.height) std::memset(out.pixels, 0, static_cast<size_t>(out.height - r) * width * 3);
  std::free(row_bytes);
}

// Unpacks one stored row of palette indices (8 / bits to a byte, first in the high bits); indices
// the row does not hold are 0.
void unpack_indices(const uint8_t* row_bytes, size_t available, unsigned bits, uint8_t* dst, unsigned width) {
  if (bits == 8) {
    const size_t n = available < width ? available : width;
    std::memcpy(dst, row_bytes, n);
    std::memset(dst + n, 0, width - n);
    return;
  }
  const unsigned per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  unsigned c = 0;
  for (size_t b = 0; b < available && c < width; ++b) {
    for (unsigned k = 0; k < per_byte && c < width; ++k) {
      dst[c++] = static_cast<uint8_t>((row_bytes[b] >> (8 - bits * (k + 1))) & mask);
    }
  }
  std::memset(dst + c, 0, width - c);
}

// Decodes run-length coded indices (RLE8, RLE4). Returns false when the codes cannot be those of
// this picture: a row coding more pixels than a stored row holds (encoders may code a row's
// padding to four bytes, whose pixels are dropped), a delta leaving the picture, "end of bitmap"
// or the end of the file before the last row, or, once the top row is done, any code but "end
// of bitmap". A band (`rows` below the picture's height) ends where it is full, whatever follows.
bool decode_indices_rle(ByteSource& src, const BmpHeader& h, uint8_t* indices, unsigned width,
                        unsigned height, unsigned rows) {
  const unsigned bits = h.bits;
  const unsigned per_byte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  const size_t stored = stored_row_size(bits, width) * per_byte;
  const bool whole = rows >= static_cast<unsigned>(h.height);
  size_t row = 0;  // counted from the bottom of the image
  size_t col = 0;
  auto put = [&](unsigned value) {
    if (col < width) indices[(height - 1 - row) * static_cast<size_t>(width) + col] = static_cast<uint8_t>(value);
    ++col;
  };
  uint8_t count, value;
  while (true) {
    if (!src.next(count) || !src.next(value)) return row >= rows;
    if (row >= rows) return !whole || (count == 0 && value == 1);
    if (count > 0) {
      if (col + count > stored) return false;
      for (unsigned i = 0; i < count; ++i) put((value >> (8 - bits * (i % per_byte + 1))) & mask);
      continue;
    }
    if (value == 0) {  // end of line
      ++row;
      col = 0;
    } else if (value == 1) {  // end of bitmap: on the last row, or the rows above are missing
      return row + 1 >= rows;
    } else if (value == 2) {  // delta
      uint8_t dx, dy;
      if (!src.next(dx) || !src.next(dy)) return false;
      col += dx;
      row += dy;
      if (row >= rows) return !whole || (row == rows && col == 0);
      if (col > stored) return false;
    } else {  // absolute run of `value` pixels, padded to 16 bits
      const unsigned n = value;
      if (col + n > stored) return false;
      size_t bytes = (static_cast<size_t>(n) * bits + 7) / 8;
      if (bytes % 2 == 1) ++bytes;
      unsigned taken = 0;
      for (size_t b = 0; b < bytes; ++b) {
        uint8_t data;
        if (!src.next(data)) return false;
        for (unsigned k = 0; k < per_byte && taken < n; ++k, ++taken) put((data >> (8 - bits * (k + 1))) & mask);
      }
    }
  }
}

struct Palette {
  Rgb entries[256] = {};
  bool grey = false;
};

// Expands one row of indices through the palette: one byte per pixel (the entry's red) for a grey
// palette, else red, green, blue.
void expand_row(const uint8_t* in, const Palette& palette, unsigned planes, uint8_t* dst, unsigned width) {
  if (planes == 1) {
    for (unsigned c = 0; c < width; ++c) dst[c] = palette.entries[in[c]].red;
    return;
  }
  for (unsigned c = 0; c < width; ++c) {
    const Rgb& e = palette.entries[in[c]];
    *dst++ = e.red;
    *dst++ = e.green;
    *dst++ = e.blue;
  }
}

// Decodes uncompressed palette indices straight into the bitmap, row by row. The rows from
// expand_from up to last (counted from the top) are expanded through the palette, the others are
// zero; indices the file does not hold count as 0.
void decode_indexed_plain(ByteSource& src, const BmpHeader& h, const Palette& palette, TraceBitmap& out,
                          unsigned expand_from, unsigned last) {
  const unsigned width = out.width;
  const size_t row_size = stored_row_size(h.bits, width);
  const size_t used = (static_cast<size_t>(width) * h.bits - 1) / 8 + 1;
  const size_t row_out = static_cast<size_t>(width) * out.planes;
  uint8_t* row_bytes = static_cast<uint8_t*>(std::malloc(row_size + width));
  if (row_bytes == nullptr) throw std::bad_alloc();
  uint8_t* indices = row_bytes + row_size;
  // One-bit rows go eight pixels at a time, through the expansion of every byte value.
  uint8_t* byte_pixels = nullptr;
  const unsigned byte_bytes = 8 * out.planes;
  if (h.bits == 1) {
    byte_pixels = static_cast<uint8_t*>(std::malloc(256 * byte_bytes));
    if (byte_pixels == nullptr) {
      std::free(row_bytes);
      throw std::bad_alloc();
    }
    for (unsigned value = 0; value < 256; ++value) {
      uint8_t bits[8];
      for (unsigned k = 0; k < 8; ++k) bits[k] = static_cast<uint8_t>((value >> (7 - k)) & 1);
      expand_row(bits, palette, out.planes, byte_pixels + value * byte_bytes, 8);
    }
  }
  bool more = true;
  for (unsigned r = 0; r < out.height; ++r) {
    size_t got = 0;
    if (more) {
      got = src.read(row_bytes, row_size);
      more = got == row_size;
    }
    const unsigned d = out.height - 1 - r;  // rows are stored bottom-up
    uint8_t* dst = out.pixels + static_cast<size_t>(d) * row_out;
    if (d < expand_from || d >= last) {
      std::memset(dst, 0, row_out);
      continue;
    }
    if (byte_pixels != nullptr && got == row_size) {
      const unsigned whole = width / 8;
      for (unsigned b = 0; b < whole; ++b) std::memcpy(dst + b * byte_bytes, byte_pixels + row_bytes[b] * byte_bytes, byte_bytes);
      if (whole * 8 < width) {
        uint8_t bits[8];
        unpack_indices(row_bytes + whole, 1, 1, bits, width - whole * 8);
        expand_row(bits, palette, out.planes, dst + whole * byte_bytes, width - whole * 8);
      }
      continue;
    }
    unpack_indices(row_bytes, got < used ? got : used, h.bits, indices, width);
    expand_row(indices, palette, out.planes, dst, width);
  }
  std::free(byte_pixels);
  std::free(row_bytes);
}

// Decodes the pixel data that follows the palette. Returns the bitmap, or one without pixels when
// the data cannot be decoded. rows_wanted limits decoding to that many rows from the bottom;
// expand_from/expand_rows select the rows expanded through the palette (band reads).
TraceBitmap decode_pixels(FILE* file, const BmpHeader& h, const Palette& palette,
                          unsigned out_height, unsigned expand_from, unsigned expand_rows) {
  const unsigned width = static_cast<unsigned>(h.width);
  const bool indexed = h.bits <= 8;
  const unsigned planes = indexed && palette.grey ? 1 : 3;
  TraceBitmap none = bitmap_init(nullptr, 0, 0, planes);
  if (h.height < 0) return none;  // top-down rows are not supported
  if (h.bits != 1 && h.bits != 4 && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32) return none;

  ByteSource* src = new (std::nothrow) ByteSource(file);
  if (src == nullptr) return none;
  uint8_t* indices = nullptr;
  TraceBitmap out = none;
  try {
    const unsigned last = expand_from + expand_rows < out_height ? expand_from + expand_rows : out_height;
    if (!indexed) {
      out = bitmap_init(new_pixels(width, out_height, 3), width, out_height, 3);
      if (out.pixels == nullptr) throw std::bad_alloc();
      decode_direct(*src, h, out, out_height);
    } else if (h.compression == 0) {
      out = bitmap_init(new_pixels(width, out_height, planes), width, out_height, planes);
      if (out.pixels == nullptr) throw std::bad_alloc();
      decode_indexed_plain(*src, h, palette, out, expand_from, last);
    } else {
      size_t count = static_cast<size_t>(width) * out_height;
      indices = static_cast<uint8_t*>(std::calloc(count, 1));
      if (indices == nullptr) throw std::bad_alloc();
      // Codes that are not those of this picture leave it without pixels.
      if (decode_indices_rle(*src, h, indices, width, out_height, out_height)) {
        out = bitmap_init(nullptr, width, out_height, planes);
        if (out.pixels == nullptr) throw std::bad_alloc();
        for (unsigned r = expand_from; r < last; ++r) {
          expand_row(indices + static_cast<size_t>(r) * width, palette, planes,
                     out.pixels + static_cast<size_t>(r) * width * planes, width);
        }
      }
    }
  } catch (...) {
    bitmap_free_pixels(out);
    out = none;
  }
  std::free(indices);
  delete src;
  return out;
}

// The reader behind read_bmp and read_bmp_band. band_height 0 reads the whole image.
TraceBitmap read_bmp_common(const char* path, TraceMessageFn message, void* client_data,
                            bool band, unsigned start_row, unsigned band_height) {
  TraceStatus status = trace_status_new(message, client_data);
  TraceBitmap empty = bitmap_init(nullptr, 0, 0, 1);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    trace_log_printf("Can't open \"%s\"\n", path);
    trace_status_fatal(&status, "bmp: cannot open input file");
    return empty;
  }
  uint8_t start[18];
  BmpHeader h;
  if (std::fread(start, 1, sizeof start, file) != sizeof start || start[0] != 'B' || start[1] != 'M') {
    trace_log_printf("Not a valid BMP file %s\n", path);
    trace_status_fatal(&status, "bmp: invalid input file");
    std::fclose(file);
    return empty;
  }
  h.data_offset = u32(start + 10);
  h.info_size = u32(start + 14);
  if (!read_info_header(file, h)) {
    trace_log_printf("Error reading BMP file header\n");
    trace_status_fatal(&status, "Error reading BMP file header");
    std::fclose(file);
    return empty;
  }

  Palette palette;
  bool all_grey = true;
  for (uint32_t i = 0; i < h.palette_entries; ++i) {
    uint8_t entry[4];
    if (std::fread(entry, 1, h.entry_size, file) != h.entry_size) {
      trace_log_printf("Bad colormap\n");
      trace_status_fatal(&status, "Bad colormap");
      std::fclose(file);
      return empty;
    }
    palette.entries[i] = Rgb{entry[2], entry[1], entry[0]};
    all_grey = all_grey && entry[0] == entry[1] && entry[1] == entry[2];
  }
  palette.grey = h.palette_entries > 2 && all_grey;

  unsigned height = h.height < 0 ? 0 : static_cast<unsigned>(h.height);
  unsigned out_height = height, expand_from = 0, expand_rows = height;
  if (band) {
    out_height = band_height < height ? band_height : height;
    expand_from = 0;
    expand_rows = start_row < out_height ? out_height - start_row : 0;
  }

  bmp_read_ok = 1;
  TraceBitmap bitmap = bitmap_init(nullptr, 0, 0, 1);
  if (out_height > 0) bitmap = decode_pixels(file, h, palette, out_height, expand_from, expand_rows);
  std::fclose(file);
  if (bitmap.pixels == nullptr) {
    bmp_read_ok = 0;
    trace_status_warning(&status, "bmp: cannot decode the pixel data");
    bitmap_free_pixels(bitmap);
    return empty;
  }
  return bitmap;
}

}  // namespace

TraceBitmap read_bmp(const char* path, ReaderOptions* /*options*/, TraceMessageFn message,
                     void* client_data) {
  return read_bmp_common(path, message, client_data, false, 0, 0);
}

TraceBitmap read_bmp_band(const char* path, ReaderOptions* /*options*/, TraceMessageFn message,
                          void* client_data, unsigned start_row, unsigned band_height) {
  return read_bmp_common(path, message, client_data, true, start_row, band_height);
}

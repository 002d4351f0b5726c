// The PNM and TGA readers: every type against the same picture read from a BMP, the header's
// forms and limits, scaling by maxval, run-length packets, orientation, and truncated or hostile
// files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "trace/bitmap.h"

using namespace bmptest;
using namespace std::string_literals;

namespace {

using Bytes = std::vector<uint8_t>;

// When the named variable names a folder, every file the tests read is also left there: the
// fuzzers' seed corpora.
void add_to_seed_corpus(const char* variable, const Bytes& bytes, const char* suffix) {
  static int serial = 0;
  const char* dir = std::getenv(variable);
  if (dir == nullptr || *dir == '\0') return;
  write_file(std::string(dir) + "/seed-" + std::to_string(serial++) + suffix, bytes);
}

struct Read {
  TraceBitmap bitmap{};
  Messages messages;
  Read() = default;
  Read(const Read&) = delete;
  ~Read() { bitmap_free_pixels(bitmap); }
  bool fatal() const {
    for (auto& m : messages.list)
      if (m.second == 1) return true;
    return false;
  }
  Bytes pixels() const { return bitmap.pixels ? Bytes(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap)) : Bytes(); }
};

void read_into(Read& out, ImageReaderFn reader, const Bytes& bytes, const char* suffix) {
  std::string path = temp_path(std::string("reader") + suffix);
  write_file(path, bytes);
  out.bitmap = reader(path.c_str(), nullptr, Messages::callback, &out.messages);
  std::remove(path.c_str());
}

void read_pnm_bytes(Read& out, const Bytes& bytes) {
  add_to_seed_corpus("LINNET_PNM_CORPUS", bytes, ".pnm");
  read_into(out, read_pnm, bytes, ".pnm");
}

void read_tga_bytes(Read& out, const Bytes& bytes) {
  add_to_seed_corpus("LINNET_TGA_CORPUS", bytes, ".tga");
  read_into(out, read_tga, bytes, ".tga");
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The test picture, top row first: 5 x 3, so that rows are padded in BMP and P4 rows end in
// filler bits.
const unsigned kW = 5, kH = 3;
const uint8_t kGrey[kH][kW] = {{0, 40, 80, 120, 160}, {200, 255, 7, 99, 13}, {1, 2, 3, 4, 5}};
const uint8_t kInk[kH][kW] = {{1, 0, 1, 1, 0}, {0, 0, 0, 1, 1}, {1, 1, 1, 1, 1}};  // 1 = black
uint8_t colour(unsigned r, unsigned c, unsigned k) { return uint8_t(kGrey[r][c] * (k + 1) + 17 * k); }

// The same pictures as BMP files: 8-bit with a grey palette (one plane), or 24-bit.
Bytes bmp_grey(uint8_t (*value)(unsigned, unsigned)) {
  BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 8;
  for (uint32_t i = 0; i < 256; ++i) spec.palette.push_back(i * 0x010101u);
  for (int r = kH - 1; r >= 0; --r) {
    for (unsigned c = 0; c < kW; ++c) spec.data.push_back(value(r, c));
    spec.data.resize(spec.data.size() + 3, 0);  // 5 bytes padded to 8
  }
  return build(spec);
}

Bytes bmp_colour() {
  BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 24;
  for (int r = kH - 1; r >= 0; --r) {
    for (unsigned c = 0; c < kW; ++c)
      for (int k = 2; k >= 0; --k) spec.data.push_back(colour(r, c, k));
    spec.data.push_back(0);  // 15 bytes padded to 16
  }
  return build(spec);
}

uint8_t grey_of(unsigned r, unsigned c) { return kGrey[r][c]; }
uint8_t ink_of(unsigned r, unsigned c) { return kInk[r][c] ? 0 : 255; }

Bytes from_bmp(const Bytes& bmp) {
  std::string path = temp_path("reference.bmp");
  write_file(path, bmp);
  TraceBitmap b = read_bmp(path.c_str(), nullptr, nullptr, nullptr);
  std::remove(path.c_str());
  Bytes out(b.pixels, b.pixels + bitmap_byte_count(b));
  bitmap_free_pixels(b);
  return out;
}

// ---- PNM files ------------------------------------------------------------------------------

Bytes pnm_file(char type) {
  std::string head = std::string("P") + type + "\n5 3\n";
  if (type != '1' && type != '4') head += "255\n";
  Bytes out = text(head);
  for (unsigned r = 0; r < kH; ++r) {
    uint8_t bits = 0;
    for (unsigned c = 0; c < kW; ++c) {
      switch (type) {
        case '1': out = out + text(kInk[r][c] ? "1 " : "0 "); break;
        case '2': out = out + text(std::to_string(kGrey[r][c]) + " "); break;
        case '3':
          for (unsigned k = 0; k < 3; ++k) out = out + text(std::to_string(colour(r, c, k)) + " ");
          break;
        case '4': bits = uint8_t(bits | (kInk[r][c] << (7 - c))); break;
        case '5': out.push_back(kGrey[r][c]); break;
        case '6':
          for (unsigned k = 0; k < 3; ++k) out.push_back(colour(r, c, k));
          break;
      }
    }
    if (type == '4') out.push_back(uint8_t(bits | 0x07));  // filler bits set: they must be skipped
    if (type <= '3') out = out + text("\n");
  }
  return out;
}

}  // namespace

TEST(ReadPnm, EveryTypeReadsAsTheSamePictureFromBmp) {
  const Bytes ink = from_bmp(bmp_grey(ink_of)), grey = from_bmp(bmp_grey(grey_of)), rgb = from_bmp(bmp_colour());
  struct Case {
    char type;
    unsigned planes;
    const Bytes& expected;
  } cases[] = {{'1', 1, ink}, {'2', 1, grey}, {'3', 3, rgb}, {'4', 1, ink}, {'5', 1, grey}, {'6', 3, rgb}};
  for (const Case& c : cases) {
    Read read;
    read_pnm_bytes(read, pnm_file(c.type));
    EXPECT_TRUE(read.messages.list.empty()) << c.type << ": " << read.messages.list[0].first;
    EXPECT_EQ(read.bitmap.width, kW);
    EXPECT_EQ(read.bitmap.height, kH);
    EXPECT_EQ(read.bitmap.planes, c.planes) << c.type;
    EXPECT_EQ(read.pixels(), c.expected) << "P" << c.type;
  }
}

TEST(ReadPnm, SamplesAreScaledByMaxval) {
  struct Case {
    std::string file;
    Bytes expected;
  } cases[] = {
      {"P2 4 1 1 0 1 1 0\n", {0, 255, 255, 0}},
      {"P2 4 1 15 0 5 15 7\n", {0, 85, 255, 119}},
      {"P2 3 1 300 300 150 1\n", {255, 127, 0}},
      {"P2 4 1 65535 65535 32768 257 0\n", {255, 127, 1, 0}},
      {"P3 1 1 15 15 5 0\n", {255, 85, 0}},
      {"P5 3 1 15\n\x0f\x05\x00"s, {255, 85, 0}},
      {"P5 2 1 1\n\x01\x00"s, {255, 0}},
      {"P6 1 1 100\n\x64\x32\x00"s, {255, 127, 0}},
  };
  for (const Case& c : cases) {
    Read read;
    read_pnm_bytes(read, Bytes(c.file.begin(), c.file.end()));
    EXPECT_TRUE(read.messages.list.empty()) << c.file;
    EXPECT_EQ(read.pixels(), c.expected) << c.file;
  }
}

TEST(ReadPnm, HeaderFormsCommentsBlanksAndLongTokens) {
  struct Case {
    std::string file;
    unsigned width, height;
    Bytes expected;
  } cases[] = {
      {"P2\n# a comment\n 3\t# another\n\r\n  1\f\v255#x\n1 2\n3", 3, 1, {1, 2, 3}},
      {"P1\n2 2\n0101", 2, 2, {255, 0, 255, 0}},            // bit samples need no blanks
      {"P1 2 1 #c\n1\n#c\n0\n", 2, 1, {0, 255}},
      {"P2 2 1 255 7 8", 2, 1, {7, 8}},                      // the final token touches the end
      {"P1 3 1 001", 3, 1, {255, 255, 0}},
      {"P4\n10 1\n\x80\x40", 10, 1, {0, 255, 255, 255, 255, 255, 255, 255, 255, 0}},
      {"P5 1 1 255 \x09", 1, 1, {9}},                        // the blank may be any white space
      {"P2 1 1 255\n012abc\n", 1, 1, {12}},                  // a number is the digits it begins with
  };
  for (const Case& c : cases) {
    Read read;
    read_pnm_bytes(read, Bytes(c.file.begin(), c.file.end()));
    EXPECT_TRUE(read.messages.list.empty()) << c.file;
    EXPECT_EQ(read.bitmap.width, c.width) << c.file;
    EXPECT_EQ(read.bitmap.height, c.height) << c.file;
    EXPECT_EQ(read.pixels(), c.expected) << c.file;
  }
  // A token of 600 characters is split after 511: the width token "1" x 511 is refused as too
  // large, and "P" followed by 599 characters is no type.
  Read long_width;
  read_pnm_bytes(long_width, text("P2 " + std::string(600, '1') + " 1 255 0\n"));
  EXPECT_TRUE(long_width.messages.has("pnm filter: invalid xres while loading", 1));
  // Split after 511 characters, the rest of the token is the next one: "P2" then width 1 of
  // 511 zeros and a one, height from the remaining 89 characters.
  Read split;
  read_pnm_bytes(split, text("P2 " + std::string(510, '0') + "1" + std::string(88, '0') + "2 255 4 5\n"));
  EXPECT_TRUE(split.messages.list.empty());
  EXPECT_EQ(split.bitmap.width, 1u);
  EXPECT_EQ(split.bitmap.height, 2u);
  EXPECT_EQ(split.pixels(), (Bytes{4, 5}));
}

TEST(ReadPnm, BadHeadersAndSamplesAreRefused) {
  struct Case {
    std::string file;
    const char* message;
  } cases[] = {
      {"", "pnm filter: premature end of file"},
      {"   # only a comment", "pnm filter: premature end of file"},
      {"Q5 1 1 255\n\x01", "pnm filter: invalid file"},
      {"P 1 1 255\n", "pnm filter: invalid file"},
      {"P55 1 1 255\n", "pnm filter: invalid file"},
      {"P7 1 1 255\n", "pnm filter: file not in a supported format"},
      {"P5 0 1 255\n", "pnm filter: invalid xres while loading"},
      {"P5 x 1 255\n", "pnm filter: invalid xres while loading"},
      {"P5 65536 1 255\n", "pnm filter: invalid xres while loading"},
      {"P5 99999999999999999999 1 255\n", "pnm filter: invalid xres while loading"},
      {"P5 1 0 255\n", "pnm filter: invalid yres while loading"},
      {"P5 1 70000 255\n", "pnm filter: invalid yres while loading"},
      {"P5 1 1 0\n", "pnm filter: invalid maxval while loading"},
      {"P5 1 1 300\n\x01", "pnm filter: invalid maxval while loading"},
      {"P2 1 1 65536\n1\n", "pnm filter: invalid maxval while loading"},
      {"P5 1 1", "pnm filter: premature end of file"},
      {"P2 3 1 15 1 16 2\n", "pnm filter: sample above maxval"},
      {"P3 1 1 255 1 2 256\n", "pnm filter: sample above maxval"},
      {"P5 2 1 15\n\x01\x10", "pnm filter: sample above maxval"},
      // A raw header of 65535 x 65535 in a file of a few bytes: refused before any allocation.
      {"P6 65535 65535 255\n\x01\x02\x03", "pnm filter: premature end of file\n"},
      {"P4 65535 65535\n\x01", "pnm filter: error reading file"},
      {"P3 65535 65535 255\n1 2 3\n", "pnm filter: premature end of file"},
      {"P1 65535 65535\n0101", "pnm filter: premature end of file"},
  };
  for (const Case& c : cases) {
    Read read;
    read_pnm_bytes(read, Bytes(c.file.begin(), c.file.end()));
    EXPECT_TRUE(read.messages.has(c.message, 1)) << c.file << " gave "
                                                 << (read.messages.list.empty() ? "nothing" : read.messages.list[0].first);
  }
  Read missing;
  missing.bitmap = read_pnm("/nonexistent/folder/a.pnm", nullptr, Messages::callback, &missing.messages);
  EXPECT_TRUE(missing.messages.has("pnm filter: can't open file", 1));
  EXPECT_EQ(missing.bitmap.pixels, nullptr);
  EXPECT_EQ(missing.bitmap.planes, 0u);
}

TEST(ReadPnm, TruncatedFilesOfEveryTypeGiveTheirMessage) {
  const char* data_messages[] = {"pnm filter: premature end of file", "pnm filter: premature end of file",
                                 "pnm filter: premature end of file", "pnm filter: error reading file",
                                 "pnm filter: premature end of file\n", "pnm filter: premature end of file\n"};
  for (char type = '1'; type <= '6'; ++type) {
    const Bytes whole = pnm_file(type);
    const size_t header = type == '1' || type == '4' ? 5 : 9;  // "Pn\n5 3\n" and "255\n"
    // An ASCII file is complete once the last sample's first digit is there: a number cut short
    // at the end of the file still reads as a number.
    size_t needed = whole.size();
    if (type <= '3') {
      while (whole[needed - 1] == ' ' || whole[needed - 1] == '\n') --needed;
      while (whole[needed - 2] != ' ') --needed;
      needed -= 1;
    }
    for (size_t cut = 0; cut < needed; ++cut) {
      Read read;
      read_pnm_bytes(read, Bytes(whole.begin(), whole.begin() + cut));
      ASSERT_TRUE(read.fatal()) << "P" << type << " cut at " << cut;
      if (cut > header) {
        EXPECT_TRUE(read.messages.has(data_messages[type - '1'], 1)) << "P" << type << " cut at " << cut;
      }
    }
  }
}

// ---- TGA files ------------------------------------------------------------------------------

namespace {

struct TgaSpec {
  uint8_t type = 2;
  uint8_t map_type = 0;
  uint16_t map_first = 0;
  uint16_t map_length = 0;
  uint8_t map_bits = 0;
  uint16_t width = kW, height = kH;
  uint8_t depth = 24;
  uint8_t descriptor = 0;
  Bytes id;
  Bytes map;
  Bytes data;
  bool footer = true;
};

Bytes tga_build(const TgaSpec& s) {
  Bytes out = {uint8_t(s.id.size()), s.map_type, s.type};
  put16(out, s.map_first);
  put16(out, s.map_length);
  out.push_back(s.map_bits);
  put16(out, 0);
  put16(out, 0);
  put16(out, s.width);
  put16(out, s.height);
  out.push_back(s.depth);
  out.push_back(s.descriptor);
  out = out + s.id + s.map + s.data;
  if (s.footer) {
    Bytes footer(8, 0);
    const char signature[] = "TRUEVISION-XFILE.";
    footer.insert(footer.end(), signature, signature + sizeof signature);
    out = out + footer;
  }
  return out;
}

// Stored pixels of the test picture in the given order, each pixel made by `put`.
template <class Put>
Bytes tga_pixels(bool bottom_up, bool right_to_left, Put put) {
  Bytes out;
  for (unsigned i = 0; i < kH; ++i) {
    const unsigned r = bottom_up ? kH - 1 - i : i;
    for (unsigned j = 0; j < kW; ++j) put(out, r, right_to_left ? kW - 1 - j : j);
  }
  return out;
}

void put_bgr(Bytes& out, unsigned r, unsigned c) {
  for (int k = 2; k >= 0; --k) out.push_back(colour(r, c, k));
}

// Run-length coding of whole stored pixels of `size` bytes: runs of equal pixels become run
// packets, everything else raw packets, and packets cross row ends freely.
Bytes rle(const Bytes& stored, size_t size) {
  Bytes out;
  const size_t n = stored.size() / size;
  auto same = [&](size_t a, size_t b) { return std::memcmp(&stored[a * size], &stored[b * size], size) == 0; };
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && same(i, i + run)) ++run;
    if (run > 1) {
      out.push_back(uint8_t(0x80 | (run - 1)));
      out.insert(out.end(), stored.begin() + i * size, stored.begin() + (i + 1) * size);
      i += run;
      continue;
    }
    size_t raw = 1;
    while (i + raw < n && raw < 128 && !(i + raw + 1 < n && same(i + raw, i + raw + 1))) ++raw;
    out.push_back(uint8_t(raw - 1));
    out.insert(out.end(), stored.begin() + i * size, stored.begin() + (i + raw) * size);
    i += raw;
  }
  return out;
}

uint8_t index_of(unsigned r, unsigned c) { return uint8_t((r * kW + c) % 7); }
// The colour-mapped picture's colours: entry i of the map.
uint8_t map_colour(unsigned i, unsigned k) { return uint8_t(30 * i + 80 * k + 3); }

Bytes bmp_of(uint8_t (*channel)(unsigned, unsigned, unsigned)) {
  BmpSpec spec;
  spec.width = kW;
  spec.height = kH;
  spec.bits = 24;
  for (int r = kH - 1; r >= 0; --r) {
    for (unsigned c = 0; c < kW; ++c)
      for (int k = 2; k >= 0; --k) spec.data.push_back(channel(r, c, k));
    spec.data.push_back(0);
  }
  return build(spec);
}

uint8_t colour_channel(unsigned r, unsigned c, unsigned k) { return colour(r, c, k); }
uint8_t grey_channel(unsigned r, unsigned c, unsigned) { return kGrey[r][c]; }
uint8_t mapped_channel(unsigned r, unsigned c, unsigned k) { return map_colour(index_of(r, c), k); }

// Every TGA image form of the test picture, and the BMP it must equal.
struct TgaForm {
  std::string name;
  TgaSpec spec;
  uint8_t (*channel)(unsigned, unsigned, unsigned);
};

std::vector<TgaForm> tga_forms() {
  std::vector<TgaForm> forms;
  for (bool rle_coded : {false, true}) {
    for (int order = 0; order < 4; ++order) {
      const bool bottom_up = order % 2 == 0, right_to_left = order >= 2;
      const uint8_t descriptor = uint8_t((bottom_up ? 0 : 0x20) | (right_to_left ? 0x10 : 0));
      const std::string suffix = std::string(rle_coded ? " rle" : "") + (bottom_up ? " bottom-up" : " top-down") +
                                 (right_to_left ? " right-to-left" : "");
      auto make = [&](const std::string& name, TgaSpec spec, size_t size, uint8_t (*channel)(unsigned, unsigned, unsigned)) {
        if (rle_coded) {
          spec.type = uint8_t(spec.type + 8);
          spec.data = rle(spec.data, size);
        }
        spec.descriptor = uint8_t(spec.descriptor | descriptor);
        forms.push_back({name + suffix, spec, channel});
      };
      TgaSpec rgb;
      rgb.data = tga_pixels(bottom_up, right_to_left, put_bgr);
      make("24-bit", rgb, 3, colour_channel);
      TgaSpec rgba;
      rgba.depth = 32;
      rgba.descriptor = 8;
      rgba.data = tga_pixels(bottom_up, right_to_left, [](Bytes& out, unsigned r, unsigned c) {
        put_bgr(out, r, c);
        out.push_back(uint8_t(r * 50 + c));  // alpha, ignored
      });
      make("32-bit", rgba, 4, colour_channel);
      TgaSpec grey;
      grey.type = 3;
      grey.depth = 8;
      grey.data = tga_pixels(bottom_up, right_to_left, [](Bytes& out, unsigned r, unsigned c) { out.push_back(kGrey[r][c]); });
      make("grey", grey, 1, grey_channel);
      TgaSpec grey_alpha = grey;
      grey_alpha.depth = 16;
      grey_alpha.descriptor = 8;
      grey_alpha.data = tga_pixels(bottom_up, right_to_left, [](Bytes& out, unsigned r, unsigned c) {
        out.push_back(kGrey[r][c]);
        out.push_back(0x55);
      });
      make("grey+alpha", grey_alpha, 2, grey_channel);
      for (unsigned entry_bits : {24u, 32u}) {
        TgaSpec mapped;
        mapped.type = 1;
        mapped.map_type = 1;
        mapped.depth = 8;
        mapped.map_first = 2;  // entries 0 and 1 are black and never used
        mapped.map_length = 5;
        mapped.map_bits = uint8_t(entry_bits);
        // Entries 2 .. 6 in the file; indices 0 and 1 of the picture name the zero entries.
        for (unsigned i = 2; i < 7; ++i) {
          for (int k = 2; k >= 0; --k) mapped.map.push_back(map_colour(i, k));
          if (entry_bits == 32) mapped.map.push_back(0xFF);
        }
        mapped.data = tga_pixels(bottom_up, right_to_left, [](Bytes& out, unsigned r, unsigned c) { out.push_back(index_of(r, c)); });
        make("mapped " + std::to_string(entry_bits), mapped, 1,
             [](unsigned r, unsigned c, unsigned k) -> uint8_t { return index_of(r, c) < 2 ? 0 : mapped_channel(r, c, k); });
      }
    }
  }
  return forms;
}

}  // namespace

TEST(ReadTga, EveryTypeAndOrientationReadsAsTheSamePictureFromBmp) {
  for (const TgaForm& form : tga_forms()) {
    Read read;
    read_tga_bytes(read, tga_build(form.spec));
    EXPECT_FALSE(read.fatal()) << form.name << ": " << read.messages.list[0].first;
    // The footer is more data after the pixels.
    EXPECT_TRUE(read.messages.has("TGA: too much input data, ignoring extra datum", 2)) << form.name;
    EXPECT_EQ(read.bitmap.planes, 3u);
    EXPECT_EQ(read.bitmap.width, kW);
    EXPECT_EQ(read.bitmap.height, kH);
    EXPECT_EQ(read.pixels(), from_bmp(bmp_of(form.channel))) << form.name;
  }
}

TEST(ReadTga, RunLengthPacketsCrossRowEndsAndStopAtThePictureEnd) {
  // 5 x 3 grey, top-down: a run of 7 covers row 0 and two pixels of row 1, a raw packet of 4
  // crosses into row 2, and a run of 100 overruns the picture's last 4 pixels by far.
  TgaSpec spec;
  spec.type = 11;
  spec.depth = 8;
  spec.descriptor = 0x20;
  spec.data = {0x80 | 6, 9, 3, 1, 2, 3, 4, 0x80 | 99, 7};
  spec.footer = false;
  spec.data.resize(spec.data.size() + 28, 0xEE);  // a footer's worth of bytes, not read as pixels
  Read read;
  read_tga_bytes(read, tga_build(spec));
  EXPECT_FALSE(read.fatal());
  Bytes expected;
  for (uint8_t v : {9, 9, 9, 9, 9, 9, 9, 1, 2, 3, 4, 7, 7, 7, 7})
    for (int k = 0; k < 3; ++k) expected.push_back(v);
  EXPECT_EQ(read.pixels(), expected);
}

TEST(ReadTga, ColourMapIndicesBeyondTheMapAreBlack) {
  struct Case {
    uint16_t first, length;
  } cases[] = {{0, 2}, {250, 3}, {65535, 2}, {65000, 65535}};
  for (const Case& c : cases) {
    TgaSpec spec;
    spec.type = 1;
    spec.map_type = 1;
    spec.depth = 8;
    spec.map_bits = 24;
    spec.map_first = c.first;
    spec.map_length = c.length;
    for (unsigned i = 0; i < c.length; ++i) spec.map.insert(spec.map.end(), 3, uint8_t(i + 1));
    spec.width = 4;
    spec.height = 1;
    spec.descriptor = 0x20;
    spec.data = {0, 1, 251, 255};
    Read read;
    read_tga_bytes(read, tga_build(spec));
    ASSERT_FALSE(read.fatal()) << c.first;
    auto grey = [&](uint8_t index) -> uint8_t {
      return index >= c.first && size_t{index} < size_t{c.first} + c.length ? uint8_t(index - c.first + 1) : 0;
    };
    Bytes expected;
    for (uint8_t index : spec.data)
      for (int k = 0; k < 3; ++k) expected.push_back(grey(index));
    EXPECT_EQ(read.pixels(), expected) << c.first << "+" << c.length;
  }
}

TEST(ReadTga, BadHeadersAreRefused) {
  struct Case {
    const char* name;
    void (*change)(TgaSpec&);
    const char* message;
  } cases[] = {
      {"type 4", [](TgaSpec& s) { s.type = 4; }, "TGA: unrecognized image type"},
      {"type 0", [](TgaSpec& s) { s.type = 0; }, "TGA: unrecognized image type"},
      {"16-bit colour", [](TgaSpec& s) { s.depth = 16; }, "TGA: channel sizes other than 8 bits are unimplemented"},
      {"4 alpha bits", [](TgaSpec& s) { s.type = 3; s.depth = 12; s.descriptor = 4; }, "TGA: channel sizes other than 8 bits are unimplemented"},
      {"16-bit indices", [](TgaSpec& s) { s.type = 1; s.map_type = 1; s.depth = 16; s.map_length = 1; s.map_bits = 24; },
       "TGA: index sizes other than 8 bits are unimplemented"},
      {"16-bit colour map", [](TgaSpec& s) { s.type = 1; s.map_type = 1; s.depth = 8; s.map_length = 1; s.map_bits = 16; },
       "TGA: channel sizes other than 8 bits are unimplemented"},
      {"indexed without map", [](TgaSpec& s) { s.type = 9; s.map_type = 0; s.depth = 8; s.map_length = 1; s.map_bits = 24; },
       "TGA: indexed image has invalid color map type"},
      {"true colour with map", [](TgaSpec& s) { s.map_type = 1; }, "TGA: non-indexed image has invalid color map type"},
      {"empty map", [](TgaSpec& s) { s.type = 1; s.map_type = 1; s.depth = 8; s.map_bits = 24; },
       "TGA: invalid color map length"},
      {"short map", [](TgaSpec& s) { s.type = 1; s.map_type = 1; s.depth = 8; s.map_bits = 24; s.map_length = 60000; },
       "TGA: error reading colormap"},
      {"no pixels", [](TgaSpec& s) { s.width = 0; }, "TGA: the image has no pixels"},
      {"short ID", [](TgaSpec& s) { s.footer = false; s.id = Bytes(40, 'x'); }, nullptr},
      // 65535 x 65535 declared in a file of a few bytes: refused before any allocation.
      {"huge plain", [](TgaSpec& s) { s.width = s.height = 65535; }, "TGA: eroor reading file"},
      {"huge rle", [](TgaSpec& s) { s.type = 10; s.width = s.height = 65535; }, "TGA: eroor reading file"},
  };
  for (const Case& c : cases) {
    TgaSpec spec;
    spec.data = tga_pixels(true, false, put_bgr);
    c.change(spec);
    Bytes file = tga_build(spec);
    if (c.message == nullptr) {
      // The ID field runs past the end of the file: cut after the header and part of it.
      file.resize(18 + 20);
      Read read;
      read_tga_bytes(read, file);
      EXPECT_TRUE(read.messages.has("TGA: Cannot skip ID field", 1)) << c.name;
      continue;
    }
    Read read;
    read_tga_bytes(read, file);
    EXPECT_TRUE(read.messages.has(c.message, 1)) << c.name << " gave "
                                                 << (read.messages.list.empty() ? "nothing" : read.messages.list.back().first);
    EXPECT_EQ(read.bitmap.pixels, nullptr) << c.name;
  }
  Read tiny;
  read_tga_bytes(tiny, Bytes(27, 0));
  EXPECT_TRUE(tiny.messages.has("TGA: Cannot read footer", 1));
  Read missing;
  missing.bitmap = read_tga("/nonexistent/folder/a.tga", nullptr, Messages::callback, &missing.messages);
  EXPECT_TRUE(missing.messages.has("Cannot open input tga file", 1));
  EXPECT_EQ(missing.bitmap.planes, 1u);
}

TEST(ReadTga, AlphaBitsAreCorrectedWithWarnings) {
  TgaSpec spec;
  spec.depth = 32;  // 24 colour bits and no alpha declared: 8 alpha bits are assumed
  spec.data = tga_pixels(true, false, [](Bytes& out, unsigned r, unsigned c) {
    put_bgr(out, r, c);
    out.push_back(0);
  });
  Read read;
  read_tga_bytes(read, tga_build(spec));
  EXPECT_TRUE(read.messages.has("TGA: alpha bit is too little", 2));
  EXPECT_TRUE(read.messages.has("TGA: alpha bit is increased", 2));
  EXPECT_EQ(read.pixels(), from_bmp(bmp_of(colour_channel)));

  TgaSpec grey;
  grey.type = 3;
  grey.depth = 8;
  grey.descriptor = 8;  // 8 alpha bits in 8-bit pixels: reduced to none
  grey.data = tga_pixels(true, false, [](Bytes& out, unsigned r, unsigned c) { out.push_back(kGrey[r][c]); });
  Read reduced;
  read_tga_bytes(reduced, tga_build(grey));
  EXPECT_TRUE(reduced.messages.has("TGA: alpha bit is too great", 2));
  EXPECT_TRUE(reduced.messages.has("TGA: alpha bit is reduced", 2));
  EXPECT_EQ(reduced.pixels(), from_bmp(bmp_of(grey_channel)));
}

TEST(ReadTga, TruncatedFilesOfEveryTypeGiveTheirMessage) {
  for (const TgaForm& form : tga_forms()) {
    TgaSpec spec = form.spec;
    spec.footer = false;
    const Bytes whole = tga_build(spec) + Bytes(28, 0);  // no footer: the last 28 bytes are padding
    const size_t pixels_at = 18 + spec.id.size() + spec.map.size();
    for (size_t cut = 0; cut < whole.size() - 28; ++cut) {
      Bytes file(whole.begin(), whole.begin() + cut);
      Read read;
      read_tga_bytes(read, file);
      ASSERT_FALSE(read.messages.list.empty()) << form.name << " cut at " << cut;
      if (cut < 28) {
        EXPECT_TRUE(read.messages.has("TGA: Cannot read footer", 1)) << form.name << " cut at " << cut;
      } else if (cut >= pixels_at) {
        // Pixel data cut short: either refused before reading (fatal) or read short (warning).
        EXPECT_TRUE(read.messages.has("TGA: eroor reading file", 1) || read.messages.has("TGA: eroor reading file", 2))
            << form.name << " cut at " << cut;
      }
    }
  }
}

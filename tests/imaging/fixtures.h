// Small pictures for the imaging tests, written with FreeImage itself, and reading back the BMP
// files the imaging layer writes with the tracing engine's own BMP reader.
#pragma once

#include <FreeImage.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/data_checks.h"
#include "imaging/image.h"
#include "trace/bitmap.h"

namespace imaging_test {

// A fresh folder for one test, removed with everything in it afterwards.
class TempDir {
 public:
  TempDir() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("imaging_tests_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // Names of the files in the folder.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

using Pattern = std::function<imaging::Color(unsigned x, unsigned y)>;

// A 24- or 32-bit FreeImage bitmap painted by the pattern; x and y count from the top left.
inline FIBITMAP* MakeBitmap(unsigned width, unsigned height, unsigned bits, const Pattern& paint) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height),
                                        static_cast<int>(bits));
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      const imaging::Color c = paint(x, y);
      BYTE* pixel = row + x * (bits / 8);
      pixel[FI_RGBA_RED] = c.red;
      pixel[FI_RGBA_GREEN] = c.green;
      pixel[FI_RGBA_BLUE] = c.blue;
      if (bits == 32) pixel[FI_RGBA_ALPHA] = c.alpha;
    }
  }
  return bitmap;
}

inline void SaveAndFree(FIBITMAP* bitmap, FREE_IMAGE_FORMAT format, const std::string& path,
                        int flags = 0) {
  const bool saved = FreeImage_Save(format, bitmap, path.c_str(), flags);
  FreeImage_Unload(bitmap);
  if (!saved) throw std::runtime_error("fixture not written: " + path);
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

inline uint16_t Le16(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

// A BMP file as the tracing engine sees it.
struct ReadBack {
  bool ok = false;
  unsigned width = 0, height = 0, planes = 0;
  std::vector<uint8_t> pixels;  // rows from the top, planes bytes per pixel
  int messages = 0;

  imaging::Color at(unsigned x, unsigned y) const {
    const uint8_t* p = pixels.data() + (static_cast<size_t>(y) * width + x) * planes;
    return planes == 1 ? imaging::Color{p[0], p[0], p[0], 255} : imaging::Color{p[0], p[1], p[2], 255};
  }
};

inline void CountMessage(const char*, int, void* data) { ++*static_cast<int*>(data); }

inline ReadBack ReadWithTracer(const std::string& path) {
  ReadBack result;
  bmp_read_ok = 1;
  TraceBitmap bitmap = read_bmp(path.c_str(), nullptr, CountMessage, &result.messages);
  result.ok = bitmap.pixels != nullptr && bmp_read_ok == 1 && result.messages == 0;
  result.width = bitmap.width;
  result.height = bitmap.height;
  result.planes = bitmap.planes;
  if (bitmap.pixels)
    result.pixels.assign(bitmap.pixels, bitmap.pixels + bitmap_byte_count(bitmap));
  bitmap_free_pixels(bitmap);
  bmp_read_ok = 1;
  return result;
}

// When LINNET_PICTURE_CORPUS names a folder, every file these tests load is also left there, with
// its format in the first byte: the seed corpus of the data-check fuzzer.
inline void AddToSeedCorpus(const std::vector<uint8_t>& bytes) {
  static int serial = 0;
  const char* dir = std::getenv("LINNET_PICTURE_CORPUS");
  if (dir == nullptr || *dir == '\0' || bytes.size() > 200000) return;
  std::vector<uint8_t> seed(bytes.size() + 1, 0);
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) seed[0] = 1;
  else if (bytes.size() >= 4 && bytes[1] == 'P' && bytes[2] == 'N' && bytes[3] == 'G') seed[0] = 2;
  else if (bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F') seed[0] = 3;
  else if (bytes.size() >= 2 && (bytes[0] == 'I' || bytes[0] == 'M') && bytes[1] == bytes[0]) seed[0] = 4;
  else if (bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == 0) seed[0] = 5;
  std::copy(bytes.begin(), bytes.end(), seed.begin() + 1);
  WriteBytes(std::string(dir) + "/seed-" + std::to_string(serial++), seed);
}

// Loads the bytes from a file of their own (also left in the seed corpus) and expects them refused
// as a damaged picture, with `says` in the reason.
inline void ExpectRefusedAsDamaged(const std::vector<uint8_t>& bytes, const std::string& says = {}) {
  TempDir dir;
  WriteBytes(dir.file("picture"), bytes);
  AddToSeedCorpus(bytes);
  imaging::Image image;
  const imaging::Status status = image.Load(dir.file("picture"));
  EXPECT_FALSE(status);
  EXPECT_FALSE(image.IsValid());
  EXPECT_NE(status.message.find(imaging::kDamagedPicture), std::string::npos) << status.message;
  EXPECT_NE(status.message.find(says), std::string::npos) << status.message;
}

// Loads the bytes and their twin, each from a file of its own (the bytes also left in the seed
// corpus), and expects both loaded, of one size and pixel for pixel the same.
inline void ExpectLoadedAsTheTwin(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& twin) {
  TempDir dir;
  WriteBytes(dir.file("twin"), twin);
  WriteBytes(dir.file("picture"), bytes);
  AddToSeedCorpus(bytes);
  imaging::Image expected, image;
  ASSERT_TRUE(expected.Load(dir.file("twin")));
  const imaging::Status status = image.Load(dir.file("picture"));
  ASSERT_TRUE(status) << status.message;
  ASSERT_EQ(image.GetWidth(), expected.GetWidth());
  ASSERT_EQ(image.GetHeight(), expected.GetHeight());
  for (unsigned y = 0; y < expected.GetHeight(); ++y)
    for (unsigned x = 0; x < expected.GetWidth(); ++x)
      ASSERT_EQ(image.GetPixelColor(x, y), expected.GetPixelColor(x, y)) << x << "," << y;
}

}  // namespace imaging_test

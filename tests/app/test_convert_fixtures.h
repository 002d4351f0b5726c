// Pictures for the conversion tests, written with FreeImage in a fresh folder per test, and what
// the tests look at in the drawings that come out.
#pragma once

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "app/drawing_services.h"
#include "kit/database.h"
#include "kit/objects.h"

// Defined in a build with the address sanitizer, which reserves more address space than the
// tests' memory limits allow.
#if defined(__SANITIZE_ADDRESS__)
#define LINNET_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LINNET_UNDER_ASAN 1
#endif
#endif

namespace convert_test {

// A folder of its own for one test, removed with everything in it afterwards.
class Folder {
 public:
  Folder() {
    static int counter = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("convert_tests_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::set<std::string> listing() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  std::filesystem::path path_;
};

struct Rgba {
  uint8_t r, g, b, a;
};
using Paint = std::function<Rgba(unsigned x, unsigned y)>;

// A 32-bit FreeImage bitmap painted by `paint`, x and y from the top left.
inline FIBITMAP* PaintBitmap(unsigned width, unsigned height, const Paint& paint) {
  FIBITMAP* bitmap = FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 32);
  for (unsigned y = 0; y < height; ++y) {
    BYTE* row = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
    for (unsigned x = 0; x < width; ++x) {
      const Rgba c = paint(x, y);
      BYTE* px = row + 4 * x;
      px[FI_RGBA_RED] = c.r;
      px[FI_RGBA_GREEN] = c.g;
      px[FI_RGBA_BLUE] = c.b;
      px[FI_RGBA_ALPHA] = c.a;
    }
  }
  return bitmap;
}

enum class Format { Png, Jpeg, Gif, Tiff, Bmp, Ico };

inline const char* Extension(Format f) {
  switch (f) {
    case Format::Png: return "png";
    case Format::Jpeg: return "jpg";
    case Format::Gif: return "gif";
    case Format::Tiff: return "tif";
    case Format::Bmp: return "bmp";
    case Format::Ico: return "ico";
  }
  return "";
}

// Writes the painted picture in the format; PNG and ICO keep their transparency, the others are
// opaque (GIF through an 8-bit palette). FreeImage writes square icons only.
inline bool WritePicture(const std::string& path, Format format, unsigned width, unsigned height,
                         const Paint& paint) {
  FIBITMAP* rgba = PaintBitmap(width, height, paint);
  bool ok = false;
  if (format == Format::Png || format == Format::Ico) {
    ok = FreeImage_Save(format == Format::Png ? FIF_PNG : FIF_ICO, rgba, path.c_str(), 0);
  } else {
    FIBITMAP* rgb = FreeImage_ConvertTo24Bits(rgba);
    switch (format) {
      case Format::Jpeg: ok = FreeImage_Save(FIF_JPEG, rgb, path.c_str(), JPEG_QUALITYSUPERB); break;
      case Format::Tiff: ok = FreeImage_Save(FIF_TIFF, rgb, path.c_str(), TIFF_DEFAULT); break;
      case Format::Bmp: ok = FreeImage_Save(FIF_BMP, rgb, path.c_str(), 0); break;
      case Format::Gif: {
        FIBITMAP* indexed = FreeImage_ColorQuantizeEx(rgb, FIQ_NNQUANT, 256, 0, nullptr);
        ok = indexed && FreeImage_Save(FIF_GIF, indexed, path.c_str(), 0);
        if (indexed) FreeImage_Unload(indexed);
        break;
      }
      default: break;
    }
    FreeImage_Unload(rgb);
  }
  FreeImage_Unload(rgba);
  return ok;
}

// A rectangle of pixels, columns x0..x1 and rows y0..y1 from the top, both ends included.
struct Box {
  unsigned x0, y0, x1, y1;
  bool contains(unsigned x, unsigned y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The little-endian value of `bytes` bytes at `at`.
inline uint32_t GetLe(const std::string& b, size_t at, unsigned bytes) {
  uint32_t v = 0;
  for (unsigned i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[at + i])) << (8 * i);
  return v;
}

// Where the field `tag` of a little-endian TIFF's first page is stored (its 12 bytes); 0 when
// the page has none.
inline size_t TiffField(const std::string& tiff, unsigned tag) {
  const uint32_t directory = GetLe(tiff, 4, 4);
  for (unsigned i = 0; i < GetLe(tiff, directory, 2); ++i)
    if (GetLe(tiff, directory + 2 + 12 * i, 2) == tag) return directory + 2 + 12 * i;
  return 0;
}

inline std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

inline std::vector<const kit::Polyline*> Polylines(const kit::Database& db) {
  std::vector<const kit::Polyline*> out;
  for (const kit::Entity* e : db.entities(db.model_space()))
    if (auto* p = dynamic_cast<const kit::Polyline*>(e)) out.push_back(p);
  return out;
}

inline size_t EntityCount(const kit::Database& db) { return db.entities(db.model_space()).size(); }

inline kit::Extents PolylineExtents(const kit::Polyline& p) {
  kit::Extents e;
  for (const auto& v : p.vertices) e.add(v.x, v.y);
  return e;
}

// Databases can be made only while the drawing kit runs with a services object; the first test
// that needs one starts it when nothing else did.
inline void EnsureDrawingKit() {
  static COpendwg services;
  if (KitServices() == nullptr) {
    RegisterKitModules();
    InitializeDrawingKit(&services);
  }
}

}  // namespace convert_test

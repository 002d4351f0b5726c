// Builds BMP files byte by byte for the reader's tests, so every header field can be set wrong on
// purpose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace bmptest {

struct Messages {
  std::vector<std::pair<std::string, int>> list;
  static void callback(const char* text, int type, void* data) {
    static_cast<Messages*>(data)->list.emplace_back(text, type);
  }
  bool has(const std::string& text, int type) const {
    for (auto& m : list)
      if (m.first == text && m.second == type) return true;
    return false;
  }
};

inline void put16(std::vector<uint8_t>& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct BmpSpec {
  uint32_t info_size = 40;
  int32_t width = 1;
  int32_t height = 1;
  unsigned planes = 1;
  unsigned bits = 24;
  uint32_t compression = 0;
  uint32_t colors_used = 0;
  std::vector<uint32_t> palette;  // 0x00RRGGBB entries
  std::vector<uint8_t> data;      // the pixel data exactly as stored
  int64_t data_offset = -1;       // -1: right after the palette
};

// The whole file: file header, info header (40-byte layout or the 12-byte OS/2 one), palette,
// then the pixel data.
inline std::vector<uint8_t> build(const BmpSpec& s) {
  const unsigned entry = s.info_size == 40 ? 4 : 3;
  std::vector<uint8_t> info;
  if (s.info_size == 12) {
    put16(info, static_cast<uint16_t>(s.width));
    put16(info, static_cast<uint16_t>(s.height));
    put16(info, s.planes);
    put16(info, s.bits);
  } else {
    put32(info, static_cast<uint32_t>(s.width));
    put32(info, static_cast<uint32_t>(s.height));
    put16(info, s.planes);
    put16(info, s.bits);
    put32(info, s.compression);
    put32(info, static_cast<uint32_t>(s.data.size()));
    put32(info, 2835);
    put32(info, 2835);
    put32(info, s.colors_used);
    put32(info, 0);
  }
  info.resize(s.info_size >= 4 ? s.info_size - 4 : 0, 0);
  uint32_t offset = s.data_offset >= 0 ? static_cast<uint32_t>(s.data_offset)
                                       : static_cast<uint32_t>(14 + s.info_size + entry * s.palette.size());
  std::vector<uint8_t> file = {'B', 'M'};
  put32(file, static_cast<uint32_t>(offset + s.data.size()));
  put32(file, 0);
  put32(file, offset);
  put32(file, s.info_size);
  file.insert(file.end(), info.begin(), info.end());
  for (uint32_t c : s.palette) {
    file.push_back(static_cast<uint8_t>(c));
    file.push_back(static_cast<uint8_t>(c >> 8));
    file.push_back(static_cast<uint8_t>(c >> 16));
    if (entry == 4) file.push_back(0);
  }
  file.insert(file.end(), s.data.begin(), s.data.end());
  return file;
}

inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A path in the test's temporary folder.
inline std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/linnet_test_" + std::to_string(getpid()) + "_" + name;
}

}  // namespace bmptest

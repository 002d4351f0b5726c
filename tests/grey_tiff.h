// Grey TIFFs written field by field, in the layouts FreeImage does not write: in tiles, and
// without the SamplesPerPixel field (its default is 1), as some writers of grey pictures do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace test_tiff {

// A little-endian grey TIFF of 8 bits a pixel, uncompressed, in strips of `rows` rows or in tiles
// of `tile` x `tile` pixels (tile > 0), with or without its SamplesPerPixel field.
inline std::vector<uint8_t> GreyTiff(unsigned width, unsigned height, unsigned rows, unsigned tile, bool samples_field,
                                     const std::function<uint8_t(unsigned x, unsigned y)>& level) {
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 0, 0, 0, 0};
  const auto put = [&tiff](size_t at, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i) tiff[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  std::vector<uint32_t> offsets, counts;
  const unsigned across = tile ? (width + tile - 1) / tile : 1;
  const unsigned down = tile ? (height + tile - 1) / tile : (height + rows - 1) / rows;
  for (unsigned part = 0; part < across * down; ++part) {
    offsets.push_back(static_cast<uint32_t>(tiff.size()));
    const unsigned left = tile ? part % across * tile : 0, top = tile ? part / across * tile : part * rows;
    const unsigned part_width = tile ? tile : width, part_height = tile ? tile : std::min(rows, height - top);
    for (unsigned y = top; y < top + part_height; ++y)
      for (unsigned x = left; x < left + part_width; ++x) tiff.push_back(x < width && y < height ? level(x, y) : 0);
    counts.push_back(static_cast<uint32_t>(tiff.size()) - offsets.back());
  }
  // A table of one value is stored in its field.
  const auto table = [&](const std::vector<uint32_t>& values) {
    const uint32_t at = static_cast<uint32_t>(tiff.size());
    tiff.resize(tiff.size() + 4 * values.size());
    for (size_t i = 0; i < values.size(); ++i) put(at + 4 * i, values[i], 4);
    return values.size() == 1 ? values[0] : at;
  };
  const uint32_t offsets_at = table(offsets), counts_at = table(counts);
  struct Field {
    unsigned tag, type;
    uint32_t count, value;
  };
  std::vector<Field> fields = {{256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 1}};
  const auto parts = static_cast<uint32_t>(offsets.size());
  if (!tile) fields.push_back({273, 4, parts, offsets_at});
  if (samples_field) fields.push_back({277, 3, 1, 1});
  if (!tile) {
    fields.push_back({278, 4, 1, rows});
    fields.push_back({279, 4, parts, counts_at});
  }
  fields.push_back({284, 3, 1, 1});
  if (tile) {
    fields.push_back({322, 4, 1, tile});
    fields.push_back({323, 4, 1, tile});
    fields.push_back({324, 4, parts, offsets_at});
    fields.push_back({325, 4, parts, counts_at});
  }
  const size_t directory = tiff.size();
  put(4, static_cast<uint32_t>(directory), 4);
  tiff.resize(directory + 2 + 12 * fields.size() + 4, 0);
  put(directory, static_cast<uint32_t>(fields.size()), 2);
  for (size_t i = 0; i < fields.size(); ++i) {
    const size_t at = directory + 2 + 12 * i;
    put(at, fields[i].tag, 2);
    put(at + 2, fields[i].type, 2);
    put(at + 4, fields[i].count, 4);
    put(at + 8, fields[i].value, 4);
  }
  return tiff;
}

}  // namespace test_tiff

// The drawing the writer benchmarks save: 10,000 polylines of 100 vertices on four true-colour
// layers, zoomed to its extents.
#pragma once

#include "kit/database.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

constexpr int kPolylines = 10000;
constexpr int kVerticesEach = 100;  // 1,000,000 vertices in all

inline std::string out_path(const char* name) {
  return (std::filesystem::temp_directory_path() / name).string();
}

inline std::unique_ptr<kit::Database> make_drawing() {
  auto db = std::make_unique<kit::Database>();
  kit::Handle layers[4];
  for (int i = 0; i < 4; ++i)
    layers[i] = db->add_layer("Layer" + std::to_string(i + 1),
                              kit::Color::from_rgb(static_cast<std::uint8_t>(60 * i), 100, 200));
  for (int p = 0; p < kPolylines; ++p) {
    auto pl = std::make_unique<kit::Polyline>();
    pl->layer = layers[p % 4];
    pl->vertices.reserve(kVerticesEach);
    for (int v = 0; v < kVerticesEach; ++v)
      pl->vertices.push_back({p * 0.731 + v * 1.0 / 7.0, v * 0.377 + p / 3.0});
    db->add_entity(std::move(pl));
  }
  db->zoom_extents();
  return db;
}

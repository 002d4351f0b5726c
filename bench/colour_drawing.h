// The drawing a colour conversion of a photo-like picture gives: 988,000 small closed polylines
// (4,960,000 vertices) scattered over 1,500 x 1,000 units, row by row as the tracer finds them,
// each on the layer of its colour: 335,000 layers named "Layer1" on, one per true colour, the
// colours in no order along a row. The same seed gives the same drawing.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kit/database.h"
#include "line_drawing.h"

namespace bench {

constexpr int kColourPolylines = 988000;
constexpr int kColourVertices = 4960000;
constexpr int kColourLayers = 335000;
constexpr double kColourWidth = 1500, kColourHeight = 1000;

inline std::shared_ptr<kit::Database> make_colour_drawing() {
  auto db = std::make_shared<kit::Database>();
  std::vector<kit::Handle> layers;
  layers.reserve(kColourLayers);
  for (int i = 0; i < kColourLayers; ++i) {
    // Distinct colours, spread over the cube.
    const std::uint32_t c = static_cast<std::uint32_t>(i) * 2654435761u >> 8;
    layers.push_back(db->add_layer("Layer" + std::to_string(i + 1),
                                   kit::Color::from_rgb(static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                                        static_cast<std::uint8_t>(c))));
  }
  Lcg rng{7};
  int left = kColourVertices;
  // Rows of small regions from the top down, about as many per row as the width holds.
  const int per_row = static_cast<int>(std::sqrt(kColourPolylines * kColourWidth / kColourHeight));
  const double row_height = kColourHeight * per_row / kColourPolylines;
  for (int p = 0; p < kColourPolylines; ++p) {
    const int n = left / (kColourPolylines - p);
    left -= n;
    auto pl = std::make_unique<kit::Polyline>();
    // Every layer is used, then colours come back in no order.
    pl->layer = layers[p < kColourLayers ? (p * 7919) % kColourLayers : rng.next() % kColourLayers];
    pl->set_closed(true);
    const double cx = (p % per_row + rng.unit()) * kColourWidth / per_row;
    const double cy = kColourHeight - (p / per_row + rng.unit()) * row_height;
    // Mostly regions of a pixel or two, some larger.
    const double r = 0.3 + 2.5 * rng.unit() * rng.unit() * rng.unit() + (p % 50 == 0 ? rng.uniform(2, 12) : 0);
    pl->vertices.reserve(n);
    for (int v = 0; v < n; ++v) {
      const double a = 2 * kit::kPi * (v + 0.3 * rng.unit()) / n;
      const double rr = r * rng.uniform(0.6, 1.0);
      pl->vertices.push_back({cx + rr * std::cos(a), cy + rr * std::sin(a)});
    }
    db->add_entity(std::move(pl));
  }
  return db;
}

}  // namespace bench

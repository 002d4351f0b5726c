// A drawing shaped like a traced image, for the DWG tests, with what readers should find in it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kit/color.h"
#include "kit/database.h"

namespace kit_test {

struct Expected {
  std::vector<std::pair<std::string, int>> layers;  // name and colour index
  std::map<std::string, long> rgb;                  // true colours of layers, 0xRRGGBB
  int polylines = 0, arcs = 0, lines = 0;
};

// A drawing shaped like a traced image: polylines on true-colour layers and on the shared
// colour-7 layer, arcs on their paths' layers, one line.
inline std::unique_ptr<kit::Database> traced_like(Expected& x) {
  auto db = std::make_unique<kit::Database>();
  x.layers = {{"0", 7}};
  auto red = db->add_layer("Layer1", kit::Color::from_rgb(255, 0, 0));
  x.layers.push_back({"Layer1", 1});
  x.rgb["Layer1"] = 0xFF0000;
  auto bw = db->add_layer("Layer2", kit::Color::from_index(7));
  x.layers.push_back({"Layer2", 7});
  auto teal = db->add_layer("Layer3", kit::Color::from_rgb(10, 200, 130));
  x.layers.push_back({"Layer3", kit::nearest_color_index(10, 200, 130)});
  x.rgb["Layer3"] = 0x0AC882;
  kit::Handle on[] = {red, bw, teal, bw, red, teal};
  for (int i = 0; i < 6; ++i) {
    auto pl = std::make_unique<kit::Polyline>();
    pl->layer = on[i];
    // Coordinates that need full doubles, repeated ones (the compressed form) and a bulge.
    for (int k = 0; k < 5; ++k) pl->vertices.push_back({10.0 * i + k * 0.1, k == 2 ? 1.0 / 3.0 : 3.25 * k + 1.0 / 3.0});
    pl->vertices.set_bulge(1, i % 2 ? 0.5 : 0);
    pl->set_closed(i % 3 == 0);
    db->add_entity(std::move(pl));
    ++x.polylines;
  }
  for (int i = 0; i < 3; ++i) {
    auto a = std::make_unique<kit::Arc>();
    a->layer = on[i];
    a->center = {100.5 + i, 50.25, 0};
    a->radius = 12.125;
    a->start_angle = 0.25;
    a->end_angle = 1.5 + i;
    db->add_entity(std::move(a));
    ++x.arcs;
  }
  auto l = std::make_unique<kit::Line>();
  l->layer = bw;
  l->start = {0, 0, 0};
  l->end = {3, 4, 0};
  // A line type and lineweight of its own (the others keep those of their layer).
  l->linetype = db->standard().ltype_continuous;
  l->lineweight = 35;
  db->add_entity(std::move(l));
  ++x.lines;
  db->audit(true);
  db->zoom_extents(1.02);
  return db;
}

}  // namespace kit_test

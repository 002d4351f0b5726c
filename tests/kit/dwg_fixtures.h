// The drawings the project's DWG tests write and read, in every version the kit writes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/database.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/traced_like_drawing.h"

namespace kit_test {

using kit::Version;

// The drawings the project's DWG tests write, made here from the database: a new drawing, a
// traced one (polylines with bulges and repeated coordinates, arcs, a line with its own line type
// and lineweight, true-colour layers), and a solid fill with a block inserted twice.
inline std::unique_ptr<kit::Database> empty_drawing() {
    auto db = std::make_unique<kit::Database>();
    db->audit(true);
    db->zoom_extents(1.02);
    return db;
}

inline std::unique_ptr<kit::Database> traced_drawing() {
    kit_test::Expected unused;
    return kit_test::traced_like(unused);
}

inline std::unique_ptr<kit::Database> hatch_and_blocks() {
    auto db = std::make_unique<kit::Database>();
    auto red = db->add_layer("Layer1", kit::Color::from_rgb(255, 0, 0));
    auto h = std::make_unique<kit::Hatch>();
    h->layer = red;
    kit::Hatch::Loop loop;
    const kit::Point2 corners[] = {{4, 3}, {0, 3}, {0, 0}, {4, 0}};
    for (int i = 0; i < 4; ++i) {
        kit::Hatch::Edge e;
        e.start = corners[i];
        e.end = corners[(i + 1) % 4];
        loop.edges.push_back(e);
    }
    h->loops.push_back(loop);
    db->add_entity(std::move(h));
    auto block = db->add_block("B1", {1, 2, 0});
    for (int i = 0; i < 3; ++i) {
        auto l = std::make_unique<kit::Line>();
        l->layer = red;
        l->start = {double(i), 0, 0.5 * i};
        l->end = {1, 1, 0};
        db->add_entity(std::move(l), block);
    }
    for (double scale : {1.0, 2.5}) {
        auto ref = std::make_unique<kit::BlockReference>();
        ref->layer = red;
        ref->block = block;
        ref->position = {5, 5 * scale, 0};
        ref->scale = {scale, scale, scale};
        ref->rotation = scale - 1;
        db->add_entity(std::move(ref));
    }
    auto ref = std::make_unique<kit::BlockReference>();
    ref->layer = red;
    ref->block = block;
    ref->scale = {1, 2, 3};
    db->add_entity(std::move(ref));
    db->audit(true);
    db->zoom_extents(1.02);
    return db;
}

// Circles (one inside a block), an arc, and hatches of every fill: a predefined pattern bounded
// by a polyline with a bulge, a user-defined double pattern of dashed lines bounded by lines and
// an arc, with a hole, and a two-colour gradient (a solid fill to files before R2004).
inline std::unique_ptr<kit::Database> rounds_and_fills() {
    auto db = std::make_unique<kit::Database>();
    const auto fills = db->add_layer("Fills", kit::Color::from_index(5));
    auto circle = [&](kit::Point3 c, double r, kit::Handle owner) {
        auto a = std::make_unique<kit::Arc>();
        a->center = c;
        a->radius = r;
        a->set_circle(true);
        return db->add_entity(std::move(a), owner);
    };
    circle({3, -4, 0}, 2.5, 0);
    auto arc = std::make_unique<kit::Arc>();
    arc->center = {-3, 1, 0};
    arc->radius = 1.5;
    arc->start_angle = 0.5;
    arc->end_angle = 2;
    db->add_entity(std::move(arc));
    const auto wheel = db->add_block("Wheel");
    circle({0, 0, 0}, 1, wheel);
    auto ref = std::make_unique<kit::BlockReference>();
    ref->block = wheel;
    ref->position = {-6, -6, 0};
    db->add_entity(std::move(ref));

    auto pattern = std::make_unique<kit::Hatch>();
    pattern->layer = fills;
    pattern->pattern = "ANSI31";
    pattern->solid = false;
    pattern->pattern_angle = kit::kPi / 12;
    pattern->pattern_scale = 2;
    pattern->pattern_lines = {{kit::kPi / 4 + kit::kPi / 12, {0, 0}, {-0.25, 0.125}, {}}};
    pattern->seeds = {{1, 1}};
    kit::Hatch::Loop outline;
    outline.flags = 3;  // external polyline
    outline.vertices = {{{0, 0}, 0}, {{6, 0}, 0.5}, {{6, 4}, 0}, {{0, 4}, 0}};
    pattern->loops.push_back(outline);
    db->add_entity(std::move(pattern));

    auto user = std::make_unique<kit::Hatch>();
    user->pattern = "_USER";
    user->solid = false;
    user->pattern_type = 0;
    user->pattern_double = true;
    user->pattern_scale = 0.5;
    user->style = 0;
    user->pattern_lines = {{0, {10, 0}, {0, 0.5}, {0.25, -0.125}}, {kit::kPi / 2, {10, 0}, {-0.5, 0}, {0.25, -0.125}}};
    kit::Hatch::Loop square;
    const kit::Point2 corners[] = {{10, 0}, {14, 0}, {14, 4}};
    for (int i = 0; i < 2; ++i) {
        kit::Hatch::Edge e;
        e.start = corners[i];
        e.end = corners[i + 1];
        square.edges.push_back(e);
    }
    kit::Hatch::Edge top;
    top.kind = kit::Hatch::Edge::Kind::Arc;
    top.center = {12, 4};
    top.radius = 2;
    top.start_angle = 0;
    top.end_angle = kit::kPi;
    square.edges.push_back(top);
    kit::Hatch::Edge side;
    side.start = {10, 4};
    side.end = {10, 0};
    square.edges.push_back(side);
    user->loops.push_back(square);
    kit::Hatch::Loop hole;
    hole.flags = 2;  // a polyline, not external
    hole.vertices = {{{11, 1}, 0}, {{13, 1}, 0}, {{12, 2}, 0}};
    user->loops.push_back(hole);
    db->add_entity(std::move(user));

    auto gradient = std::make_unique<kit::Hatch>();
    gradient->gradient_fill = true;
    gradient->gradient.name = "CYLINDER";
    gradient->gradient.angle = kit::kPi / 6;
    gradient->gradient.shift = 1;
    gradient->gradient.tint = 0.5;
    gradient->gradient.colors = {{0, kit::Color::from_rgb(255, 0, 0)}, {1, kit::Color::from_rgb(0, 0, 255)}};
    kit::Hatch::Loop band;
    band.flags = 3;
    band.vertices = {{{0, 6}, 0}, {{6, 6}, 0}, {{6, 8}, 0}, {{0, 8}, 0}};
    gradient->loops.push_back(band);
    db->add_entity(std::move(gradient));
    db->audit(true);
    // Left at the view of a new drawing: the DWG viewport keeps its width, and the aspect ratio
    // of these extents does not come back to the last bit from it.
    return db;
}

struct Fixture {
    const char* name;
    std::function<std::unique_ptr<kit::Database>()> make;
};
inline const Fixture kFixtures[] = {{"empty", empty_drawing},
                                    {"traced", traced_drawing},
                                    {"hatch_blocks", hatch_and_blocks},
                                    {"rounds_fills", rounds_and_fills}};

// The versions both written and read.
inline std::vector<kit::Version> written_versions() {
    std::vector<kit::Version> out;
    for (kit::Version v : {kit::Version::AC1014, kit::Version::AC1015, kit::Version::AC1018, kit::Version::AC1021, kit::Version::AC1024, kit::Version::AC1027})
        if (kit::dwg::can_write(v)) out.push_back(v);
    return out;
}

}  // namespace kit_test

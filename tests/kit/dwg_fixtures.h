// The drawings the project's DWG tests write and read, in every version the kit writes.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "kit/database.h"
#include "kit/dwg/write/dwg_writer.h"
#include "kit/traced_like_drawing.h"

namespace kit_test {

using kit::dwg::DwgVersion;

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

struct Fixture {
    const char* name;
    std::function<std::unique_ptr<kit::Database>()> make;
};
inline const Fixture kFixtures[] = {{"empty", empty_drawing}, {"traced", traced_drawing}, {"hatch_blocks", hatch_and_blocks}};

// The versions both written and read.
inline std::vector<DwgVersion> written_versions() {
    std::vector<DwgVersion> out;
    for (DwgVersion v : {DwgVersion::R14, DwgVersion::R2000, DwgVersion::R2004, DwgVersion::R2007, DwgVersion::R2010, DwgVersion::R2013})
        if (kit::dwg::can_write(v)) out.push_back(v);
    return out;
}

}  // namespace kit_test

// The entities between the database and the DWG model: each kind's own fields (beyond what every
// entity carries) described once and run in both directions, as the record fields in format/ are
// run by the writer and the reader. A description is a function template over the direction:
// ToModel takes the database's entity into the model's record (for writing a file), ToDatabase
// the record into the entity (for a file read). What is read is what is written.
#pragma once

#include "kit/database.h"
#include "kit/dwg/bridge/bridge.h"
#include "kit/dwg/format/dwg_model.h"

#include <cstdint>
#include <type_traits>
#include <vector>

namespace kit::dwg {

template <class D>
void point(DbSide<D, kit::Point3>& db, ModelSide<D, Point3>& model) {
    same<D>(db.x, model.x);
    same<D>(db.y, model.y);
    same<D>(db.z, model.z);
}

template <class D>
void point(DbSide<D, kit::Point2>& db, ModelSide<D, Point2>& model) {
    same<D>(db.x, model.x);
    same<D>(db.y, model.y);
}

// A list both sides hold item by item, each item by `each(db_item, model_item)`; the side the
// direction fills in takes the other's size.
template <class A, class B, class Each>
void list(const std::vector<A>& db, std::vector<B>& model, Each each) {
    model.resize(db.size());
    for (std::size_t i = 0; i < db.size(); ++i) each(db[i], model[i]);
}
template <class A, class B, class Each>
void list(std::vector<A>& db, const std::vector<B>& model, Each each) {
    db.resize(model.size());
    for (std::size_t i = 0; i < db.size(); ++i) each(db[i], model[i]);
}

template <class D>
void entity_kind(DbSide<D, kit::Line>& e, ModelSide<D, Line>& m) {
    point<D>(e.start, m.start);
    point<D>(e.end, m.end);
}

template <class D>
void entity_kind(DbSide<D, kit::Arc>& e, ModelSide<D, Arc>& m) {
    point<D>(e.center, m.center);
    same<D>(e.radius, m.radius);
    same<D>(e.start_angle, m.start_angle);
    same<D>(e.end_angle, m.end_angle);
}

// A circle: the database's arc with its circle flag.
template <class D>
void entity_kind(DbSide<D, kit::Arc>& e, ModelSide<D, Circle>& m) {
    point<D>(e.center, m.center);
    same<D>(e.radius, m.radius);
    if constexpr (D::to_database) e.set_circle(true);
}

// A lightweight polyline: the model keeps a bulge for every point or none (none when every
// bulge is 0).
template <class D>
void entity_kind(DbSide<D, kit::Polyline>& e, ModelSide<D, LwPolyline>& m) {
    if constexpr (D::to_database) {
        e.vertices.reserve(m.points.size());
        for (std::size_t i = 0; i < m.points.size(); ++i)
            e.vertices.push_back({m.points[i].x, m.points[i].y, i < m.bulges.size() ? m.bulges[i] : 0.0});
        e.set_closed(m.closed);
        e.set_constant_width(m.const_width);
    } else {
        const auto points = e.vertices.points();
        m.points.reserve(points.size());
        for (const kit::Point2& q : points) m.points.push_back({q.x, q.y});
        bool bulges = false;
        for (std::size_t i = 0; i < points.size() && !bulges && e.vertices.keeps_bulges(); ++i)
            bulges = e.vertices.bulge(i) != 0;
        if (bulges) {
            m.bulges.reserve(points.size());
            for (std::size_t i = 0; i < points.size(); ++i) m.bulges.push_back(e.vertices.bulge(i));
        }
        m.closed = e.closed();
        m.const_width = e.constant_width();
    }
}

template <class D>
void hatch_edge(DbSide<D, kit::Hatch::Edge>& e, ModelSide<D, HatchEdge>& m) {
    if constexpr (D::to_database)
        e.kind = m.kind == 2 ? kit::Hatch::Edge::Kind::Arc : kit::Hatch::Edge::Kind::Line;
    else
        m.kind = static_cast<std::uint8_t>(e.kind);
    point<D>(e.start, m.start);
    point<D>(e.end, m.end);
    point<D>(e.center, m.center);
    same<D>(e.radius, m.radius);
    same<D>(e.start_angle, m.start_angle);
    same<D>(e.end_angle, m.end_angle);
    same<D>(e.counter_clockwise, m.counter_clockwise);
}

// A hatch loop and the model's path. (The model's paths of edges the database does not keep are
// left out before; the boundary objects the file does not carry after.)
template <class D>
void hatch_loop(DbSide<D, kit::Hatch::Loop>& l, ModelSide<D, HatchPath>& m) {
    if constexpr (D::to_database)
        l.flags = static_cast<int>(m.flags & 0x7FFFFFFF);
    else
        m.flags = static_cast<std::uint32_t>(l.flags);
    same<D>(l.closed, m.closed);
    list(l.vertices, m.vertices, [](auto& v, auto& w) {
        point<D>(v.point, w.point);
        same<D>(v.bulge, w.bulge);
    });
    list(l.edges, m.edges, [](auto& e, auto& f) { hatch_edge<D>(e, f); });
    same<D>(l.sources, m.sources);
}

// A hatch. A file before R2004 (`v`, the version of the file written) holds no gradient: there
// the gradient is the solid fill it is to those versions.
template <class D>
void entity_kind(DbSide<D, kit::Hatch>& h, ModelSide<D, Hatch>& m, kit::Version v) {
    bool gradient = false;
    if constexpr (D::to_database) {
        gradient = h.gradient_fill = m.gradient_fill;
    } else {
        gradient = m.gradient_fill = h.gradient_fill && v >= kit::Version::AC1018;
    }
    if (gradient) {
        same<D>(h.gradient.angle, m.gradient_angle);
        same<D>(h.gradient.shift, m.gradient_shift);
        same<D>(h.gradient.tint, m.gradient_tint);
        same<D>(h.gradient.single_color, m.single_color);
        same<D>(h.gradient.name, m.gradient_name);
        list(h.gradient.colors, m.gradient_colors, [](auto& c, auto& d) {
            same<D>(c.value, d.value);
            color_fields<D>(c.color, d.color, d.rgb);
        });
    }
    same<D>(h.elevation, m.elevation);
    point<D>(h.normal, m.normal);
    same<D>(h.pattern, m.pattern);
    same<D>(h.solid, m.solid);
    same<D>(h.associative, m.associative);
    if constexpr (D::to_database) {
        for (const auto& path : m.paths) {
            if (path.other_edges) continue;  // elliptic arcs or splines, which the kit does not keep
            hatch_loop<D>(h.loops.emplace_back(), path);
        }
    } else {
        list(h.loops, m.paths, [](auto& l, auto& p) { hatch_loop<D>(l, p); });
    }
    same<D>(h.style, m.style);
    same<D>(h.pattern_type, m.pattern_type);
    same<D>(h.pattern_angle, m.pattern_angle);
    same<D>(h.pattern_scale, m.pattern_scale);
    same<D>(h.pattern_double, m.pattern_double);
    list(h.pattern_lines, m.pattern_lines, [](auto& l, auto& n) {
        same<D>(l.angle, n.angle);
        point<D>(l.base, n.base);
        point<D>(l.offset, n.offset);
        same<D>(l.dashes, n.dashes);
    });
    same<D>(h.pixel_size, m.pixel_size);
    list(h.seeds, m.seeds, [](auto& p, auto& q) { point<D>(p, q); });
}

template <class D>
void entity_kind(DbSide<D, kit::BlockReference>& r, ModelSide<D, Insert>& m) {
    same<D>(r.block, m.block_record);
    point<D>(r.position, m.position);
    same<D>(r.scale.x, m.scale_x);
    same<D>(r.scale.y, m.scale_y);
    same<D>(r.scale.z, m.scale_z);
    same<D>(r.rotation, m.rotation);
}

}  // namespace kit::dwg

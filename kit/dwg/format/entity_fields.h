// The fields of the entities the kit keeps: block markers, lines, arcs, circles, light-weight
// polylines, hatches and block references, for the writer and the reader alike (see field_io.h).
// Every description takes the scope of the common entity data (common_fields.h).
#pragma once

#include "kit/dwg/format/common_fields.h"

#include <cstdint>
#include <span>
#include <vector>

namespace kit::dwg {

template <class IO>
void fields(IO& io, Rec<IO, BlockBegin>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    io.t(o.name);
}

template <class IO>
void fields(IO& io, Rec<IO, BlockEnd>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
}

template <class IO>
void fields(IO& io, Rec<IO, Line>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    if (io.since(kit::Version::AC1015)) {
        bool flat = o.start.z == 0 && o.end.z == 0;
        io.b(flat);
        io.rd(o.start.x);
        io.dd(o.end.x, o.start.x);
        io.rd(o.start.y);
        io.dd(o.end.y, o.start.y);
        if (!flat) {
            io.rd(o.start.z);
            io.dd(o.end.z, o.start.z);
        }
    } else {
        io.p3(o.start);
        io.p3(o.end);
    }
    io.fixed_bt(0);        // thickness
    io.fixed_be(0, 0, 1);  // extrusion
}

// What an arc and a circle share: the centre, the radius, the thickness and the extrusion.
template <class IO, class Round>
void round_fields(IO& io, Round& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    io.p3(o.center);
    io.bd(o.radius);
    io.fixed_bt(0);        // thickness
    io.fixed_be(0, 0, 1);  // extrusion
}

template <class IO>
void fields(IO& io, Rec<IO, Arc>& o, ObjectScope& s) {
    round_fields(io, o, s);
    io.bd(o.start_angle);
    io.bd(o.end_angle);
}

// A circle: an arc's fields without its angles.
template <class IO>
void fields(IO& io, Rec<IO, Circle>& o, ObjectScope& s) {
    round_fields(io, o, s);
}

// A polyline's points as its fields take them.
inline std::span<const Point2> vertices(const LwPolyline& p) { return p.points; }
inline std::span<Point2> vertices(LwPolyline& p) { return p.points; }

template <class IO>
void fields(IO& io, Rec<IO, LwPolyline>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    const bool r2000 = io.since(kit::Version::AC1015);
    std::uint16_t flags = 0;
    if constexpr (!IO::reading) {
        bool any_bulge = false;
        for (double b : o.bulges) any_bulge = any_bulge || b != 0;
        if (o.const_width != 0) flags |= 4;
        if (any_bulge) flags |= 16;
        if (o.closed) flags |= 512;
    }
    io.bs(flags);
    if (flags & 4) io.bd(o.const_width);
    // The writer's polylines lie flat in the drawing's plane and have no widths of their own.
    if (flags & 8) io.fixed_bd(0);  // elevation
    if (flags & 2) io.fixed_bd(0);  // thickness
    if (flags & 1) io.fixed_p3(0, 0, 1);  // normal
    // A point takes at least two bits (two DDs of the previous) and a bulge or width two.
    std::uint32_t points = static_cast<std::uint32_t>(vertices(o).size());
    io.count_bl(points, Room::Data, 4, "polyline points");
    std::uint32_t bulges = (flags & 16) ? points : 0;
    if (flags & 16) io.count_bl(bulges, Room::Data, 2, "polyline bulges");
    // From R2010 a polyline may give each vertex an identifier; their count comes before the
    // widths' count, the identifiers (a BL each) between the bulges and the widths. The writer
    // gives neither identifiers nor widths.
    std::uint32_t ids = 0;
    if (io.since(kit::Version::AC1024) && (flags & 1024)) io.count_bl(ids, Room::Data, 2, "polyline vertex identifiers");
    std::uint32_t widths = 0;
    if (flags & 32) io.count_bl(widths, Room::Data, 4, "polyline widths");
    if constexpr (IO::reading) {
        o.closed = (flags & 512) != 0;
        o.points.resize(points);
    }
    const auto pts = vertices(o);
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 0 || !r2000) {
            io.rd(pts[i].x);
            io.rd(pts[i].y);
        } else {
            io.dd(pts[i].x, pts[i - 1].x);
            io.dd(pts[i].y, pts[i - 1].y);
        }
    }
    // The model holds a bulge for every point or none.
    if constexpr (IO::reading) {
        o.bulges.resize(bulges);
        for (double& b : o.bulges) io.bd(b);
        if (!o.bulges.empty()) o.bulges.resize(o.points.size(), 0.0);
    } else {
        for (std::uint32_t i = 0; i < bulges; ++i) io.fixed_bd(i < o.bulges.size() ? o.bulges[i] : 0.0);
    }
    for (std::uint32_t i = 0; i < ids; ++i) io.fixed_bl(0);
    for (std::uint32_t i = 0; i < widths; ++i) io.fixed_bd2(0, 0);  // start and end width
}

// An edge of a hatch's edge path. Elliptic arcs and splines are read past; the path is then
// marked as one the model does not keep.
template <class IO>
void hatch_edge_fields(IO& io, Rec<IO, HatchEdge>& e, Rec<IO, HatchPath>& path) {
    io.rc(e.kind);
    switch (e.kind) {
    case 1:
        io.rd2(e.start);
        io.rd2(e.end);
        return;
    case 2:
        io.rd2(e.center);
        io.bd(e.radius);
        io.bd(e.start_angle);
        io.bd(e.end_angle);
        io.b(e.counter_clockwise);
        return;
    default: break;
    }
    if constexpr (IO::reading) {
        BitReader& d = io.data();
        double x, y;
        path.other_edges = true;
        switch (e.kind) {
        case 3:  // elliptic arc: centre, major axis end, axis ratio, angles, direction
            d.rd2(x, y);
            d.rd2(x, y);
            for (int i = 0; i < 3; ++i) (void)d.bd();
            (void)d.b();
            return;
        case 4: {  // spline
            (void)d.bl();  // degree
            const bool rational = d.b();
            (void)d.b();  // periodic
            std::uint32_t knots = 0, controls = 0;
            io.count_bl(knots, Room::Data, 2, "spline knots");
            io.count_bl(controls, Room::Data, 128, "spline control points");
            for (std::uint32_t i = 0; i < knots; ++i) (void)d.bd();
            for (std::uint32_t i = 0; i < controls; ++i) {
                d.rd2(x, y);
                if (rational) (void)d.bd();
            }
            if (io.since(kit::Version::AC1024)) {
                std::uint32_t fits = 0;
                io.count_bl(fits, Room::Data, 128, "spline fit points");
                for (std::uint32_t i = 0; i < fits; ++i) d.rd2(x, y);
                if (fits != 0) {
                    d.rd2(x, y);
                    d.rd2(x, y);
                }
            }
            return;
        }
        default: read_failure("a hatch edge of an unknown kind");
        }
    } else {
        (void)path;
        refuse_to_write("a hatch edge of a kind the writer does not encode");
    }
}

// One boundary path of a hatch: its edges or its polyline, and the count of its boundary
// objects (their references follow the hatch's seed points). Returns whether the path's flag
// asks for a pixel size after the pattern.
template <class IO>
bool hatch_path_fields(IO& io, Rec<IO, HatchPath>& path) {
    io.bl(path.flags);
    if (!(path.flags & 2)) {
        std::uint32_t edges = count_of(path.edges);
        io.count_bl(edges, Room::Data, 8, "hatch edges");
        io.resize(path.edges, edges);
        for (auto& e : path.edges) hatch_edge_fields(io, e, path);
    } else {
        bool bulges = false;
        if constexpr (!IO::reading)
            for (const auto& v : path.vertices) bulges = bulges || v.bulge != 0;
        io.b(bulges);
        io.b(path.closed);
        std::uint32_t vertices = count_of(path.vertices);
        io.count_bl(vertices, Room::Data, 128, "hatch vertices");
        io.resize(path.vertices, vertices);
        for (auto& v : path.vertices) {
            io.rd2(v.point);
            if (bulges) io.bd(v.bulge);
        }
    }
    std::uint32_t sources = count_of(path.sources);
    io.count_bl(sources, Room::Handles, 8, "hatch boundary objects");
    if constexpr (IO::reading) path.sources.assign(sources, 0);
    return (path.flags & 4) != 0;
}

template <class IO>
void fields(IO& io, Rec<IO, Hatch>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    if (io.since(kit::Version::AC1018)) {
        std::uint32_t gradient = o.gradient_fill ? 1 : 0;
        io.bl(gradient);
        io.fixed_bl(0);  // reserved
        io.bd(o.gradient_angle);
        io.bd(o.gradient_shift);
        std::uint32_t single = o.single_color ? 1 : 0;
        io.bl(single);
        io.bd(o.gradient_tint);
        std::uint32_t colours = count_of(o.gradient_colors);
        io.count_bl(colours, Room::Data, 8, "gradient colours");
        io.resize(o.gradient_colors, colours);
        for (auto& c : o.gradient_colors) {
            io.bd(c.value);
            io.cmc(c.color, c.rgb);
        }
        io.t(o.gradient_name);
        if constexpr (IO::reading) {
            o.gradient_fill = gradient != 0;
            o.single_color = single != 0;
        }
    }
    io.bd(o.elevation);
    io.p3(o.normal);  // extrusion
    io.t(o.pattern);
    io.b(o.solid);
    io.b(o.associative);
    std::uint32_t paths = count_of(o.paths);
    io.count_bl(paths, Room::Data, 4, "hatch paths");
    io.resize(o.paths, paths);
    bool pixel_size = false;
    for (auto& path : o.paths)
        if (hatch_path_fields(io, path)) pixel_size = true;
    io.bs(o.style);
    io.bs(o.pattern_type);
    if (!o.solid) {
        io.bd(o.pattern_angle);
        io.bd(o.pattern_scale);
        io.b(o.pattern_double);
        std::uint32_t lines = count_of(o.pattern_lines);
        io.count_bs(lines, Room::Data, 8, "hatch pattern lines");
        io.resize(o.pattern_lines, lines);
        for (auto& l : o.pattern_lines) {
            io.bd(l.angle);
            io.bd2(l.base);
            io.bd2(l.offset);
            std::uint32_t dashes = count_of(l.dashes);
            io.count_bs(dashes, Room::Data, 2, "hatch pattern dashes");
            io.resize(l.dashes, dashes);
            for (auto& d : l.dashes) io.bd(d);
        }
    }
    if (pixel_size) io.bd(o.pixel_size);
    std::uint32_t seeds = count_of(o.seeds);
    io.count_bl(seeds, Room::Data, 128, "hatch seed points");
    io.resize(o.seeds, seeds);
    for (auto& p : o.seeds) io.rd2(p);
    for (auto& path : o.paths)
        for (auto& h : path.sources) io.h(kSoftPointer, h);
}

template <class IO>
void fields(IO& io, Rec<IO, Insert>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    io.p3(o.position);
    if (io.since(kit::Version::AC1015)) {
        // The scale: 3 all one, 1 x one (y and z given), 2 all alike (x given), 0 each given.
        unsigned mode = 0;
        if (o.scale_x == 1 && o.scale_y == 1 && o.scale_z == 1) mode = 3;
        else if (o.scale_x == 1) mode = 1;
        else if (o.scale_y == o.scale_x && o.scale_z == o.scale_x) mode = 2;
        io.bb(mode);
        switch (mode) {
        case 3: break;
        case 1:
            io.dd(o.scale_y, 1.0);
            io.dd(o.scale_z, 1.0);
            break;
        case 2:
            io.rd(o.scale_x);
            if constexpr (IO::reading) o.scale_y = o.scale_z = o.scale_x;
            break;
        default:
            io.rd(o.scale_x);
            io.dd(o.scale_y, o.scale_x);
            io.dd(o.scale_z, o.scale_x);
        }
    } else {
        io.bd(o.scale_x);
        io.bd(o.scale_y);
        io.bd(o.scale_z);
    }
    io.bd(o.rotation);
    io.fixed_p3(0, 0, 1);  // extrusion
    io.fixed_b(false);     // no attributes (their handles would follow the block's)
    io.h(kHardPointer, o.block_record);
}

}  // namespace kit::dwg

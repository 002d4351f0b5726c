// The fields of the entities the kit keeps: block markers, lines, arcs, light-weight polylines,
// solid hatches and block references, for the writer and the reader alike (see field_io.h), and
// the circles the reader takes as arcs.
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
template <class IO>
void round_fields(IO& io, Rec<IO, Arc>& o, ObjectScope& s) {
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

// A circle, which the kit keeps as an arc all the way round (from angle 0 to angle 0): an arc's
// fields without its angles. The writer writes arcs only.
template <class IO>
void circle_fields(IO& io, Rec<IO, Arc>& o, ObjectScope& s) {
    round_fields(io, o, s);
    if constexpr (IO::reading) o.start_angle = o.end_angle = 0;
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

// One boundary path of a hatch, as the reader meets it. The writer writes only closed polygons
// (polyline paths without bulges); the reader takes edge paths too and keeps what is a polygon.
// Returns whether the path's flag asks for a pixel size after the pattern.
template <class IO>
bool hatch_path_fields(IO& io, Rec<IO, std::vector<Point2>>& loop, bool& polygon, std::uint64_t& boundary_handles) {
    std::uint32_t flag = 3;  // the writer's: an external polyline path
    io.bl(flag);
    if (!(flag & 2)) {
        if constexpr (IO::reading) {
            BitReader& d = io.data();
            double x, y;
            std::uint32_t segments = 0;
            io.count_bl(segments, Room::Data, 8, "hatch edges");
            for (std::uint32_t n = 0; n < segments; ++n) {
                switch (d.rc()) {
                case 1: {  // line: its start goes into the polygon
                    Point2 a, b;
                    d.rd2(a.x, a.y);
                    d.rd2(b.x, b.y);
                    loop.push_back(a);
                    break;
                }
                case 2:  // circular arc
                    polygon = false;
                    d.rd2(x, y);
                    for (int i = 0; i < 3; ++i) (void)d.bd();
                    (void)d.b();
                    break;
                case 3:  // elliptic arc
                    polygon = false;
                    d.rd2(x, y);
                    d.rd2(x, y);
                    for (int i = 0; i < 3; ++i) (void)d.bd();
                    (void)d.b();
                    break;
                case 4: {  // spline
                    polygon = false;
                    (void)d.bl();  // degree
                    const bool rational = d.b();
                    (void)d.b();   // periodic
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
                    break;
                }
                default: read_failure("a hatch edge of an unknown kind");
                }
            }
        }
    } else {
        bool has_bulges = false;
        io.b(has_bulges);
        io.fixed_b(true);  // closed
        std::uint32_t vertices = count_of(loop);
        io.count_bl(vertices, Room::Data, 128, "hatch vertices");
        if constexpr (IO::reading) loop.reserve(vertices);
        for (std::uint32_t i = 0; i < vertices; ++i) {
            if constexpr (IO::reading) {
                Point2 q;
                io.rd2(q);
                loop.push_back(q);
                double bulge = 0;
                if (has_bulges) io.bd(bulge);
                if (bulge != 0) polygon = false;
            } else {
                io.rd2(loop[i]);
            }
        }
    }
    std::uint32_t boundary_objects = 0;  // the writer's: none
    io.count_bl(boundary_objects, Room::Handles, 8, "hatch boundary objects");
    boundary_handles += boundary_objects;
    return (flag & 4) != 0;
}

template <class IO>
void fields(IO& io, Rec<IO, Hatch>& o, ObjectScope& s) {
    entity_fields(io, o.c, s);
    if (io.since(kit::Version::AC1018)) {
        io.fixed_bl(0);  // not a gradient fill
        io.fixed_bl(0);  // reserved
        io.fixed_bd(0);  // gradient angle
        io.fixed_bd(0);  // gradient shift
        io.fixed_bl(0);  // not a single-colour gradient
        io.fixed_bd(0);  // gradient tint
        std::uint32_t colours = 0;
        io.count_bl(colours, Room::Data, 8, "gradient colours");
        for (std::uint32_t i = 0; i < colours; ++i) {
            io.fixed_bd(0);
            io.fixed_cmc(0);
        }
        io.fixed_t("");  // gradient name
    }
    io.fixed_bd(0);        // elevation
    io.fixed_p3(0, 0, 1);  // extrusion
    io.fixed_t("SOLID");   // pattern name
    bool solid = true;
    io.b(solid);
    io.fixed_b(false);  // not associative
    std::uint32_t paths = count_of(o.loops);
    io.count_bl(paths, Room::Data, 4, "hatch paths");
    bool pixel_size = false;
    std::uint64_t boundary_handles = 0;
    for (std::uint32_t p = 0; p < paths; ++p) {
        bool polygon = true;
        if constexpr (IO::reading) {
            std::vector<Point2> loop;
            if (hatch_path_fields(io, loop, polygon, boundary_handles)) pixel_size = true;
            if (polygon && !loop.empty()) o.loops.push_back(std::move(loop));
        } else {
            hatch_path_fields(io, o.loops[p], polygon, boundary_handles);
        }
    }
    io.fixed_bs(0);  // style: normal
    io.fixed_bs(1);  // pattern type: predefined
    if constexpr (IO::reading) {
        // One-sided: the pattern of a hatch that is not solid (the writer's are).
        if (!solid) {
            BitReader& d = io.data();
            double x, y;
            (void)d.bd();  // angle
            (void)d.bd();  // scale or spacing
            (void)d.b();   // double
            const unsigned lines = d.bs();
            for (unsigned i = 0; i < lines; ++i) {
                (void)d.bd();
                d.bd2(x, y);
                d.bd2(x, y);
                const unsigned dashes = d.bs();
                for (unsigned k = 0; k < dashes; ++k) (void)d.bd();
            }
        }
    }
    if (pixel_size) io.fixed_bd(0);
    std::uint32_t seeds = 0;  // the writer's: none
    io.count_bl(seeds, Room::Data, 128, "hatch seed points");
    for (std::uint32_t i = 0; i < seeds; ++i) io.fixed_rd2(0, 0);
    if (boundary_handles > 0xFFFFFFFFu) read_failure("more hatch boundary objects than the hatch holds");
    io.bound(static_cast<std::uint32_t>(boundary_handles), Room::Handles, 8, "hatch boundary objects");
    for (std::uint64_t i = 0; i < boundary_handles; ++i) io.fixed_h(kSoftPointer, 0);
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

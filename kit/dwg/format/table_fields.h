// The fields of the symbol tables: their control objects and the records the kit keeps (layers,
// text styles, line types, applications, viewports, dimension styles, block records), for the
// writer and the reader alike (see field_io.h).
#pragma once

#include "kit/color.h"
#include "kit/dwg/format/common_fields.h"
#include "kit/dwg/format/header_fields.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace kit::dwg {

template <class IO>
void fields(IO& io, Rec<IO, TableControl>& o) {
    object_fields(io, o.c);
    std::uint32_t entries = count_of(o.entries);
    io.count_bl(entries, Room::Handles, 8, "table entries");
    // From R2000 the dimension-style table lists its styles a second time, as hard pointers
    // after the owned ones, counted in a byte (the writer's: its styles, as many as the byte
    // counts). The reader reads past them.
    std::uint32_t extra = 0;
    if constexpr (!IO::reading) extra = std::min<std::uint32_t>(entries, 255);
    if (o.kind == ControlKind::Dimstyle && io.since(kit::Version::AC1015))
        io.count_rc(extra, "dimension style handles");
    else
        extra = 0;
    io.resize(o.entries, entries);
    for (auto& h : o.entries) io.h(kSoftOwner, h);
    for (std::uint32_t i = 0; i < extra; ++i) io.fixed_h(kHardPointer, i < o.entries.size() ? o.entries[i] : 0);
    if (o.kind == ControlKind::Block || o.kind == ControlKind::Ltype) {
        io.h(kHardOwner, o.special1);
        io.h(kHardOwner, o.special2);
    }
}

template <class IO>
void fields(IO& io, Rec<IO, Layer>& o) {
    table_entry_fields(io, o.e);
    if (io.since(kit::Version::AC1015)) {
        std::uint16_t flags = 0;
        if constexpr (!IO::reading) {
            if (o.frozen) flags |= 1;
            // Off is told twice: by this bit and by the negative colour.
            if (o.off) flags |= 2;
            if (o.locked) flags |= 8;
            if (o.plotted) flags |= 16;
            flags |= static_cast<std::uint16_t>((lineweight_code(o.lineweight) & 0x1F) << 5);
        }
        io.bs(flags);
        if constexpr (IO::reading) {
            o.frozen = flags & 1;
            // Off by this bit or by the negative colour below: either says so.
            o.off = flags & 2;
            o.locked = flags & 8;
            o.plotted = flags & 16;
            o.lineweight = lineweight_from_code((flags >> 5) & 0x1F);
        }
    } else {
        io.b(o.frozen);
        io.b(o.off);  // clear for a layer that is on, as the negative colour tells
        io.fixed_b(false);  // frozen in new viewports
        io.b(o.locked);
    }
    // A layer that is off keeps its colour negative.
    std::int16_t colour = o.off ? static_cast<std::int16_t>(-std::abs(o.color)) : o.color;
    io.cmc(colour, o.rgb);
    if constexpr (IO::reading) {
        if (colour < 0) o.off = true;
        o.color = static_cast<std::int16_t>(std::abs(colour));
    }
    if (io.since(kit::Version::AC1015)) io.h(kHardPointer, o.plotstyle);
    if (io.since(kit::Version::AC1021)) io.fixed_h(kHardPointer, 0);  // material: none
    io.h(kHardPointer, o.ltype);
    if (io.since(kit::Version::AC1027)) io.fixed_h(kHardPointer, 0);  // visual style: none
}

template <class IO>
void fields(IO& io, Rec<IO, TextStyle>& o) {
    table_entry_fields(io, o.e);
    io.fixed_b(false);  // not vertical
    io.fixed_b(false);  // not a shape file
    io.bd(o.fixed_height);
    io.bd(o.width_factor);
    io.bd(o.oblique);
    io.fixed_rc(0);  // generation flags
    io.bd(o.last_height);
    io.t(o.font);
    io.t(o.bigfont);
}

template <class IO>
void fields(IO& io, Rec<IO, Ltype>& o) {
    table_entry_fields(io, o.e);
    io.t(o.description);
    io.bd(o.pattern_length);
    io.fixed_rc('A');  // alignment
    std::uint32_t dashes = count_of(o.dashes);
    io.count_rc(dashes, "line type dashes");
    io.resize(o.dashes, dashes);
    bool text_dash = false;
    for (auto& dash : o.dashes) {
        io.bd(dash.length);
        io.fixed_bs(0);  // no shape
        io.fixed_rd(0);  // offset x
        io.fixed_rd(0);  // offset y
        io.fixed_bd(1);  // scale
        io.fixed_bd(0);  // rotation
        std::uint16_t shape_flags = 0;
        io.bs(shape_flags);
        if (shape_flags & 2) text_dash = true;
    }
    // The text area of complex line types: always until R2004, from R2007 only when a dash holds
    // a text (the writer's hold none).
    const bool r2007 = io.since(kit::Version::AC1021);
    if (!r2007 || text_dash) io.fixed_bytes(r2007 ? 512 : 256);
    for (std::uint32_t i = 0; i < dashes; ++i) io.fixed_h(kHardPointer, 0);  // the shape file of each dash
}

template <class IO>
void fields(IO& io, Rec<IO, Appid>& o) {
    table_entry_fields(io, o.e);
    io.fixed_rc(0);  // unknown
}

template <class IO>
void fields(IO& io, Rec<IO, Vport>& o) {
    const bool r2000 = io.since(kit::Version::AC1015), r2007 = io.since(kit::Version::AC1021);
    table_entry_fields(io, o.e);
    io.bd(o.height);
    // The file holds the view's width; the model its aspect ratio.
    double width = o.height * o.aspect;
    io.bd(width);
    io.rd2(o.center);
    io.p3(o.target);
    io.p3(o.direction);
    io.fixed_bd(0);  // twist
    io.bd(o.lens);   // lens length
    io.fixed_bd(0);  // front clip
    io.fixed_bd(0);  // back clip
    // View mode: no perspective, no front or back clipping; the front clip plane (unused) at the
    // eye, as a new drawing has it (DXF VIEWMODE 0).
    for (int i = 0; i < 3; ++i) io.fixed_b(false);
    io.fixed_b(true);
    if (r2000) io.fixed_rc(0);  // render mode
    if (r2007) {
        io.fixed_b(true);     // default lighting on
        io.fixed_rc(1);       // one distant light
        io.fixed_bd(0);       // brightness
        io.fixed_bd(0);       // contrast
        // Ambient colour: the grey of colour 250 as a true colour, beside its index.
        io.fixed_cmc(250, kit::color_palette()[250]);
    }
    io.rd2(o.lower_left);
    io.rd2(o.upper_right);
    io.fixed_b(false);   // UCS follow
    io.fixed_bs(1000);   // circle zoom
    io.fixed_b(true);    // fast zoom
    io.fixed_bb(3);      // UCS icon on, at origin
    io.fixed_b(false);   // grid off
    io.rd2(o.grid);
    io.fixed_b(false);   // snap off
    io.fixed_b(false);   // snap style standard
    io.fixed_bs(0);      // snap isopair
    io.fixed_bd(0);      // snap rotation
    io.fixed_rd2(0, 0);  // snap base
    io.rd2(o.snap);
    if (r2000) {
        io.fixed_b(false);  // unknown
        io.fixed_b(true);   // UCS per viewport
        io.fixed_p3(0, 0, 0);  // UCS origin, x and y axes
        io.fixed_p3(1, 0, 0);
        io.fixed_p3(0, 1, 0);
        io.fixed_bd(0);  // UCS elevation
        io.fixed_bs(0);  // not orthographic
    }
    if (r2007) {
        io.fixed_bs(3);  // grid: adaptive, subdivided
        io.fixed_bs(5);  // major grid line every fifth
    }
    if (r2007) {
        io.fixed_h(kSoftPointer, 0);  // background
        io.fixed_h(kHardPointer, 0);  // visual style
        io.fixed_h(kHardOwner, 0);    // sun
    }
    if (r2000) {
        io.fixed_h(kHardPointer, 0);  // base UCS
        io.fixed_h(kHardPointer, 0);  // named UCS
    }
    if constexpr (IO::reading) o.aspect = o.height != 0 ? width / o.height : 1.0;
}

template <class IO>
void fields(IO& io, Rec<IO, DimStyle>& o) {
    table_entry_fields(io, o.e);
    dim_fields(io, o.vars, nullptr);
    io.fixed_b(false);  // unknown
    io.h(kHardPointer, o.text_style);
    if (io.since(kit::Version::AC1015))
        for (int i = 0; i < 4; ++i) io.fixed_h(kHardPointer, 0);  // leader and arrow blocks
    if (io.since(kit::Version::AC1021))
        for (int i = 0; i < 3; ++i) io.fixed_h(kHardPointer, 0);  // dimension and extension line types
}

// Whether a block of this name is anonymous: a name starting with '*', other than the model and
// paper spaces.
inline bool anonymous_block_name(const std::string& name) {
    return name.size() > 1 && name[0] == '*' && name[1] != 'M' && name[1] != 'P' && name[1] != 'm' && name[1] != 'p';
}

// Until R2000 `s` carries the block's first and last entity, which the record names instead of
// listing them.
template <class IO>
void fields(IO& io, Rec<IO, BlockRecord>& o, ObjectScope& s) {
    const bool r2000 = io.since(kit::Version::AC1015), r2004 = io.since(kit::Version::AC1018);
    const bool r2007 = io.since(kit::Version::AC1021);
    table_entry_fields(io, o.e);
    bool anonymous = anonymous_block_name(o.e.name);
    io.b(anonymous);
    io.fixed_b(false);  // no attribute definitions
    bool xref = false, overlaid = false;  // the writer's: neither
    io.b(xref);
    io.b(overlaid);
    if (r2000) io.fixed_b(false);  // not a loaded reference
    std::uint32_t owned = count_of(o.entities);
    if (r2004 && !xref && !overlaid) io.count_bl(owned, Room::Handles, 8, "owned entities");
    io.p3(o.base);
    io.fixed_t("");  // external reference path
    std::uint32_t inserts = count_of(o.inserts);
    if (r2000) {
        // A byte 1 for each block reference, then a zero.
        if constexpr (IO::reading) {
            inserts = 0;
            while (io.data().rc() != 0) ++inserts;
        } else {
            for (std::uint32_t i = 0; i < inserts; ++i) io.fixed_rc(1);
            io.fixed_rc(0);
        }
        io.fixed_t("");  // description
        std::uint32_t preview = 0;  // the writer's: none
        io.count_bl(preview, Room::Data, 8, "block preview bytes");
        io.fixed_bytes(preview);
    }
    if (r2007) {
        io.bs(o.insert_units);
        io.b(o.explodable);
        io.rc(o.scaling);
    }
    io.h(kHardOwner, o.block);
    if (r2004) {
        // The list of a block's entities, handles counting up, hardly compresses with the
        // shortest byte counts; R2007 files store a data page that does not shrink in a way
        // readers take apart differently, so there each handle takes four bytes at least: the
        // repeated leading bytes compress, and every page shrinks.
        const unsigned min_bytes = r2007 && !io.since(kit::Version::AC1024) ? 4 : 0;
        if (!xref && !overlaid) io.resize(o.entities, owned);
        for (auto& e : o.entities) io.h(kHardOwner, e, min_bytes);
    } else if (!xref && !overlaid) {
        if constexpr (!IO::reading) {
            s.first_entity = o.entities.empty() ? 0 : o.entities.front();
            s.last_entity = o.entities.empty() ? 0 : o.entities.back();
        }
        io.h(kSoftPointer, s.first_entity);
        io.h(kSoftPointer, s.last_entity);
    }
    io.h(kHardOwner, o.endblk);
    if (r2000) {
        io.bound(inserts, Room::Handles, 8, "block references");
        io.resize(o.inserts, inserts);
        for (auto& i : o.inserts) io.h(kSoftPointer, i);
        io.h(kHardPointer, o.layout);
    }
}

}  // namespace kit::dwg

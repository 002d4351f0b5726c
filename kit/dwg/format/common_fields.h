// The data every object and every entity carries after its handle and extended data (and, for an
// entity, its graphics), and the part every table entry shares, for the writer and the reader
// alike (see field_io.h). What stands before it (type, sizes, handle, extended data) is the
// object's frame, which the writer builds and the reader takes apart on their own.
#pragma once

#include "kit/dwg/format/field_io.h"

#include <cstdint>

namespace kit::dwg {

// Handle reference codes of objects.
inline constexpr unsigned kSoftOwner = 2, kHardOwner = 3, kSoftPointer = 4, kHardPointer = 5;

// What an object's fields stand for beyond themselves: the records an entity's flags name
// instead of a handle, and until R2000 the entity chain of a block.
struct ObjectScope : StandardRecords {
    // An entity's previous and next entity; a block record's first and last entity.
    Handle prev = 0, next = 0;
    Handle first_entity = 0, last_entity = 0;
};

// Reactors and extension dictionary: their counts and flags in the data, their references in
// the handle stream after the owner.
template <class IO>
void reactor_fields(IO& io, Rec<IO, ObjectCommon>& c, std::uint32_t reactors, bool no_xdictionary) {
    io.bound(reactors, Room::Handles, 8, "reactors");
    io.resize(c.reactors, reactors);
    for (auto& r : c.reactors) io.h(kSoftPointer, r);
    if (!no_xdictionary) io.h(kHardOwner, c.xdictionary);
}

template <class IO>
void object_fields(IO& io, Rec<IO, ObjectCommon>& c) {
    if constexpr (IO::reading) c.handle = io.self();
    std::uint32_t reactors = count_of(c.reactors);
    io.bl(reactors);
    // From R2004 a bit tells that there is no extension dictionary, and its handle is left out.
    bool no_xdictionary = io.since(kit::Version::AC1018) && c.xdictionary == 0;
    if (io.since(kit::Version::AC1018)) io.b(no_xdictionary);
    if (io.since(kit::Version::AC1027)) io.fixed_b(false);  // no binary data in the data-storage section
    io.h(kSoftPointer, c.owner);
    reactor_fields(io, c, reactors, no_xdictionary);
}

// How an entity names its line type: 0 by layer, 1 by block, 2 continuous, 3 by a handle.
inline unsigned ltype_flags_of(Handle ltype, const ObjectScope& s) {
    if (ltype == 0 || ltype == s.ltype_bylayer) return 0;
    if (ltype == s.ltype_byblock) return 1;
    if (ltype == s.ltype_continuous) return 2;
    return 3;
}

template <class IO>
void entity_fields(IO& io, Rec<IO, EntityCommon>& c, ObjectScope& s) {
    const bool r2000 = io.since(kit::Version::AC1015), r2004 = io.since(kit::Version::AC1018);
    const bool r2007 = io.since(kit::Version::AC1021);
    if constexpr (IO::reading) c.handle = io.self();
    // Model- and paper-space entities (their block markers too) leave their owner implied; the
    // entities of other blocks name it.
    unsigned entmode = 0;
    if (c.owner != 0 && c.owner == s.model_space) entmode = 2;
    if (c.owner != 0 && c.owner == s.paper_space) entmode = 1;
    io.bb(entmode);
    std::uint32_t reactors = count_of(c.reactors);
    io.bl(reactors);
    bool no_xdictionary = r2004 && c.xdictionary == 0;
    if (r2004) io.b(no_xdictionary);
    unsigned ltype_flags = 0, plotstyle_flags = 0, material_flags = 0;
    if constexpr (!IO::reading) ltype_flags = ltype_flags_of(c.ltype, s);
    if (!r2000) {
        bool ltype_bylayer = ltype_flags == 0;
        io.b(ltype_bylayer);
        if constexpr (IO::reading) ltype_flags = ltype_bylayer ? 0 : 3;
    }
    // Until R2000 the entities of a block are chained by previous and next handles (the writer
    // gives them explicitly); from R2004 the block record lists them instead.
    bool no_links = false;
    if (!r2004) io.b(no_links);
    if (io.since(kit::Version::AC1027)) io.fixed_b(false);  // no binary data in the data-storage section
    bool book_colour = false;
    io.enc(c.color, c.rgb, book_colour);
    io.fixed_bd(1.0);  // line type scale
    if (r2000) {
        io.bb(ltype_flags);
        io.bb(plotstyle_flags);  // the writer's: by layer
    }
    if (r2007) {
        io.bb(material_flags);  // the writer's: by layer
        io.fixed_rc(0);         // casts and receives shadows
    }
    bool visual_styles[3] = {false, false, false};  // full, face, edge: the writer names none
    if (io.since(kit::Version::AC1024))
        for (bool& v : visual_styles) io.b(v);
    io.fixed_bs(0);  // visible
    if (r2000) io.lineweight(c.lineweight);

    if (entmode == 0) io.h(kSoftPointer, c.owner);
    if constexpr (IO::reading)
        if (entmode != 0) c.owner = entmode == 2 ? s.model_space : s.paper_space;
    reactor_fields(io, c, reactors, no_xdictionary);
    if (book_colour) io.fixed_h(kHardPointer, 0);
    if (!r2000) {
        io.h(kHardPointer, c.layer);
        if (ltype_flags != 0) io.h(kHardPointer, c.ltype);
    }
    if (!r2004) {
        if (!no_links) {
            io.h(kSoftPointer, s.prev);
            io.h(kSoftPointer, s.next);
        } else if constexpr (IO::reading) {
            s.prev = io.self() - 1;
            s.next = io.self() + 1;
        }
    }
    if (r2000) {
        io.h(kHardPointer, c.layer);
        if (ltype_flags == 3) io.h(kHardPointer, c.ltype);
    }
    if (r2007 && material_flags == 3) io.fixed_h(kHardPointer, 0);
    if (r2000 && plotstyle_flags == 3) io.fixed_h(kHardPointer, 0);
    for (bool v : visual_styles)
        if (v) io.fixed_h(kHardPointer, 0);
    // Line types by layer, by block and continuous stand as flags; the model keeps the handle of
    // the line type record.
    if constexpr (IO::reading) {
        if (ltype_flags == 0) c.ltype = s.ltype_bylayer;
        if (ltype_flags == 1) c.ltype = s.ltype_byblock;
        if (ltype_flags == 2) c.ltype = s.ltype_continuous;
    }
}

// The name and flags every table entry begins with, and its external reference block, first in
// its handle stream after the common part.
template <class IO>
void table_entry_fields(IO& io, Rec<IO, TableEntry>& e) {
    object_fields(io, e.c);
    io.t(e.name);
    // Until R2004 a bit that genuine files set in every entry, referenced or not, and whose
    // entries their DXF files give without the "referenced" flag 64: it tells nothing, and the
    // flag stays a DXF one. From R2007 the entry keeps only its external reference index; this
    // bit and the dependent one are gone.
    if (!io.since(kit::Version::AC1021)) io.fixed_b(true);
    io.fixed_bs(0);  // not from an external reference
    if (!io.since(kit::Version::AC1021)) io.fixed_b(false);  // not dependent on one
    io.fixed_h(kHardPointer, 0);  // no external reference block
}

}  // namespace kit::dwg

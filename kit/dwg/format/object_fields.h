// The fields of the non-graphical objects the kit keeps beyond the tables: dictionaries, the
// placeholder, the multiline style and layouts, for the writer and the reader alike (see
// field_io.h).
#pragma once

#include "kit/dwg/format/common_fields.h"

#include <cstdint>
#include <numbers>

namespace kit::dwg {

template <class IO>
void fields(IO& io, Rec<IO, Dictionary>& o) {
    object_fields(io, o.c);
    // Each item has a name of at least a BS in the data and a handle in the handle stream.
    std::uint32_t count = count_of(o.items);
    io.count_bl(count, Room::Handles, 8, "dictionary items");
    // A dictionary with a default entry has its cloning flag in every version.
    if (io.since(kit::Version::AC1015) || o.with_default) {
        io.bs(o.cloning);
        std::uint8_t hard_owner = o.hard_owner ? 1 : 0;
        io.rc(hard_owner);
        if constexpr (IO::reading) o.hard_owner = hard_owner != 0;
    } else {
        io.fixed_rc(0);
    }
    io.bound(count, Room::Strings, 2, "dictionary items");
    io.resize(o.items, count);
    for (auto& item : o.items) io.t(item.first);
    for (auto& item : o.items) {
        // Until R2000 the references' code alone tells whether the dictionary owns its items hard.
        unsigned code = o.hard_owner ? kHardOwner : kSoftOwner;
        io.h_coded(code, item.second);
        if constexpr (IO::reading)
            if (!io.since(kit::Version::AC1015) && code == kHardOwner) o.hard_owner = true;
    }
    if (o.with_default) io.h(kHardPointer, o.default_entry);
}

template <class IO>
void fields(IO& io, Rec<IO, Placeholder>& o) {
    object_fields(io, o.c);
}

template <class IO>
void fields(IO& io, Rec<IO, MlineStyle>& o) {
    object_fields(io, o.c);
    io.t(o.name);
    io.fixed_t("");      // description
    io.fixed_bs(0);      // flags
    io.fixed_cmc(256);   // fill colour
    io.fixed_bd(std::numbers::pi / 2);  // start angle
    io.fixed_bd(std::numbers::pi / 2);  // end angle
    std::uint32_t lines = 2;  // the writer's: two, half a unit either side
    io.count_rc(lines, "multiline style lines");
    for (std::uint32_t i = 0; i < lines; ++i) {
        io.fixed_bd(i == 0 ? 0.5 : -0.5);  // offset
        io.fixed_cmc(256);                 // colour
        io.fixed_bs(32767);                // line type by layer
    }
}

template <class IO>
void fields(IO& io, Rec<IO, Layout>& o) {
    const bool r2004 = io.since(kit::Version::AC1018), r2007 = io.since(kit::Version::AC1021);
    object_fields(io, o.c);
    // Plot settings: the writer's are those of a letter-size page on no device.
    io.fixed_t("");  // page setup name
    io.fixed_t("none_device");
    io.fixed_bs(o.model ? 1712 : 688);  // plot layout flags
    for (int i = 0; i < 4; ++i) io.fixed_bd(0);  // margins
    io.fixed_bd(215.9);  // paper width
    io.fixed_bd(279.4);  // paper height
    io.fixed_t("Letter_(8.50_x_11.00_Inches)");
    io.fixed_bd2(0, 0);  // plot origin
    io.fixed_bs(0);      // paper units: inches
    io.fixed_bs(o.model ? 0 : 1);  // rotation
    io.fixed_bs(o.model ? 0 : 5);  // plot type: display / layout
    io.fixed_bd2(0, 0);  // window min
    io.fixed_bd2(0, 0);  // window max
    if (!r2004) io.fixed_t("");  // plot view name; from R2004 a handle
    io.fixed_bd(1);      // real world units
    io.fixed_bd(1);      // drawing units
    io.fixed_t("");      // style sheet
    io.fixed_bs(0);      // scale type
    io.fixed_bd(1);      // scale factor
    io.fixed_bd2(0, 0);  // paper image origin
    if (r2004) {
        io.fixed_bs(0);    // shade plot: as displayed
        io.fixed_bs(2);    // shade plot resolution: normal
        io.fixed_bs(300);  // shade plot custom dots per inch
    }
    // The layout.
    io.t(o.name);
    io.bs(o.tab_order);
    io.bs(o.flags);
    io.fixed_p3(0, 0, 0);  // UCS origin
    io.rd2(o.limmin);
    io.rd2(o.limmax);
    io.fixed_p3(0, 0, 0);  // insertion base
    io.fixed_p3(1, 0, 0);  // UCS x axis
    io.fixed_p3(0, 1, 0);  // UCS y axis
    io.fixed_bd(0);        // elevation
    io.fixed_bs(0);        // not orthographic
    io.p3(o.extmin);
    io.p3(o.extmax);
    std::uint32_t viewports = 0;  // the writer lists none
    if (r2004) io.count_bl(viewports, Room::Handles, 8, "layout viewports");
    // The handles follow the last field. Files of this writer's earlier releases kept one spare
    // zero byte before them, which a reader skips.
    if constexpr (IO::reading) {
        if (io.data().remaining() == 8) (void)io.data().rc();
    }
    if (r2004) io.fixed_h(kSoftPointer, 0);  // plot view
    if (r2007) io.fixed_h(kSoftPointer, 0);  // visual style: none
    io.h(kSoftPointer, o.block_record);
    io.h(kSoftPointer, o.viewport);
    io.fixed_h(kHardPointer, 0);  // base UCS
    io.fixed_h(kHardPointer, 0);  // named UCS
    for (std::uint32_t i = 0; i < viewports; ++i) io.fixed_h(kSoftPointer, 0);
}

}  // namespace kit::dwg

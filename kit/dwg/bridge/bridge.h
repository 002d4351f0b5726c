// The bridge between the database and the DWG model: what the two hold alike described once and
// run in both directions, as the record fields in format/ are run by the writer and the reader.
// A description is a function template over the direction: ToModel takes the database's value
// into the model (for writing a file), ToDatabase the model's into the database (for a file
// read). Here: colours, the fields every object and every entity carry, and the kinds of the
// tables; the header variables are in header_bridge.h.
#pragma once

#include "kit/database.h"
#include "kit/dwg/format/dwg_model.h"

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace kit::dwg {

struct ToModel {
    static constexpr bool to_database = false;
};
struct ToDatabase {
    static constexpr bool to_database = true;
};

// The side a direction fills in may be changed, the other only looked at.
template <class D, class T>
using DbSide = std::conditional_t<D::to_database, T, const T>;
template <class D, class T>
using ModelSide = std::conditional_t<D::to_database, const T, T>;

// A field both sides hold as the same value (or as values of one another's type).
template <class D, class A, class B>
void same(A& db, B& model) {
    if constexpr (D::to_database)
        db = static_cast<std::remove_cvref_t<A>>(model);
    else
        model = static_cast<std::remove_cvref_t<B>>(db);
}

// A colour as a file stores it: the index (256 by layer, 0 by block; the nearest palette colour
// of a true colour) and, from R2004, the RGB of a true colour (kNoTrueColor for none). An index
// the database has no colour for reads as 7.
template <class D>
void color_fields(DbSide<D, kit::Color>& c, ModelSide<D, std::int16_t>& index, ModelSide<D, std::uint32_t>& rgb) {
    if constexpr (D::to_database) {
        if (rgb <= 0xFFFFFF)
            c = kit::Color::from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                     static_cast<std::uint8_t>(rgb));
        else if (index == 256)
            c = kit::Color::by_layer();
        else if (index == 0)
            c = kit::Color::by_block();
        else if (index < 1 || index > 255)
            c = kit::Color::from_index(7);
        else
            c = kit::Color::from_index(index);
    } else {
        switch (c.method()) {
        case kit::Color::Method::ByLayer: index = 256; break;
        case kit::Color::Method::ByBlock: index = 0; break;
        case kit::Color::Method::Index: index = static_cast<std::int16_t>(c.index()); break;
        case kit::Color::Method::True:
            index = static_cast<std::int16_t>(kit::nearest_color_index(c.red(), c.green(), c.blue()));
            break;
        }
        rgb = c.is_true_color() ? c.rgb() & 0xFFFFFFu : kNoTrueColor;
    }
}

// What every object carries: handle, owner, reactors, extension dictionary.
template <class D>
void object_common(DbSide<D, kit::Object>& o, ModelSide<D, ObjectCommon>& c) {
    same<D>(o.handle, c.handle);
    same<D>(o.owner, c.owner);
    if constexpr (D::to_database) {
        if (!c.reactors.empty()) o.set_reactors(c.reactors);
        o.set_xdictionary(c.xdictionary);
    } else {
        c.reactors = o.reactors();
        c.xdictionary = o.xdictionary();
    }
}

// What every entity carries beyond that: layer, colour, line type, lineweight. The database marks
// the entities of paper space, which a file tells by their owner.
template <class D>
void entity_common(DbSide<D, kit::Entity>& e, ModelSide<D, EntityCommon>& c, Handle paper_space = 0) {
    object_common<D>(e, c);
    same<D>(e.layer, c.layer);
    color_fields<D>(e.color, c.color, c.rgb);
    same<D>(e.linetype, c.ltype);
    if constexpr (D::to_database) {
        e.lineweight = c.lineweight;
        e.in_paper_space = c.owner == paper_space && paper_space != 0;
    } else {
        c.lineweight = static_cast<std::int16_t>(e.lineweight);
    }
}

// The database's kind of each table the file keeps a control object for. The file's table of
// viewport entity headers (ControlKind::Vx) has none: the kit keeps no such table.
inline constexpr std::array<std::pair<kit::TableKind, ControlKind>, 9> kTableKinds{{
    {kit::TableKind::BlockRecord, ControlKind::Block},
    {kit::TableKind::Layer, ControlKind::Layer},
    {kit::TableKind::TextStyle, ControlKind::Style},
    {kit::TableKind::Linetype, ControlKind::Ltype},
    {kit::TableKind::View, ControlKind::View},
    {kit::TableKind::Ucs, ControlKind::Ucs},
    {kit::TableKind::Viewport, ControlKind::Vport},
    {kit::TableKind::AppId, ControlKind::Appid},
    {kit::TableKind::DimStyle, ControlKind::Dimstyle},
}};

inline ControlKind control_kind(kit::TableKind k) {
    for (const auto& [table, control] : kTableKinds)
        if (table == k) return control;
    return ControlKind::Layer;
}

// The database's kind of a control's table; `kept` false for one the database keeps no table of.
inline kit::TableKind table_kind(ControlKind k, bool& kept) {
    for (const auto& [table, control] : kTableKinds)
        if (control == k) {
            kept = true;
            return table;
        }
    kept = false;
    return kit::TableKind::Viewport;
}

}  // namespace kit::dwg

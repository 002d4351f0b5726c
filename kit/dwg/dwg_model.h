// What the DWG writer writes: every object of a drawing with its handle, owner and references,
// in the shape the DWG format stores them. The drawing kit's database is turned into this model
// (its handles kept) by from_database.
#pragma once

#include "kit/dwg/bit_writer.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kit::dwg {

using Handle = std::uint64_t;

struct Point2 {
    double x = 0, y = 0;
};
struct Point3 {
    double x = 0, y = 0, z = 0;
};

// What every object carries.
struct ObjectCommon {
    Handle handle = 0;
    Handle owner = 0;
    std::vector<Handle> reactors;
    Handle xdictionary = 0;
};

// What every entity carries beyond that.
struct EntityCommon : ObjectCommon {
    Handle layer = 0;
    std::int16_t color = 256;  // 256 by layer, 0 by block
    Handle ltype = 0;          // 0 by layer
    std::int16_t lineweight = -1;  // hundredths of a millimetre; -1 by layer, -2 by block, -3 default
    // The owner is the block record; the writer links the entities of a block record in the
    // order of its entity list.
};

enum class ControlKind { Block, Layer, Style, Ltype, View, Ucs, Vport, Appid, Dimstyle, Vx };

struct TableControl {
    ObjectCommon c;
    ControlKind kind = ControlKind::Layer;
    std::vector<Handle> entries;
    // Block table: *Model_Space and *Paper_Space; line types: ByBlock and ByLayer. Not in entries.
    Handle special1 = 0, special2 = 0;
};

struct TableEntry {
    ObjectCommon c;
    std::string name;
    bool referenced = false;  // the 64 flag
};

struct Layer {
    TableEntry e;
    bool frozen = false, off = false, locked = false, plotted = true;
    std::int16_t color = 7;
    std::int16_t lineweight = -3;  // hundredths of a millimetre, -3 the default lineweight
    Handle ltype = 0;
    Handle plotstyle = 0;
};

struct TextStyle {
    TableEntry e;
    double fixed_height = 0, width_factor = 1, oblique = 0, last_height = 0.2;
    std::string font = "txt", bigfont;
};

struct LtypeDash {
    double length = 0;
};

struct Ltype {
    TableEntry e;
    std::string description;
    double pattern_length = 0;
    std::vector<LtypeDash> dashes;
};

struct Appid {
    TableEntry e;
};

struct Vport {
    TableEntry e;
    double height = 9, aspect = 1.0;
    Point2 center{6, 4.5};
    Point3 target;
    Point3 direction{0, 0, 1};
    double lens = 50;
    Point2 lower_left{0, 0}, upper_right{1, 1};
    Point2 grid{0.5, 0.5}, snap{0.5, 0.5};
};

struct DimStyle {
    TableEntry e;
    Handle text_style = 0;
};

struct BlockRecord {
    TableEntry e;
    Point3 base;
    Handle block = 0, endblk = 0, layout = 0;
    std::vector<Handle> entities;  // in drawing order
    std::vector<Handle> inserts;   // block references to this block
};

struct Dictionary {
    ObjectCommon c;
    std::vector<std::pair<std::string, Handle>> items;
    bool hard_owner = false;
    std::int16_t cloning = 1;
    bool with_default = false;  // a dictionary with a default entry
    Handle default_entry = 0;
};

struct Placeholder {
    ObjectCommon c;
};

struct MlineStyle {
    ObjectCommon c;
    std::string name = "Standard";
};

struct Layout {
    ObjectCommon c;
    std::string name;
    std::int16_t tab_order = 0;
    std::int16_t flags = 0;
    Handle block_record = 0;
    Handle viewport = 0;
    Point2 limmin{0, 0}, limmax{12, 9};
    Point3 extmin{1e20, 1e20, 1e20}, extmax{-1e20, -1e20, -1e20};
    bool model = false;
};

struct BlockBegin {
    EntityCommon c;
    std::string name;
};

struct BlockEnd {
    EntityCommon c;
};

struct Line {
    EntityCommon c;
    Point3 start, end;
};

struct Arc {
    EntityCommon c;
    Point3 center;
    double radius = 1, start_angle = 0, end_angle = 0;  // radians
};

struct LwPolyline {
    EntityCommon c;
    std::vector<Point2> points;
    std::vector<double> bulges;  // empty, or one a point
    bool closed = false;
    double const_width = 0;
};

struct Hatch {
    EntityCommon c;
    std::vector<std::vector<Point2>> loops;  // closed polygon loops of a solid fill
};

struct Insert {
    EntityCommon c;
    Handle block_record = 0;
    Point3 position;
    double scale_x = 1, scale_y = 1, scale_z = 1, rotation = 0;
};

using Object = std::variant<TableControl, Layer, TextStyle, Ltype, Appid, Vport, DimStyle, BlockRecord, Dictionary,
                            Placeholder, MlineStyle, Layout, BlockBegin, BlockEnd, Line, Arc, LwPolyline, Hatch,
                            Insert>;

// The header variables that differ from a new drawing's defaults, and the handles the header
// points at.
// The lineweight code a DWG file stores for a lineweight in hundredths of a millimetre: the index
// in the table of standard lineweights (the nearest one not below it), 29 by layer, 30 by block,
// 31 the default.
std::uint8_t lineweight_code(int lineweight);

struct HeaderVars {
    bool tilemode = true;
    bool imperial = true;  // MEASUREMENT 0 and imperial defaults; false for metric
    std::int16_t insunits = 1;
    Point3 extmin{1e20, 1e20, 1e20}, extmax{-1e20, -1e20, -1e20};
    Point2 limmin{0, 0}, limmax{12, 9};
    Point3 pextmin{1e20, 1e20, 1e20}, pextmax{-1e20, -1e20, -1e20};
    Point2 plimmin{0, 0}, plimmax{12, 9};
    double julian_create = 2451544.5, julian_update = 2451544.5;  // dates as Julian days
    Handle block_control = 0, layer_control = 0, style_control = 0, ltype_control = 0, view_control = 0,
           ucs_control = 0, vport_control = 0, appid_control = 0, dimstyle_control = 0, vx_control = 0;
    Handle clayer = 0, textstyle = 0, celtype = 0, dimstyle = 0, cmlstyle = 0;
    Handle dict_group = 0, dict_mlinestyle = 0, dict_named = 0, dict_layout = 0, dict_plotsettings = 0,
           dict_plotstyles = 0;
    Handle model_space = 0, paper_space = 0, ltype_bylayer = 0, ltype_byblock = 0, ltype_continuous = 0;
};

struct Drawing {
    HeaderVars header;
    std::vector<Object> objects;  // written in this order; handles unique and nonzero
};

Handle handle_of(const Object& object);

}  // namespace kit::dwg

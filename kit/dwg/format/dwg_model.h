// What the DWG writer writes: every object of a drawing with its handle, owner and references,
// in the shape the DWG format stores them. The drawing kit's database is turned into this model
// (its handles kept) by from_database.
#pragma once

#include "kit/dwg/codec/bit_writer.h"
#include "kit/dwg/format/lineweights.h"

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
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
// A colour without a true colour (the index alone).
constexpr std::uint32_t kNoTrueColor = 0xFFFFFFFF;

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
    std::uint32_t rgb = kNoTrueColor;  // 0xRRGGBB of a true colour (from R2004); color is then its nearest index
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
};

struct Layer {
    TableEntry e;
    bool frozen = false, off = false, locked = false, plotted = true;
    std::int16_t color = 7;
    std::uint32_t rgb = kNoTrueColor;  // as for entities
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

// The dimension variables as the header and a dimension style record store them, with the values
// of a new imperial drawing. Those the database keeps (in its header variables, or in the record)
// replace these; the others are written as they stand here, for the header and every record alike.
struct DimVars {
    bool dimtol = false, dimlim = false, dimtih = true, dimtoh = true, dimse1 = false, dimse2 = false;
    bool dimalt = false, dimtofl = false, dimsah = false, dimtix = false, dimsoxd = false;
    bool dimsd1 = false, dimsd2 = false, dimupt = false;
    std::int16_t dimaltd = 2, dimzin = 0, dimazin = 0, dimtolj = 1, dimjust = 0;
    std::int16_t dimfit = 3;    // R14
    std::int16_t dimatfit = 3;  // R2000
    std::int16_t dimtzin = 0, dimaltz = 0, dimalttz = 0, dimtad = 0;
    std::int16_t dimunit = 2;   // R14; R2000 has DIMLUNIT and DIMFRAC instead
    std::int16_t dimaunit = 0, dimdec = 4, dimtdec = 4, dimaltu = 2, dimalttd = 2, dimadec = 0, dimfrac = 0;
    std::int16_t dimlunit = 2, dimdsep = '.', dimtmove = 0;
    double dimscale = 1, dimasz = 0.18, dimexo = 0.0625, dimdli = 0.38, dimexe = 0.18, dimrnd = 0, dimdle = 0;
    double dimtp = 0, dimtm = 0, dimtxt = 0.18, dimcen = 0.09, dimtsz = 0, dimaltf = 25.4, dimlfac = 1;
    double dimtvp = 0, dimtfac = 1, dimgap = 0.09, dimaltrnd = 0;
    std::string dimpost, dimapost, dimblk, dimblk1, dimblk2;
    std::int16_t dimclrd = 0, dimclre = 0, dimclrt = 0;   // by block
    std::int16_t dimlwd = -2, dimlwe = -2;                // by block
    // From R2007.
    double dimfxl = 1, dimjogang = 0.7853981633974483;   // fixed extension length, jog angle 45 degrees
    std::int16_t dimtfill = 0, dimtfillclr = 0, dimarcsym = 0;  // no text fill (fill colour by block)
    bool dimfxlon = false;
    // From R2010.
    bool dimtxtdirection = false;
    double dimaltmzf = 100, dimmzf = 100;
    std::string dimaltmzs, dimmzs;
};

struct DimStyle {
    TableEntry e;
    DimVars vars;
    Handle text_style = 0;
};

struct BlockRecord {
    TableEntry e;
    Point3 base;
    Handle block = 0, endblk = 0, layout = 0;
    std::vector<Handle> entities;  // in drawing order
    std::vector<Handle> inserts;   // block references to this block
    // From R2007: the units of its inserts (0 none), whether its references may be exploded,
    // and how they scale (0 any, 1 uniformly).
    std::int16_t insert_units = 0;
    bool explodable = true;
    std::uint8_t scaling = 0;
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
    std::string name = "STANDARD";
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

struct Circle {
    EntityCommon c;
    Point3 center;
    double radius = 1;
};

struct LwPolyline {
    EntityCommon c;
    std::vector<Point2> points;
    std::vector<double> bulges;  // empty, or one a point
    bool closed = false;
    double const_width = 0;
};

struct HatchEdge {
    std::uint8_t kind = 1;  // 1 line, 2 circular arc (3 elliptic arc and 4 spline are read past)
    Point2 start, end;      // line
    Point2 center;          // arc
    double radius = 0, start_angle = 0, end_angle = 0;
    bool counter_clockwise = true;
};

struct HatchVertex {
    Point2 point;
    double bulge = 0;
};

struct HatchPath {
    std::uint32_t flags = 1;  // 1 external, 2 polyline, 4 derived, 16 outermost
    std::vector<HatchEdge> edges;       // an edge path
    std::vector<HatchVertex> vertices;  // a polyline path
    bool closed = true;
    std::vector<Handle> sources;  // boundary objects
    bool other_edges = false;     // the path has edges of kinds the model does not keep
};

struct HatchPatternLine {
    double angle = 0;
    Point2 base, offset;
    std::vector<double> dashes;
};

struct HatchGradientColor {
    double value = 0;
    std::int16_t color = 7;
    std::uint32_t rgb = kNoTrueColor;
};

struct Hatch {
    EntityCommon c;
    // From R2004: the gradient.
    bool gradient_fill = false;
    double gradient_angle = 0, gradient_shift = 0, gradient_tint = 0;
    bool single_color = false;
    std::vector<HatchGradientColor> gradient_colors;
    std::string gradient_name;
    double elevation = 0;
    Point3 normal{0, 0, 1};
    std::string pattern = "SOLID";
    bool solid = true, associative = false;
    std::vector<HatchPath> paths;
    std::int16_t style = 1, pattern_type = 1;
    double pattern_angle = 0, pattern_scale = 1;
    bool pattern_double = false;
    std::vector<HatchPatternLine> pattern_lines;
    double pixel_size = 0;
    std::vector<Point2> seeds;
};

struct Insert {
    EntityCommon c;
    Handle block_record = 0;
    Point3 position;
    double scale_x = 1, scale_y = 1, scale_z = 1, rotation = 0;
};

// A record an Object holds on the heap: the few records of a drawing that are far larger than its
// lines, polylines and layers, so that every object takes the size of those and not of the
// largest record. It converts from the record and copies it deeply, so an Object is made, copied
// and moved as if it held the record itself.
template <class T>
class Boxed {
public:
    Boxed() : p_(std::make_unique<T>()) {}
    Boxed(T value) : p_(std::make_unique<T>(std::move(value))) {}
    Boxed(const Boxed& other) : p_(std::make_unique<T>(*other.p_)) {}
    Boxed(Boxed&&) noexcept = default;
    Boxed& operator=(const Boxed& other) {
        if (this != &other) p_ = std::make_unique<T>(*other.p_);
        return *this;
    }
    Boxed& operator=(Boxed&&) noexcept = default;
    ~Boxed() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }

private:
    std::unique_ptr<T> p_;
};

using Object = std::variant<TableControl, Layer, Boxed<TextStyle>, Boxed<Ltype>, Appid, Boxed<Vport>, Boxed<DimStyle>,
                            Boxed<BlockRecord>, Dictionary, Placeholder, MlineStyle, Boxed<Layout>, BlockBegin,
                            BlockEnd, Line, Arc, Circle, LwPolyline, Boxed<Hatch>, Insert>;
// A drawing holds an object for each of its polylines: their size, not a large record's, sets an
// object's.
static_assert(sizeof(Object) <= sizeof(LwPolyline) + alignof(LwPolyline), "a large record in Object unboxed");

namespace detail {
template <class T>
const T& unbox(const T& x) {
    return x;
}
template <class T>
T& unbox(T& x) {
    return x;
}
template <class T>
const T& unbox(const Boxed<T>& x) {
    return *x;
}
template <class T>
T& unbox(Boxed<T>& x) {
    return *x;
}
}  // namespace detail

// The alternative of T an Object holds, or null: T is the record's own type, boxed or not.
template <class T>
const T* object_if(const Object& object) {
    if constexpr (std::is_constructible_v<Object, std::in_place_type_t<Boxed<T>>>) {
        const auto* b = std::get_if<Boxed<T>>(&object);
        return b ? &**b : nullptr;
    } else {
        return std::get_if<T>(&object);
    }
}
template <class T>
T* object_if(Object& object) {
    return const_cast<T*>(object_if<T>(std::as_const(object)));
}
template <class T>
bool holds(const Object& object) {
    return object_if<T>(object) != nullptr;
}

// std::visit over an Object that hands the visitor the record itself, boxed or not.
template <class F>
decltype(auto) visit_object(F&& f, const Object& object) {
    return std::visit([&f](const auto& x) -> decltype(auto) { return f(detail::unbox(x)); }, object);
}
template <class F>
decltype(auto) visit_object(F&& f, Object& object) {
    return std::visit([&f](auto& x) -> decltype(auto) { return f(detail::unbox(x)); }, object);
}

// The variables the header holds once for model space and once for paper space.
struct SpaceVars {
    Point3 insbase, extmin, extmax;
    Point2 limmin, limmax;
    double elevation = 0;
    Point3 ucsorg, ucsxdir, ucsydir;
    // From R2000: the orthographic view of the UCS (0 none) and the origins of the six
    // orthographic UCSs (top, bottom, left, right, front, back).
    std::int16_t ucsorthoview = 0;
    Point3 ucsorg_top, ucsorg_bottom, ucsorg_left, ucsorg_right, ucsorg_front, ucsorg_back;
};

// The header variables the database keeps, and the handles the header points at. from_database
// fills in every one from the database; the variables the database does not keep are the
// writer's own, written where the header section writes them (the dimension variables in DimVars).
struct HeaderVars {
    // Flags.
    bool plinegen = false, orthomode = false, regenmode = false, fillmode = false, qtextmode = false;
    bool psltscale = false, limcheck = false, usrtimer = false, skpoly = false, angdir = false, splframe = false;
    bool mirrtext = false, worldview = false, tilemode = false, plimcheck = false, visretain = false;
    bool dispsilh = false;
    bool dimaso = true, dimsho = true;
    // Until R14.
    bool attreq = true, attdia = false, delobj = true;
    std::int16_t dragmode = 2, osmode = 37, coords = 1, pickstyle = 1;
    // Short numbers.
    std::int16_t proxygraphics = 0, treedepth = 0, lunits = 0, luprec = 0, aunits = 0, auprec = 0, attmode = 0;
    std::int16_t pdmode = 0, useri1 = 0, splinesegs = 0, surfu = 0, surfv = 0, surftype = 0, surftab1 = 0;
    std::int16_t surftab2 = 0, splinetype = 0, shadedge = 0, shadedif = 0, unitmode = 0, maxactvp = 0;
    std::int16_t cmljust = 0, cecolor = 0;
    std::int16_t useri2 = 0, useri3 = 0, useri4 = 0, useri5 = 0;
    // Reals.
    double ltscale = 0, textsize = 0, tracewid = 0, sketchinc = 0, filletrad = 0, thickness = 0, angbase = 0;
    double pdsize = 0, plinewid = 0, userr1 = 0, chamfera = 0, chamferb = 0, cmlscale = 0, celtscale = 0;
    double userr2 = 0, userr3 = 0, userr4 = 0, userr5 = 0, chamferc = 1, chamferd = 0;
    std::string menu;
    // Dates as Julian days of the universal time, as every date of a file is, and times in days.
    double tdcreate = 0, tdupdate = 0, tdindwg = 0, tdusrtimer = 0;
    // INSBASE, EXTMIN, ... of model space and PINSBASE, PEXTMIN, ... of paper space.
    SpaceVars model, paper;
    DimVars dim;  // those the database keeps filled in from its header variables
    // From R2000.
    double psvpscale = 0;
    std::string hyperlinkbase, stylesheet;
    std::string fingerprintguid = "{00000000-0000-0000-0000-000000000000}";
    std::string versionguid = "{00000000-0000-0000-0000-000000000000}";
    std::int16_t celweight = 0, endcaps = 0, joinstyle = 0, insunits = 0, cepsntype = 0;
    bool lwdisplay = false, xedit = false, extnames = false, pstylemode = false, olestartup = false;
    bool imperial = true;  // MEASUREMENT 0; false for metric
    // From R2004.
    std::int16_t sortents = 0, indexctl = 0, hidetext = 0, xclipframe = 0, dimassoc = 0, halogap = 0;
    std::int16_t obscolor = 0, intersectioncolor = 0, obsltype = 0, intersectiondisplay = 0;
    std::string projectname;
    // From R2007: camera, walk and fly, solid history, lofting, geographic location, lights,
    // frames, interference checking and shadows.
    bool cameradisplay = false, realworldscale = true;
    double lenslength = 50, cameraheight = 0, stepspersec = 2, stepsize = 6, dwfprec3d = 2;
    double psolwidth = 0.25, psolheight = 4, loftang1 = 1.5707963267948966, loftang2 = 1.5707963267948966;
    double loftmag1 = 0, loftmag2 = 0, latitude = 37.795, longitude = -122.394, northdirection = 0;
    double shadowplanelocation = 0;
    std::int16_t loftparam = 7, loftnormals = 1, timezone = -8000, lightglyphdisplay = 1, tilemodelightsynch = 1;
    std::int16_t solidhist = 1, showhist = 1, dwfframe = 2, dgnframe = 0, interferecolor = 1, cshadow = 0;

    Handle block_control = 0, layer_control = 0, style_control = 0, ltype_control = 0, view_control = 0,
           ucs_control = 0, vport_control = 0, appid_control = 0, dimstyle_control = 0, vx_control = 0;
    Handle clayer = 0, textstyle = 0, celtype = 0, dimstyle = 0, cmlstyle = 0;
    Handle dimtxsty = 0;  // the text style of the dimension variables (0 writes TEXTSTYLE's)
    // From R2000 the header points at the arrow blocks of dimensions (0 the default arrow).
    Handle dimblk = 0, dimblk1 = 0, dimblk2 = 0, dimldrblk = 0;
    Handle cpsnid = 0;  // the plot style of new objects when CEPSNTYPE is 3 (by object), from R2000
    Handle dict_group = 0, dict_mlinestyle = 0, dict_named = 0, dict_layout = 0, dict_plotsettings = 0,
           dict_plotstyles = 0;
    Handle dict_colors = 0;  // the colour books dictionary (ACAD_COLOR), from R2004
    Handle model_space = 0, paper_space = 0, ltype_bylayer = 0, ltype_byblock = 0, ltype_continuous = 0;
};

// The records an object's fields name by a flag or by their place instead of a handle: the
// model and paper space block records and the three standard line types.
struct StandardRecords {
    Handle model_space = 0, paper_space = 0;
    Handle ltype_bylayer = 0, ltype_byblock = 0, ltype_continuous = 0;
};

inline StandardRecords standard_records(const HeaderVars& hv) {
    return {hv.model_space, hv.paper_space, hv.ltype_bylayer, hv.ltype_byblock, hv.ltype_continuous};
}

struct Drawing {
    HeaderVars header;
    std::vector<Object> objects;  // written in this order; handles unique and nonzero
};

Handle handle_of(const Object& object);

}  // namespace kit::dwg

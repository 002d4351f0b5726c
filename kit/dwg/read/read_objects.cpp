#include "kit/dwg/read/read_objects.h"

#include "kit/dwg/codec/read_bits.h"
#include "kit/dwg/format/header_fields.h"

#include <cstdio>
#include <cstdlib>

namespace kit::dwg {

namespace {

// The fixed object types of the format the reader names or decodes.
const char* fixed_type_name(std::uint16_t type) {
    switch (type) {
    case 1: return "TEXT";
    case 2: return "ATTRIB";
    case 3: return "ATTDEF";
    case 4: return "BLOCK";
    case 5: return "ENDBLK";
    case 6: return "SEQEND";
    case 7: return "INSERT";
    case 8: return "MINSERT";
    case 10: return "VERTEX_2D";
    case 11: return "VERTEX_3D";
    case 12: return "VERTEX_MESH";
    case 13: return "VERTEX_PFACE";
    case 14: return "VERTEX_PFACE_FACE";
    case 15: return "POLYLINE_2D";
    case 16: return "POLYLINE_3D";
    case 17: return "ARC";
    case 18: return "CIRCLE";
    case 19: return "LINE";
    case 20: return "DIMENSION_ORDINATE";
    case 21: return "DIMENSION_LINEAR";
    case 22: return "DIMENSION_ALIGNED";
    case 23: return "DIMENSION_ANG3PT";
    case 24: return "DIMENSION_ANG2LN";
    case 25: return "DIMENSION_RADIUS";
    case 26: return "DIMENSION_DIAMETER";
    case 27: return "POINT";
    case 28: return "3DFACE";
    case 29: return "POLYLINE_PFACE";
    case 30: return "POLYLINE_MESH";
    case 31: return "SOLID";
    case 32: return "TRACE";
    case 33: return "SHAPE";
    case 34: return "VIEWPORT";
    case 35: return "ELLIPSE";
    case 36: return "SPLINE";
    case 37: return "REGION";
    case 38: return "3DSOLID";
    case 39: return "BODY";
    case 40: return "RAY";
    case 41: return "XLINE";
    case 42: return "DICTIONARY";
    case 43: return "OLEFRAME";
    case 44: return "MTEXT";
    case 45: return "LEADER";
    case 46: return "TOLERANCE";
    case 47: return "MLINE";
    case 48: return "BLOCK_CONTROL";
    case 49: return "BLOCK_HEADER";
    case 50: return "LAYER_CONTROL";
    case 51: return "LAYER";
    case 52: return "STYLE_CONTROL";
    case 53: return "STYLE";
    case 56: return "LTYPE_CONTROL";
    case 57: return "LTYPE";
    case 60: return "VIEW_CONTROL";
    case 61: return "VIEW";
    case 62: return "UCS_CONTROL";
    case 63: return "UCS";
    case 64: return "VPORT_CONTROL";
    case 65: return "VPORT";
    case 66: return "APPID_CONTROL";
    case 67: return "APPID";
    case 68: return "DIMSTYLE_CONTROL";
    case 69: return "DIMSTYLE";
    case 70: return "VX_CONTROL";
    case 71: return "VX_TABLE_RECORD";
    case 72: return "GROUP";
    case 73: return "MLINESTYLE";
    case 74: return "OLE2FRAME";
    case 76: return "LONG_TRANSACTION";
    case 77: return "LWPOLYLINE";
    case 78: return "HATCH";
    case 79: return "XRECORD";
    case 80: return "ACDBPLACEHOLDER";
    case 81: return "VBA_PROJECT";
    case 82: return "LAYOUT";
    }
    return nullptr;
}

bool fixed_type_is_entity(std::uint16_t type) {
    return (type >= 1 && type <= 41) || (type >= 43 && type <= 47) || type == 74 || type == 77 || type == 78;
}

// The kinds decoded here, whether by a fixed type or by a class's name.
enum class Kind {
    Other, BlockControl, LayerControl, StyleControl, LtypeControl, ViewControl, UcsControl, VportControl,
    AppidControl, DimstyleControl, VxControl, BlockRecord, Layer, Style, Ltype, Vport, Appid, Dimstyle,
    Dictionary, DictionaryWithDefault, Placeholder, MlineStyle, Layout, Block, EndBlock, Line, Arc,
    LwPolyline, Hatch, Insert
};

Kind kind_of_fixed(std::uint16_t type) {
    switch (type) {
    case 4: return Kind::Block;
    case 5: return Kind::EndBlock;
    case 7: return Kind::Insert;
    case 17: return Kind::Arc;
    case 19: return Kind::Line;
    case 42: return Kind::Dictionary;
    case 48: return Kind::BlockControl;
    case 49: return Kind::BlockRecord;
    case 50: return Kind::LayerControl;
    case 51: return Kind::Layer;
    case 52: return Kind::StyleControl;
    case 53: return Kind::Style;
    case 56: return Kind::LtypeControl;
    case 57: return Kind::Ltype;
    case 60: return Kind::ViewControl;
    case 62: return Kind::UcsControl;
    case 64: return Kind::VportControl;
    case 65: return Kind::Vport;
    case 66: return Kind::AppidControl;
    case 67: return Kind::Appid;
    case 68: return Kind::DimstyleControl;
    case 69: return Kind::Dimstyle;
    case 70: return Kind::VxControl;
    case 73: return Kind::MlineStyle;
    case 77: return Kind::LwPolyline;
    case 78: return Kind::Hatch;
    case 80: return Kind::Placeholder;
    case 82: return Kind::Layout;
    }
    return Kind::Other;
}

Kind kind_of_class(const std::string& name, bool& entity) {
    entity = false;
    if (name == "LWPOLYLINE") return entity = true, Kind::LwPolyline;
    if (name == "HATCH") return entity = true, Kind::Hatch;
    if (name == "LAYOUT") return Kind::Layout;
    if (name == "ACDBPLACEHOLDER") return Kind::Placeholder;
    if (name == "ACDBDICTIONARYWDFLT") return Kind::DictionaryWithDefault;
    return Kind::Other;
}

class Decoder {
public:
    Decoder(BitReader data, BitReader strings, BitReader handles, const ObjectContext& ctx)
        : d(std::move(data)), strs(std::move(strings)), hs(std::move(handles)), ctx_(ctx), v(ctx.version) {
        if (r2007()) d.set_string_stream(&strs);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    BitReader d, strs, hs;
    Handle self = 0;

    bool r2000() const { return v >= DwgVersion::R2000; }
    bool r2004() const { return v >= DwgVersion::R2004; }
    bool r2007() const { return v >= DwgVersion::R2007; }

    Handle ref() { return hs.h().absolute(self); }

    void object_common(ObjectCommon& c, std::uint32_t reactors, bool no_xdictionary) {
        c.handle = self;
        c.owner = ref();
        read_reactors(c, reactors, no_xdictionary);
    }

    void read_reactors(ObjectCommon& c, std::uint32_t reactors, bool no_xdictionary) {
        // Each reference takes at least eight bits of the handle stream.
        if (reactors > hs.remaining() / 8) read_failure("more reactors than the object holds");
        c.reactors.reserve(reactors);
        for (std::uint32_t i = 0; i < reactors; ++i) c.reactors.push_back(ref());
        if (!no_xdictionary) c.xdictionary = ref();
    }

    // The entity part after the handle, extended data and graphics.
    void entity_common(EntityCommon& c, DecodedObject& out) {
        c.handle = self;
        const unsigned entmode = d.bb();
        const std::uint32_t reactors = d.bl();
        const bool no_xdictionary = r2004() && d.b();
        bool ltype_bylayer = false;
        if (!r2000()) ltype_bylayer = d.b();
        bool no_links = true;
        if (!r2004()) no_links = d.b();
        if (v >= DwgVersion::R2013) (void)d.b();
        const ReadColor color = d.enc();
        c.color = color.index;
        c.rgb = color.rgb;
        (void)d.bd();  // line type scale
        unsigned ltype_flags = 0, plotstyle_flags = 0, material_flags = 0;
        if (r2000()) {
            ltype_flags = d.bb();
            plotstyle_flags = d.bb();
        }
        if (r2007()) {
            material_flags = d.bb();
            (void)d.rc();
        }
        bool visual_styles[3] = {false, false, false};
        if (v >= DwgVersion::R2010)
            for (bool& s : visual_styles) s = d.b();
        (void)d.bs();  // invisible
        if (r2000()) c.lineweight = lineweight_from_code(d.rc());

        if (entmode == 0)
            c.owner = ref();
        else
            c.owner = entmode == 2 ? ctx_.model_space : ctx_.paper_space;
        read_reactors(c, reactors, no_xdictionary);
        if (color.book_reference) (void)ref();
        if (!r2000()) {
            c.layer = ref();
            c.ltype = ltype_bylayer ? ctx_.ltype_bylayer : ref();
        }
        if (!r2004()) {
            if (!no_links) {
                out.prev = ref();
                out.next = ref();
            } else {
                out.prev = self - 1;
                out.next = self + 1;
            }
        }
        if (r2000()) {
            c.layer = ref();
            if (ltype_flags == 3) c.ltype = ref();
        }
        if (r2007() && material_flags == 3) (void)ref();
        if (r2000() && plotstyle_flags == 3) (void)ref();
        for (bool s : visual_styles)
            if (s) (void)ref();
        // Line types by layer, by block and continuous stand as flags from R2000; the model keeps
        // the handle of the line type record.
        if (r2000() && ltype_flags == 0) c.ltype = ctx_.ltype_bylayer;
        if (r2000() && ltype_flags == 1) c.ltype = ctx_.ltype_byblock;
        if (r2000() && ltype_flags == 2) c.ltype = ctx_.ltype_continuous;
    }

    void table_entry(TableEntry& e) {
        e.name = d.t();
        // From R2007 only the external reference index remains of the entry's flags.
        if (!r2007()) e.referenced = d.b();
        (void)d.bs();  // external reference index
        if (!r2007()) (void)d.b();  // dependent on an external reference
    }
    // The external reference block of a table entry, first in its handle stream after the common part.
    void entry_handles() { (void)ref(); }


private:
    const ObjectContext& ctx_;
    DwgVersion v;
};

ControlKind control_kind(Kind k) {
    switch (k) {
    case Kind::BlockControl: return ControlKind::Block;
    case Kind::LayerControl: return ControlKind::Layer;
    case Kind::StyleControl: return ControlKind::Style;
    case Kind::LtypeControl: return ControlKind::Ltype;
    case Kind::ViewControl: return ControlKind::View;
    case Kind::UcsControl: return ControlKind::Ucs;
    case Kind::VportControl: return ControlKind::Vport;
    case Kind::AppidControl: return ControlKind::Appid;
    case Kind::DimstyleControl: return ControlKind::Dimstyle;
    default: return ControlKind::Vx;
    }
}

// A count of items each taking at least `bits_each` bits of what remains of a stream.
std::uint32_t bounded_count(std::uint32_t count, const BitReader& r, std::size_t bits_each, const char* what) {
    if (bits_each != 0 && count > r.remaining() / bits_each) read_failure(std::string("more ") + what + " than the object holds");
    return count;
}

// The fields of each kind, decoded into `out` from the object's streams.
struct KindDecoder {
    Decoder& o;
    BitReader& dd;
    DecodedObject& out;
    const ObjectContext& ctx;
    Kind kind;
    DwgVersion v;

    void object_start(ObjectCommon& c) {
        const std::uint32_t reactors = dd.bl();
        const bool no_xdictionary = v >= DwgVersion::R2004 && dd.b();
        if (v >= DwgVersion::R2013) (void)dd.b();
        o.object_common(c, reactors, no_xdictionary);
    }

    void controls() {
        TableControl t;
        t.kind = control_kind(kind);
        object_start(t.c);
        std::uint32_t count = bounded_count(dd.bl(), o.hs, 8, "table entries");
        std::uint32_t extra = 0;
        if (t.kind == ControlKind::Dimstyle && o.r2000()) extra = dd.rc();
        t.entries.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) t.entries.push_back(o.ref());
        for (std::uint32_t i = 0; i < extra; ++i) (void)o.ref();
        if (t.kind == ControlKind::Block || t.kind == ControlKind::Ltype) {
            t.special1 = o.ref();
            t.special2 = o.ref();
        }
        out.object = std::move(t);
    }

    void layer() {
        Layer l;
        object_start(l.e.c);
        o.table_entry(l.e);
        if (o.r2000()) {
            const std::uint16_t flags = dd.bs();
            l.frozen = flags & 1;
            l.locked = flags & 8;
            l.plotted = flags & 16;
            l.lineweight = lineweight_from_code((flags >> 5) & 0x1F);
        } else {
            l.frozen = dd.b();
            l.off = dd.b();  // clear for a layer that is on; the negative colour tells it as well
            (void)dd.b();  // frozen in new viewports
            l.locked = dd.b();
        }
        const ReadColor c = dd.cmc();
        if (c.index < 0) l.off = true;
        l.color = static_cast<std::int16_t>(std::abs(c.index));
        l.rgb = c.rgb;
        o.entry_handles();
        if (o.r2000()) l.plotstyle = o.ref();
        if (o.r2007()) (void)o.ref();  // material
        l.ltype = o.ref();
        if (v >= DwgVersion::R2013) (void)o.ref();  // visual style
        out.object = std::move(l);
    }

    void style() {
        TextStyle s;
        object_start(s.e.c);
        o.table_entry(s.e);
        (void)dd.b();  // vertical
        (void)dd.b();  // shape file
        s.fixed_height = dd.bd();
        s.width_factor = dd.bd();
        s.oblique = dd.bd();
        (void)dd.rc();  // generation
        s.last_height = dd.bd();
        s.font = dd.t();
        s.bigfont = dd.t();
        o.entry_handles();
        out.object = std::move(s);
    }

    void ltype() {
        Ltype l;
        object_start(l.e.c);
        o.table_entry(l.e);
        l.description = dd.t();
        l.pattern_length = dd.bd();
        (void)dd.rc();  // alignment
        const unsigned dashes = dd.rc();
        bool text_dash = false;
        l.dashes.reserve(dashes);
        for (unsigned i = 0; i < dashes; ++i) {
            LtypeDash dash;
            dash.length = dd.bd();
            (void)dd.bs();  // shape
            (void)dd.rd();  // offset x
            (void)dd.rd();  // offset y
            (void)dd.bd();  // scale
            (void)dd.bd();  // rotation
            if (dd.bs() & 2) text_dash = true;  // shape flags
            l.dashes.push_back(dash);
        }
        // The text area of complex line types: always until R2004; from R2007 only when a dash
        // holds a text.
        if (!o.r2007() || text_dash) dd.skip_bytes(o.r2007() ? 512 : 256);
        o.entry_handles();
        for (unsigned i = 0; i < dashes; ++i) (void)o.ref();  // the shape file of each dash
        out.object = std::move(l);
    }

    void appid() {
        Appid a;
        object_start(a.e.c);
        o.table_entry(a.e);
        (void)dd.rc();
        o.entry_handles();
        out.object = std::move(a);
    }

    void vport() {
        Vport p;
        object_start(p.e.c);
        o.table_entry(p.e);
        p.height = dd.bd();
        const double width = dd.bd();
        dd.rd2(p.center.x, p.center.y);
        dd.bd3(p.target.x, p.target.y, p.target.z);
        dd.bd3(p.direction.x, p.direction.y, p.direction.z);
        (void)dd.bd();  // twist
        p.lens = dd.bd();
        (void)dd.bd();  // front clip
        (void)dd.bd();  // back clip
        for (int i = 0; i < 4; ++i) (void)dd.b();  // view mode
        if (o.r2000()) (void)dd.rc();               // render mode
        if (o.r2007()) {
            (void)dd.b();    // default lighting
            (void)dd.rc();   // its kind
            (void)dd.bd();   // brightness
            (void)dd.bd();   // contrast
            (void)dd.cmc();  // ambient colour
        }
        dd.rd2(p.lower_left.x, p.lower_left.y);
        dd.rd2(p.upper_right.x, p.upper_right.y);
        (void)dd.b();   // UCS follow
        (void)dd.bs();  // circle zoom
        (void)dd.b();   // fast zoom
        (void)dd.bb();  // UCS icon
        (void)dd.b();   // grid on
        dd.rd2(p.grid.x, p.grid.y);
        (void)dd.b();   // snap on
        (void)dd.b();   // snap style
        (void)dd.bs();  // snap isopair
        (void)dd.bd();  // snap rotation
        double bx, by;
        dd.rd2(bx, by);  // snap base
        dd.rd2(p.snap.x, p.snap.y);
        if (o.r2000()) {
            (void)dd.b();   // unknown
            (void)dd.b();   // UCS per viewport
            double x, y, z;
            for (int i = 0; i < 3; ++i) dd.bd3(x, y, z);  // UCS origin, x and y axes
            (void)dd.bd();  // UCS elevation
            (void)dd.bs();  // orthographic view type
        }
        if (o.r2007()) {
            (void)dd.bs();  // grid flags
            (void)dd.bs();  // major grid lines
        }
        o.entry_handles();
        if (o.r2007())
            for (int i = 0; i < 3; ++i) (void)o.ref();  // background, visual style, sun
        if (o.r2000()) {
            (void)o.ref();  // base UCS
            (void)o.ref();  // named UCS
        }
        // The file holds the view's width; the model its aspect ratio.
        p.aspect = p.height != 0 ? width / p.height : 1.0;
        out.object = std::move(p);
    }

    void dimstyle() {
        DimStyle s;
        object_start(s.e.c);
        o.table_entry(s.e);
        read_dim_vars(dd, o.hs, s.vars);
        (void)dd.b();  // unknown
        o.entry_handles();
        s.text_style = o.ref();
        if (o.r2000())
            for (int i = 0; i < 4; ++i) (void)o.ref();  // leader and arrow blocks
        if (o.r2007())
            for (int i = 0; i < 3; ++i) (void)o.ref();  // dimension and extension line types
        out.object = std::move(s);
    }

    void block_record() {
        BlockRecord b;
        object_start(b.e.c);
        o.table_entry(b.e);
        (void)dd.b();  // anonymous
        (void)dd.b();  // has attribute definitions
        const bool xref = dd.b();
        const bool overlaid = dd.b();
        if (o.r2000()) (void)dd.b();  // loaded external reference
        std::uint32_t owned = 0;
        if (o.r2004() && !xref && !overlaid) owned = bounded_count(dd.bl(), o.hs, 8, "owned entities");
        dd.bd3(b.base.x, b.base.y, b.base.z);
        (void)dd.t();  // external reference path
        std::uint32_t inserts = 0;
        if (o.r2000()) {
            while (dd.rc() != 0) ++inserts;
            (void)dd.t();  // description
            const std::uint32_t preview = dd.bl();
            if (preview > dd.remaining() / 8) read_failure("a block preview larger than its record");
            dd.skip_bytes(preview);
        }
        if (o.r2007()) {
            b.insert_units = static_cast<std::int16_t>(dd.bs());
            b.explodable = dd.b();
            b.scaling = dd.rc();
        }
        o.entry_handles();
        b.block = o.ref();
        if (o.r2004()) {
            b.entities.reserve(owned);
            for (std::uint32_t i = 0; i < owned; ++i) b.entities.push_back(o.ref());
        } else if (!xref && !overlaid) {
            out.first_entity = o.ref();
            out.last_entity = o.ref();
        }
        b.endblk = o.ref();
        if (o.r2000()) {
            bounded_count(inserts, o.hs, 8, "block references");
            b.inserts.reserve(inserts);
            for (std::uint32_t i = 0; i < inserts; ++i) b.inserts.push_back(o.ref());
            b.layout = o.ref();
        }
        out.object = std::move(b);
    }

    void dictionary() {
        Dictionary di;
        di.with_default = kind == Kind::DictionaryWithDefault;
        object_start(di.c);
        // Each item has a name of at least a BS in the data and a handle in the handle stream.
        const std::uint32_t count = bounded_count(dd.bl(), o.hs, 8, "dictionary items");
        // A dictionary with a default entry has its cloning flag in every version.
        if (o.r2000() || di.with_default) {
            di.cloning = static_cast<std::int16_t>(dd.bs());
            di.hard_owner = dd.rc() != 0;
        } else {
            (void)dd.rc();
        }
        bounded_count(count, o.r2007() ? o.strs : dd, 2, "dictionary items");
        di.items.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) di.items.emplace_back(dd.t(), 0);
        for (auto& item : di.items) {
            const HandleRef r = o.hs.h();
            item.second = r.absolute(o.self);
            if (!o.r2000() && r.code == 3) di.hard_owner = true;
        }
        if (di.with_default) di.default_entry = o.ref();
        out.object = std::move(di);
    }

    void placeholder() {
        Placeholder p;
        object_start(p.c);
        out.object = std::move(p);
    }

    void mline_style() {
        MlineStyle m;
        object_start(m.c);
        m.name = dd.t();
        (void)dd.t();    // description
        (void)dd.bs();   // flags
        (void)dd.cmc();  // fill colour
        (void)dd.bd();   // start angle
        (void)dd.bd();   // end angle
        const unsigned lines = dd.rc();
        for (unsigned i = 0; i < lines; ++i) {
            (void)dd.bd();   // offset
            (void)dd.cmc();  // colour
            (void)dd.bs();   // line type index
        }
        out.object = std::move(m);
    }

    void layout() {
        Layout l;
        object_start(l.c);
        (void)dd.t();  // page setup name
        (void)dd.t();  // plot device
        (void)dd.bs();  // plot layout flags
        for (int i = 0; i < 6; ++i) (void)dd.bd();  // margins, paper size
        (void)dd.t();  // paper name
        double x, y, z;
        dd.bd2(x, y);  // plot origin
        (void)dd.bs();  // paper units
        (void)dd.bs();  // rotation
        (void)dd.bs();  // plot type
        dd.bd2(x, y);  // window min
        dd.bd2(x, y);  // window max
        if (!o.r2004()) (void)dd.t();  // plot view name
        (void)dd.bd();  // real world units
        (void)dd.bd();  // drawing units
        (void)dd.t();  // style sheet
        (void)dd.bs();  // scale type
        (void)dd.bd();  // scale factor
        dd.bd2(x, y);  // paper image origin
        if (o.r2004()) {
            (void)dd.bs();
            (void)dd.bs();
            (void)dd.bs();
        }
        l.name = dd.t();
        l.tab_order = static_cast<std::int16_t>(dd.bs());
        l.flags = static_cast<std::int16_t>(dd.bs());
        dd.bd3(x, y, z);  // UCS origin
        dd.rd2(l.limmin.x, l.limmin.y);
        dd.rd2(l.limmax.x, l.limmax.y);
        dd.bd3(x, y, z);  // insertion base
        dd.bd3(x, y, z);  // UCS x axis
        dd.bd3(x, y, z);  // UCS y axis
        (void)dd.bd();    // elevation
        (void)dd.bs();    // orthographic view type
        dd.bd3(l.extmin.x, l.extmin.y, l.extmin.z);
        dd.bd3(l.extmax.x, l.extmax.y, l.extmax.z);
        std::uint32_t viewports = 0;
        if (o.r2004()) viewports = bounded_count(dd.bl(), o.hs, 8, "layout viewports");
        // One-sided: the kit's own files hold a spare zero byte here for a reader that takes a
        // little more than the fields; files of other writers end with the last field.
        if (dd.remaining() == 8) (void)dd.rc();
        if (o.r2004()) (void)o.ref();  // plot view
        if (o.r2007()) (void)o.ref();  // visual style
        l.block_record = o.ref();
        l.viewport = o.ref();
        (void)o.ref();  // base UCS
        (void)o.ref();  // named UCS
        for (std::uint32_t i = 0; i < viewports; ++i) (void)o.ref();
        l.model = l.block_record != 0 && l.block_record == ctx.model_space;
        out.object = std::move(l);
    }

    void block() {
        BlockBegin b;
        o.entity_common(b.c, out);
        b.name = dd.t();
        out.object = std::move(b);
    }

    void end_block() {
        BlockEnd b;
        o.entity_common(b.c, out);
        out.object = std::move(b);
    }

    void line() {
        Line l;
        o.entity_common(l.c, out);
        if (o.r2000()) {
            const bool flat = dd.b();
            l.start.x = dd.rd();
            l.end.x = dd.dd(l.start.x);
            l.start.y = dd.rd();
            l.end.y = dd.dd(l.start.y);
            if (!flat) {
                l.start.z = dd.rd();
                l.end.z = dd.dd(l.start.z);
            }
        } else {
            dd.bd3(l.start.x, l.start.y, l.start.z);
            dd.bd3(l.end.x, l.end.y, l.end.z);
        }
        (void)dd.bt();  // thickness
        double x, y, z;
        dd.be(x, y, z);  // extrusion
        out.object = std::move(l);
    }

    void arc() {
        Arc a;
        o.entity_common(a.c, out);
        dd.bd3(a.center.x, a.center.y, a.center.z);
        a.radius = dd.bd();
        (void)dd.bt();
        double x, y, z;
        dd.be(x, y, z);
        a.start_angle = dd.bd();
        a.end_angle = dd.bd();
        out.object = std::move(a);
    }

    void lwpolyline() {
        LwPolyline p;
        o.entity_common(p.c, out);
        const std::uint16_t flags = dd.bs();
        if (flags & 4) p.const_width = dd.bd();
        if (flags & 8) (void)dd.bd();  // elevation
        if (flags & 2) (void)dd.bd();  // thickness
        if (flags & 1) {
            double x, y, z;
            dd.bd3(x, y, z);  // normal
        }
        // A point takes at least two bits (two DDs of the previous) and a bulge or width two.
        const std::uint32_t points = bounded_count(dd.bl(), dd, 4, "polyline points");
        const std::uint32_t bulges = (flags & 16) ? bounded_count(dd.bl(), dd, 2, "polyline bulges") : 0;
        std::uint32_t widths = 0;
        if (flags & 32) widths = bounded_count(dd.bl(), dd, 4, "polyline widths");
        if (v >= DwgVersion::R2010 && (flags & 1024)) (void)dd.bl();
        p.closed = (flags & 512) != 0;
        p.points.resize(points);
        for (std::uint32_t i = 0; i < points; ++i) {
            if (i == 0 || !o.r2000()) {
                dd.rd2(p.points[i].x, p.points[i].y);
            } else {
                p.points[i].x = dd.dd(p.points[i - 1].x);
                p.points[i].y = dd.dd(p.points[i - 1].y);
            }
        }
        p.bulges.reserve(bulges);
        for (std::uint32_t i = 0; i < bulges; ++i) p.bulges.push_back(dd.bd());
        for (std::uint32_t i = 0; i < widths; ++i) {
            double a, b;
            dd.bd2(a, b);
        }
        // The model holds a bulge for every point or none.
        if (!p.bulges.empty()) p.bulges.resize(p.points.size(), 0.0);
        out.object = std::move(p);
    }

    void hatch() {
        Hatch h;
        o.entity_common(h.c, out);
        if (o.r2004()) {
            (void)dd.bl();  // gradient fill
            (void)dd.bl();  // reserved
            (void)dd.bd();  // angle
            (void)dd.bd();  // shift
            (void)dd.bl();  // single colour
            (void)dd.bd();  // tint
            const std::uint32_t colours = bounded_count(dd.bl(), dd, 8, "gradient colours");
            for (std::uint32_t i = 0; i < colours; ++i) {
                (void)dd.bd();
                (void)dd.cmc();
            }
            (void)dd.t();  // gradient name
        }
        (void)dd.bd();  // elevation
        double x, y, z;
        dd.bd3(x, y, z);  // extrusion
        (void)dd.t();     // pattern name
        const bool solid = dd.b();
        (void)dd.b();     // associative
        const std::uint32_t paths = bounded_count(dd.bl(), dd, 4, "hatch paths");
        bool pixel_size = false;
        std::uint64_t boundary_handles = 0;
        for (std::uint32_t p = 0; p < paths; ++p) {
            const std::uint32_t flag = dd.bl();
            if (flag & 4) pixel_size = true;
            std::vector<Point2> loop;
            bool polygon = true;
            if (!(flag & 2)) {
                const std::uint32_t segments = bounded_count(dd.bl(), dd, 8, "hatch edges");
                for (std::uint32_t s = 0; s < segments; ++s) {
                    switch (dd.rc()) {
                    case 1: {  // line: its start goes into the polygon
                        Point2 a, b;
                        dd.rd2(a.x, a.y);
                        dd.rd2(b.x, b.y);
                        loop.push_back(a);
                        break;
                    }
                    case 2: {  // circular arc
                        polygon = false;
                        dd.rd2(x, y);
                        for (int i = 0; i < 3; ++i) (void)dd.bd();
                        (void)dd.b();
                        break;
                    }
                    case 3: {  // elliptic arc
                        polygon = false;
                        dd.rd2(x, y);
                        dd.rd2(x, y);
                        for (int i = 0; i < 3; ++i) (void)dd.bd();
                        (void)dd.b();
                        break;
                    }
                    case 4: {  // spline
                        polygon = false;
                        (void)dd.bl();  // degree
                        const bool rational = dd.b();
                        (void)dd.b();   // periodic
                        const std::uint32_t knots = bounded_count(dd.bl(), dd, 2, "spline knots");
                        const std::uint32_t controls = bounded_count(dd.bl(), dd, 128, "spline control points");
                        for (std::uint32_t i = 0; i < knots; ++i) (void)dd.bd();
                        for (std::uint32_t i = 0; i < controls; ++i) {
                            dd.rd2(x, y);
                            if (rational) (void)dd.bd();
                        }
                        if (v >= DwgVersion::R2010) {
                            const std::uint32_t fits = bounded_count(dd.bl(), dd, 128, "spline fit points");
                            for (std::uint32_t i = 0; i < fits; ++i) dd.rd2(x, y);
                            if (fits != 0) {
                                dd.rd2(x, y);
                                dd.rd2(x, y);
                            }
                        }
                        break;
                    }
                    default: read_failure("a hatch edge of an unknown kind");
                    }
                }
            } else {
                const bool has_bulges = dd.b();
                (void)dd.b();  // closed
                const std::uint32_t vertices = bounded_count(dd.bl(), dd, 128, "hatch vertices");
                loop.reserve(vertices);
                for (std::uint32_t i = 0; i < vertices; ++i) {
                    Point2 q;
                    dd.rd2(q.x, q.y);
                    loop.push_back(q);
                    if (has_bulges && dd.bd() != 0) polygon = false;
                }
            }
            boundary_handles += bounded_count(dd.bl(), o.hs, 8, "hatch boundary objects");
            if (polygon && !loop.empty()) h.loops.push_back(std::move(loop));
        }
        (void)dd.bs();  // style
        (void)dd.bs();  // pattern type
        if (!solid) {
            (void)dd.bd();  // angle
            (void)dd.bd();  // scale or spacing
            (void)dd.b();   // double
            const unsigned lines = dd.bs();
            for (unsigned i = 0; i < lines; ++i) {
                (void)dd.bd();
                dd.bd2(x, y);
                dd.bd2(x, y);
                const unsigned dashes = dd.bs();
                for (unsigned k = 0; k < dashes; ++k) (void)dd.bd();
            }
        }
        if (pixel_size) (void)dd.bd();
        const std::uint32_t seeds = bounded_count(dd.bl(), dd, 128, "hatch seed points");
        for (std::uint32_t i = 0; i < seeds; ++i) dd.rd2(x, y);
        if (boundary_handles > o.hs.remaining() / 8) read_failure("more hatch boundary objects than the hatch holds");
        for (std::uint64_t i = 0; i < boundary_handles; ++i) (void)o.ref();
        out.object = std::move(h);
    }

    void insert() {
        Insert ins;
        o.entity_common(ins.c, out);
        dd.bd3(ins.position.x, ins.position.y, ins.position.z);
        if (o.r2000()) {
            switch (dd.bb()) {
            case 3: break;
            case 1:
                ins.scale_y = dd.dd(1.0);
                ins.scale_z = dd.dd(1.0);
                break;
            case 2:
                ins.scale_x = ins.scale_y = ins.scale_z = dd.rd();
                break;
            default:
                ins.scale_x = dd.rd();
                ins.scale_y = dd.dd(ins.scale_x);
                ins.scale_z = dd.dd(ins.scale_x);
            }
        } else {
            dd.bd3(ins.scale_x, ins.scale_y, ins.scale_z);
        }
        ins.rotation = dd.bd();
        double x, y, z;
        dd.bd3(x, y, z);  // extrusion
        (void)dd.b();     // attributes follow (their handles come after the block's)
        ins.block_record = o.ref();
        out.object = std::move(ins);
    }

    void other() {
        EntityCommon c;
        o.entity_common(c, out);
    }
};

}  // namespace

DecodedObject decode_object(std::span<const std::uint8_t> data, std::size_t offset, const ObjectContext& ctx) {
    const DwgVersion v = ctx.version;
    if (offset >= data.size()) read_failure("an object beyond the object data");
    BitReader frame(data, v, offset * 8);
    const std::uint32_t size = frame.ms();
    std::uint64_t handle_bits = 0;
    if (v >= DwgVersion::R2010) handle_bits = frame.mc();
    const std::size_t start = frame.position() / 8;
    if (size > data.size() - start || data.size() - start - size < 2) read_failure("an object larger than the object data");
    const std::size_t end = start + size;
    const std::uint16_t stored = static_cast<std::uint16_t>(data[end] | data[end + 1] << 8);
    if (ctx.verify_checksums && crc16(data.subspan(offset, end - offset), kCrc16SectionSeed) != stored)
        read_failure("an object's checksum does not match its data (object at offset " + std::to_string(offset) + ")");
    if (handle_bits > std::uint64_t{size} * 8) read_failure("an object's handle stream larger than the object");

    BitReader d(data, v, start * 8, end * 8);
    const std::uint16_t type = d.object_type();
    std::size_t handles_at = end * 8 - handle_bits;
    auto data_size = [&] {
        const std::uint32_t bits = d.rl();
        if (bits > std::uint64_t{size} * 8) read_failure("an object's data size beyond the object");
        handles_at = start * 8 + bits;
    };
    if (v >= DwgVersion::R2000 && v < DwgVersion::R2010) data_size();

    DecodedObject out;
    Kind kind = kind_of_fixed(type);
    out.entity = fixed_type_is_entity(type);
    if (const char* name = fixed_type_name(type)) {
        out.kind = name;
    } else if (type >= 500 && ctx.classes != nullptr && ctx.classes->count(type) != 0) {
        const ClassInfo& info = ctx.classes->at(type);
        out.kind = info.dxf_name;
        kind = kind_of_class(out.kind, out.entity);
        if (kind == Kind::Other) out.entity = info.entity;
    } else {
        out.kind = "type " + std::to_string(type);
    }
    out.handle = d.h().value;
    // Extended data: sizes and applications, skipped.
    for (std::uint16_t eed = d.bs(); eed != 0; eed = d.bs()) {
        (void)d.h();
        d.skip_bytes(eed);
    }
    // Objects of other kinds are counted by the caller and skipped by their size; of other
    // entities only the common part is read, for the chain that links a block's entities.
    if (kind == Kind::Other && (!out.entity || v >= DwgVersion::R2004)) return out;
    if (out.entity && d.b()) {
        const std::uint64_t graphics = v >= DwgVersion::R2010 ? d.bll() : d.rl();
        if (graphics > d.remaining() / 8) read_failure("an entity's graphics larger than the entity");
        d.skip_bytes(static_cast<std::size_t>(graphics));
    }
    if (v < DwgVersion::R2000) data_size();
    if (handles_at > end * 8 || handles_at < d.position()) read_failure("an object's handle stream outside the object");
    d.limit(handles_at);
    // From R2007 the texts stand at the end of the data, before the handle stream.
    BitReader strings = v >= DwgVersion::R2007 ? split_string_stream(d, handles_at) : d;

    Decoder o(std::move(d), std::move(strings), BitReader(data, v, handles_at, end * 8), ctx);
    o.self = out.handle;
    KindDecoder k{o, o.d, out, ctx, kind, v};


    // What names the object in the messages of the strict reading.
    auto object_name = [&] {
        char hex[24];
        std::snprintf(hex, sizeof hex, "%llX", static_cast<unsigned long long>(out.handle));
        return std::string("object ") + hex + " (" + out.kind + ")";
    };
    try {
    switch (kind) {
    case Kind::BlockControl: case Kind::LayerControl: case Kind::StyleControl: case Kind::LtypeControl:
    case Kind::ViewControl: case Kind::UcsControl: case Kind::VportControl: case Kind::AppidControl:
    case Kind::DimstyleControl: case Kind::VxControl: k.controls(); break;
    case Kind::Layer: k.layer(); break;
    case Kind::Style: k.style(); break;
    case Kind::Ltype: k.ltype(); break;
    case Kind::Appid: k.appid(); break;
    case Kind::Vport: k.vport(); break;
    case Kind::Dimstyle: k.dimstyle(); break;
    case Kind::BlockRecord: k.block_record(); break;
    case Kind::Dictionary: case Kind::DictionaryWithDefault: k.dictionary(); break;
    case Kind::Placeholder: k.placeholder(); break;
    case Kind::MlineStyle: k.mline_style(); break;
    case Kind::Layout: k.layout(); break;
    case Kind::Block: k.block(); break;
    case Kind::EndBlock: k.end_block(); break;
    case Kind::Line: k.line(); break;
    case Kind::Arc: k.arc(); break;
    case Kind::LwPolyline: k.lwpolyline(); break;
    case Kind::Hatch: k.hatch(); break;
    case Kind::Insert: k.insert(); break;
    case Kind::Other: k.other(); break;
    }
    } catch (const kit::Error& e) {
        if (!ctx.strict) throw;
        const std::string why = e.what();
        read_failure(object_name() + ": " + (why.rfind("DWG: ", 0) == 0 ? why.substr(5) : why) + " (at bit " +
                     std::to_string(o.d.position() - start * 8) + " of its data)");
    }
    if (ctx.strict && kind != Kind::Other) {
        // The data ends where its texts (from R2007) or its references begin; the handle stream
        // ends in the padding of the object's last byte.
        auto left = [&](std::size_t bits, const char* stream) {
            read_failure(object_name() + ": " + std::to_string(bits) + " bits of its " + stream + " left over");
        };
        if (o.d.remaining() != 0) left(o.d.remaining(), "data");
        if (o.r2007() && o.strs.remaining() != 0) left(o.strs.remaining(), "string stream");
        if (o.hs.remaining() >= 8) left(o.hs.remaining(), "handle stream");
    }
    return out;
}

}  // namespace kit::dwg
